#pragma once

#include "ui/library/SmartPlaylistEditorState.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace vesk {

class MusicLibraryStore;
class SmartPlaylistRuleRow;

// The window-modal editor of a smart playlist: its name, all or any rules,
// the rule rows, the result order and limit. A new playlist goes into
// `folderID`; an existing one is replaced in the store on "Save". Nothing
// reaches the store before the confirming button.
class SmartPlaylistEditorView : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 710;
    static constexpr int kHeight = 560;

    SmartPlaylistEditorView(std::optional<QUuid> folderID, MusicLibraryStore& library,
        const std::optional<SavedPlaylist>& playlist, QWidget* parent = nullptr);

    const SmartPlaylistEditorState& state() const { return m_state; }
    QLineEdit* nameField() const { return m_name; }
    QList<SmartPlaylistRuleRow*> ruleRows() const { return m_rows; }
    QCheckBox* sortCheck() const { return m_sort; }
    QComboBox* sortFieldPicker() const { return m_sortField; }
    QComboBox* directionPicker() const { return m_direction; }
    QCheckBox* limitCheck() const { return m_limit; }
    QToolButton* limitDown() const { return m_limitDown; }
    QToolButton* limitUp() const { return m_limitUp; }
    QLabel* limitLabel() const { return m_limitLabel; }
    QPushButton* addRuleButton() const { return m_addRule; }
    QPushButton* confirmButton() const { return m_confirm; }

Q_SIGNALS:
    // The playlist was written to the store (created or replaced).
    void saved(const QUuid& playlistID);

private:
    void showRules();
    void showLimit();
    void updateEnabled();

    MusicLibraryStore& m_library;
    SmartPlaylistEditorState m_state;
    QLineEdit* m_name;
    QRadioButton* m_all;
    QRadioButton* m_any;
    QWidget* m_rulesColumn;
    QVBoxLayout* m_rulesLayout;
    QList<SmartPlaylistRuleRow*> m_rows;
    QCheckBox* m_sort;
    QComboBox* m_sortField;
    QComboBox* m_direction;
    QCheckBox* m_limit;
    QToolButton* m_limitDown;
    QToolButton* m_limitUp;
    QLabel* m_limitLabel;
    QPushButton* m_addRule;
    QPushButton* m_confirm;
};

} // namespace vesk
