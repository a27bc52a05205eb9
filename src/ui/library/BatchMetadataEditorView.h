#pragma once

#include "BatchMetadataEdit.h"

#include "core/VeskOperationSlot.h"
#include "library/LibraryTrackRecord.h"

#include <QDialog>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace vesk {

// The sheet that edits many records' library metadata at once: a regular-
// expression replacement over one text field and common values for genre,
// composer and rating. The per-record pass runs on a pool thread; closing
// the sheet (Cancel, Escape, its window going away) cancels it, and a
// cancelled pass stops at once and saves nothing. `onSave` gets the edited
// records, one per record given and in order, with the edit that made them,
// at most once. Main thread only.
class BatchMetadataEditorView : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 620;
    static constexpr int kHeight = 560;
    using SaveHandler = std::function<void(QList<LibraryTrackRecord>, const BatchMetadataEdit&)>;

    BatchMetadataEditorView(QList<LibraryTrackRecord> records, SaveHandler onSave, QWidget* parent = nullptr);
    ~BatchMetadataEditorView() override;

    // The edit as the controls stand.
    BatchMetadataEdit edit() const;
    bool isApplying() const { return m_isApplying; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    // The apply button's action.
    void apply();
    // The running pass's stop token (for tests and the benchmark).
    std::stop_token applyStopToken() const { return m_applyTask.stopToken(); }

    QComboBox* fieldPicker() const { return m_fieldPicker; }
    QLineEdit* patternField() const { return m_patternField; }
    QLineEdit* replacementField() const { return m_replacementField; }
    QCheckBox* setGenreBox() const { return m_setGenre; }
    QLineEdit* genreField() const { return m_genreField; }
    QCheckBox* setComposerBox() const { return m_setComposer; }
    QLineEdit* composerField() const { return m_composerField; }
    QCheckBox* setRatingBox() const { return m_setRating; }
    QComboBox* ratingField() const { return m_ratingField; }
    QLabel* errorLabel() const { return m_errorLabel; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* applyButton() const { return m_applyButton; }

    void done(int result) override;

private:
    void updateControls();
    void finishApply(VeskResult<QList<LibraryTrackRecord>> result, const BatchMetadataEdit& edit);
    void stopApply();

    QList<LibraryTrackRecord> m_records;
    SaveHandler m_onSave;
    bool m_isApplying = false;
    bool m_saved = false;
    std::optional<QString> m_errorMessage;
    VeskOperationSlot m_applyTask;

    QComboBox* m_fieldPicker = nullptr;
    QLineEdit* m_patternField = nullptr;
    QLineEdit* m_replacementField = nullptr;
    QCheckBox* m_setGenre = nullptr;
    QLineEdit* m_genreField = nullptr;
    QCheckBox* m_setComposer = nullptr;
    QLineEdit* m_composerField = nullptr;
    QCheckBox* m_setRating = nullptr;
    QComboBox* m_ratingField = nullptr;
    QLabel* m_errorLabel = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_applyButton = nullptr;
    QProgressBar* m_progress = nullptr;
};

} // namespace vesk
