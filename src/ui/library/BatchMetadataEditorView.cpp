/*
 * Builds the sheet's controls and runs one background pass over its records at a time. The
 * controls themselves hold the pending edit: edit() reads them afresh, and updateControls() works
 * out from them and the apply state what is enabled or shown. apply() freezes that edit in a
 * snapshot, which goes both to the worker and, through finishApply(), to the save handler. Success
 * closes the sheet, while a failure leaves it open with a message. Closing goes through done(),
 * which cancels a running pass first.
 */
#include "BatchMetadataEditorView.h"

#include "LibraryEditorControls.h"

#include "core/VeskTaskRunner.h"
#include "ui/common/PanelFonts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk {

namespace {

// Giving the box to the layout's constructor installs the layout on it, so widgets added to the
// column end up inside the box.
QVBoxLayout* groupColumn(QGroupBox* box)
{
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(10);
    return column;
}

QLineEdit* textField(const QString& prompt, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(prompt);
    // The placeholder disappears once text is typed, so the prompt also serves as the lasting name
    // for screen readers.
    field->setAccessibleName(prompt);
    return field;
}

} // namespace

BatchMetadataEditorView::BatchMetadataEditorView(QList<LibraryTrackRecord> records, SaveHandler onSave,
    QWidget* parent)
    : QDialog(parent)
    , m_records(std::move(records))
    , m_onSave(std::move(onSave))
{
    setWindowTitle(QStringLiteral("Batch Edit Library Metadata"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(kWidth, kHeight);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);
    column->addWidget(editorSheetHeading(QStringLiteral("Batch Edit Library Metadata"), this));
    column->addWidget(editorCaption(QStringLiteral("Editing %1 tracks. Changes apply to Vesk's library metadata; "
                                                   "source audio files are not rewritten.")
                                        .arg(m_records.size()),
        this));

    auto* replace = new QGroupBox(QStringLiteral("Regular Expression Replace"), this);
    auto* replaceColumn = groupColumn(replace);
    auto* fieldRow = new QHBoxLayout;
    fieldRow->addWidget(new QLabel(QStringLiteral("Field"), replace));
    m_fieldPicker = new QComboBox(replace);
    // The case travels as the item's integer data, which edit() casts back. The label could not
    // serve for that, as it loses inner capitals.
    for (BatchMetadataField field : allBatchMetadataFields())
        m_fieldPicker->addItem(batchMetadataFieldLabel(field), int(field));
    fieldRow->addWidget(m_fieldPicker, 1);
    replaceColumn->addLayout(fieldRow);
    auto* patternRow = new QHBoxLayout;
    m_patternField = textField(QStringLiteral("Pattern"), replace);
    m_replacementField = textField(QStringLiteral("Replacement"), replace);
    patternRow->addWidget(m_patternField);
    patternRow->addWidget(m_replacementField);
    replaceColumn->addLayout(patternRow);
    replaceColumn->addWidget(
        editorCaption(QStringLiteral("Leave Pattern empty to skip regular-expression replacement."), replace));
    column->addWidget(replace);

    auto* common = new QGroupBox(QStringLiteral("Set Common Values"), this);
    auto* commonColumn = groupColumn(common);
    m_setGenre = new QCheckBox(QStringLiteral("Set Genre"), common);
    m_genreField = textField(QStringLiteral("Genre"), common);
    m_setComposer = new QCheckBox(QStringLiteral("Set Composer"), common);
    m_composerField = textField(QStringLiteral("Composer"), common);
    m_setRating = new QCheckBox(QStringLiteral("Set Rating"), common);
    auto* ratingRow = new QHBoxLayout;
    ratingRow->addWidget(new QLabel(QStringLiteral("Rating"), common));
    m_ratingField = ratingPicker(common);
    ratingRow->addWidget(m_ratingField, 1);
    // The casts give the braced list a single element type, without which the loop could not
    // deduce one from mixed check boxes and line edits. The rating row is a layout, not a widget,
    // so it is added separately below.
    for (QWidget* line : {static_cast<QWidget*>(m_setGenre), static_cast<QWidget*>(m_genreField),
             static_cast<QWidget*>(m_setComposer), static_cast<QWidget*>(m_composerField),
             static_cast<QWidget*>(m_setRating)})
        commonColumn->addWidget(line);
    commonColumn->addLayout(ratingRow);
    column->addWidget(common);

    m_errorLabel = new QLabel(this);
    // Messages are shown literally. With the label's default format, text that looks like markup
    // would be rendered as rich text.
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setFont(shellFont(ShellTextStyle::caption, QApplication::font()));
    m_errorLabel->hide();
    column->addWidget(m_errorLabel);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return in a text field
    // could then press one.
    m_cancelButton->setAutoDefault(false);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_cancelButton);
    m_progress = new QProgressBar(this);
    // An equal minimum and maximum turn the bar into a busy indicator, as the pass reports no
    // progress.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(60);
    m_progress->hide();
    buttons->addWidget(m_progress);
    m_applyButton = new QPushButton(QStringLiteral("Apply"), this);
    m_applyButton->setAutoDefault(false);
    makeEditorButtonProminent(m_applyButton);
    connect(m_applyButton, &QPushButton::clicked, this, &BatchMetadataEditorView::apply);
    buttons->addWidget(m_applyButton);
    column->addLayout(buttons);

    // Connected once all the controls exist, because updateControls() touches nearly all of them.
    // The two combo boxes are left out: pending changes depend on the pattern and the check boxes,
    // not on which field or rating is chosen.
    for (QLineEdit* field : {m_patternField, m_replacementField, m_genreField, m_composerField})
        connect(field, &QLineEdit::textChanged, this, &BatchMetadataEditorView::updateControls);
    for (QCheckBox* box : {m_setGenre, m_setComposer, m_setRating})
        connect(box, &QCheckBox::toggled, this, &BatchMetadataEditorView::updateControls);
    updateControls();
}

// The sheet can be destroyed without done() having run, for instance along with its parent, so the
// pass is cancelled here too.
BatchMetadataEditorView::~BatchMetadataEditorView()
{
    m_applyTask.cancel();
}

// Values are read even when their check box is off; the shouldSet flags carry that choice.
BatchMetadataEdit BatchMetadataEditorView::edit() const
{
    BatchMetadataEdit edit;
    edit.targetField = BatchMetadataField(m_fieldPicker->currentData().toInt());
    edit.regexPattern = m_patternField->text();
    edit.replacementText = m_replacementField->text();
    edit.genreValue = m_genreField->text();
    edit.composerValue = m_composerField->text();
    edit.ratingValue = m_ratingField->currentData().toInt();
    edit.shouldSetGenre = m_setGenre->isChecked();
    edit.shouldSetComposer = m_setComposer->isChecked();
    edit.shouldSetRating = m_setRating->isChecked();
    return edit;
}

// Derives the whole display from m_isApplying, m_errorMessage and the controls, so callers change
// the state first and then call this.
void BatchMetadataEditorView::updateControls()
{
    m_genreField->setEnabled(m_setGenre->isChecked());
    m_composerField->setEnabled(m_setComposer->isChecked());
    m_ratingField->setEnabled(m_setRating->isChecked());
    m_cancelButton->setEnabled(!m_isApplying);
    m_applyButton->setVisible(!m_isApplying);
    m_progress->setVisible(m_isApplying);
    // With an empty pattern and no box ticked there is nothing to apply, and the button stays
    // disabled.
    m_applyButton->setEnabled(!m_isApplying && edit().hasPendingChanges());
    QPalette red = m_errorLabel->palette();
    red.setColor(QPalette::WindowText, errorTextColor(palette()));
    m_errorLabel->setPalette(red);
    m_errorLabel->setVisible(m_errorMessage.has_value());
    m_errorLabel->setText(m_errorMessage.value_or(QString()));
}

void BatchMetadataEditorView::apply()
{
    // Guards calls that do not come from the button. Together with m_saved it keeps the save
    // handler to a single call.
    if (m_isApplying || m_saved)
        return;
    // The text fields can still be changed during the pass, so the worker and the save handler
    // share this copy instead of reading the controls again.
    const BatchMetadataEdit snapshot = edit();
    // A pattern that does not compile is reported at once, before any background work starts.
    if (const auto error = snapshot.patternError()) {
        m_errorMessage = *error;
        updateControls();
        return;
    }
    m_errorMessage.reset();
    m_isApplying = true;
    updateControls();
    // The worker uses its own captures and not the sheet's members. Copying the list is cheap
    // because QList shares its data until written, and the lambda is mutable so that it can empty
    // its copy.
    runInBackground(
        this, m_applyTask,
        [records = m_records, snapshot](std::stop_token stop) mutable {
            auto edited = snapshot.apply(records, stop);
            // The records may share their list with the library's: let go
            // of it before the result is stored, or storing it would copy
            // the whole library first.
            records = {};
            return edited;
        },
        [this, snapshot](VeskResult<QList<LibraryTrackRecord>> result) { finishApply(std::move(result), snapshot); });
}

void BatchMetadataEditorView::finishApply(VeskResult<QList<LibraryTrackRecord>> result, const BatchMetadataEdit& edit)
{
    m_isApplying = false;
    if (result.ok()) {
        // Set before the handler and accept() run, so an apply() made from within either returns
        // at once.
        m_saved = true;
        // Let go of the records for the same reason as the worker does.
        m_records = {};
        if (m_onSave)
            m_onSave(std::move(*result), edit);
        accept();
        return;
    }
    // Cancelling is the user's own choice and gets no message; other errors are shown and the
    // sheet stays open for another try.
    if (result.error().domain != VeskError::Domain::Cancelled)
        m_errorMessage = QStringLiteral("Could not apply the batch metadata changes: ") + result.error().message;
    updateControls();
}

void BatchMetadataEditorView::stopApply()
{
    // The flag is cleared here too, without waiting for the cancelled pass to report back.
    m_applyTask.cancel();
    m_isApplying = false;
}

// accept() and reject() both end here, which makes it the one place to stop the pass on closing.
// It is stopped before the base class hides the sheet and emits finished(), so receivers already
// see isApplying() as false.
void BatchMetadataEditorView::done(int result)
{
    stopApply();
    updateControls();
    QDialog::done(result);
}

} // namespace vesk

#include "moc_BatchMetadataEditorView.cpp"
