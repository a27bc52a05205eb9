#pragma once

#include "library/SmartPlaylistRule.h"

#include <QWidget>

class QComboBox;
class QLineEdit;
class QToolButton;

namespace vesk {

// One rule of the smart-playlist editor: field, comparison (those the
// field's kind allows), the value (none for a yes/no field) and a remove
// button. Edits go to `changed`; the row keeps the rule it shows.
class SmartPlaylistRuleRow : public QWidget {
    Q_OBJECT
public:
    explicit SmartPlaylistRuleRow(const SmartPlaylistRule& rule, QWidget* parent = nullptr);

    const SmartPlaylistRule& rule() const { return m_rule; }
    QComboBox* fieldPicker() const { return m_field; }
    QComboBox* comparisonPicker() const { return m_comparison; }
    QLineEdit* valueField() const { return m_value; }
    QToolButton* removeButton() const { return m_remove; }

Q_SIGNALS:
    void changed(const SmartPlaylistRule& rule);
    void removeRequested(const QUuid& ruleID);

private:
    void showComparisons();
    void showValueEditor();

    SmartPlaylistRule m_rule;
    QComboBox* m_field;
    QComboBox* m_comparison;
    QLineEdit* m_value;
    QWidget* m_spacer;
    QToolButton* m_remove;
};

} // namespace vesk
