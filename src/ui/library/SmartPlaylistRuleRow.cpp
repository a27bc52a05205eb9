/*
 * Shows one rule as a row of widgets and turns each edit into a change of the row's own m_rule
 * copy, which is then sent out whole through changed. The constructor fills the widgets from the
 * rule before it connects them, so building a row emits nothing. A new field comes first in the
 * chain: it updates m_rule, and then the comparison list and the value editor are rebuilt from it.
 * Removal is just a request carrying the rule's id; the row does not delete itself.
 */
#include "ui/library/SmartPlaylistRuleRow.h"

#include "ui/common/PlayerSymbols.h"
#include "ui/library/SmartPlaylistEditorState.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>

namespace vesk {

namespace {

constexpr int kFieldPickerWidth = 130;
constexpr int kComparisonPickerWidth = 150;

} // namespace

SmartPlaylistRuleRow::SmartPlaylistRuleRow(const SmartPlaylistRule& rule, QWidget* parent)
    : QWidget(parent)
    , m_rule(rule)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_field = new QComboBox(this);
    m_field->setFixedWidth(kFieldPickerWidth);
    m_field->setAccessibleName(QStringLiteral("Field"));
    // The enum value travels as item data, so selections are looked up by value and do not depend
    // on the order of the list.
    for (const SmartPlaylistField field : kAllSmartPlaylistFields)
        m_field->addItem(title(field), int(field));
    m_field->setCurrentIndex(m_field->findData(int(rule.field)));
    row->addWidget(m_field);

    m_comparison = new QComboBox(this);
    m_comparison->setFixedWidth(kComparisonPickerWidth);
    m_comparison->setAccessibleName(QStringLiteral("Comparison"));
    row->addWidget(m_comparison);

    m_value = new QLineEdit(rule.value, this);
    m_value->setAccessibleName(QStringLiteral("Value"));
    row->addWidget(m_value, 1);
    m_spacer = new QWidget(this);
    // Takes the same stretch as the value field, so the remove button stays at the right edge when
    // that field is hidden.
    m_spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(m_spacer, 1);

    m_remove = new QToolButton(this);
    m_remove->setAutoRaise(true);
    m_remove->setAccessibleName(QStringLiteral("Remove Rule"));
    m_remove->setToolTip(QStringLiteral("Remove Rule"));
    m_remove->setIcon(playerSymbolIcon(PlayerSymbol::minusCircle, palette().color(QPalette::ButtonText),
        palette().color(QPalette::Disabled, QPalette::ButtonText)));
    row->addWidget(m_remove);

    showComparisons();
    showValueEditor();
    connect(m_field, &QComboBox::currentIndexChanged, this, [this] {
        // Runs before the two show calls because both read m_rule; in the other order they would
        // display the previous field's choices.
        SmartPlaylistEditorState::setField(m_rule, SmartPlaylistField(m_field->currentData().toInt()));
        showComparisons();
        showValueEditor();
        Q_EMIT changed(m_rule);
    });
    connect(m_comparison, &QComboBox::currentIndexChanged, this, [this] {
        if (m_comparison->currentIndex() < 0)
            return;
        m_rule.comparison = SmartPlaylistComparison(m_comparison->currentData().toInt());
        Q_EMIT changed(m_rule);
    });
    connect(m_value, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_rule.value = text;
        Q_EMIT changed(m_rule);
    });
    connect(m_remove, &QToolButton::clicked, this, [this] { Q_EMIT removeRequested(m_rule.id); });
}

void SmartPlaylistRuleRow::showComparisons()
{
    // Clearing and refilling a combo box moves its current index. Unblocked, the handler would
    // store the first added comparison in m_rule and emit changed in the middle of the rebuild.
    const QSignalBlocker block(m_comparison);
    m_comparison->clear();
    for (const SmartPlaylistComparison comparison : SmartPlaylistEditorState::allowedComparisons(m_rule.field))
        m_comparison->addItem(title(comparison), int(comparison));
    // A comparison missing from the list gives index -1, which leaves the picker blank and m_rule
    // as it is.
    m_comparison->setCurrentIndex(m_comparison->findData(int(m_rule.comparison)));
}

void SmartPlaylistRuleRow::showValueEditor()
{
    const bool boolean = isBoolean(m_rule.field);
    m_value->setVisible(!boolean);
    m_spacer->setVisible(boolean);
    m_value->setPlaceholderText(isDate(m_rule.field) ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("Value"));
}

} // namespace vesk

#include "moc_SmartPlaylistRuleRow.cpp"
