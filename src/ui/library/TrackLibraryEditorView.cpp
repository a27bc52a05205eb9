/*
 * Edits a working copy of a track's library record in a modal dialog and hands the opened and the
 * edited record to a save handler. Ticks, rating, play count and volume write to m_record at once,
 * while text waits in its widgets, noted in m_edited, until record() converts it. showRecord()
 * goes the other way, from m_record to the widgets, with m_showing marking its changes as not the
 * user's. Embedded tags are read in the background and merged between those two steps, so record()
 * has to run before the merge and showRecord() after it.
 */
#include "TrackLibraryEditorView.h"

#include "LibraryEditorControls.h"
#include "library/inspect/LibraryMetadataConversions.h"

#include "core/VeskTaskRunner.h"
#include "ui/common/PanelFonts.h"
#include "ui/common/PlayerSymbols.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace vesk {

namespace {

constexpr int kVolumeSteps = 40;  // 0 to 2 in steps of 0.05

// A multi-line editor with a caption above it.
QWidget* captionedEditor(const QString& caption, int minimumHeight, QPlainTextEdit*& editor, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(editorCaption(caption, box));
    // Returned through the reference parameter, so the caller's member points at the editor while
    // the function result is the box to put in the form.
    editor = new QPlainTextEdit(box);
    // At least this high, and not much more: the form scrolls instead.
    editor->setMinimumHeight(minimumHeight);
    editor->setMaximumHeight(minimumHeight + 30);
    // Tab moves on to the next control instead of typing a tab character, so the form can be
    // walked through by keyboard.
    editor->setTabChangesFocus(true);
    editor->setAccessibleName(caption);
    column->addWidget(editor);
    return box;
}

} // namespace

// Members are initialized in the order of their declaration, so m_opened has to be declared before
// m_record: it copies the record that m_record then moves from. m_opened is not changed afterwards
// and serves as the "before" side of the save.
TrackLibraryEditorView::TrackLibraryEditorView(LibraryTrackRecord record, SaveHandler onSave, QWidget* parent)
    : QDialog(parent)
    , m_opened(record)
    , m_record(std::move(record))
    , m_onSave(std::move(onSave))
    , m_tagReader([](const QString& path, std::stop_token stop) { return readEmbeddedMetadataSnapshot(path, stop); })
{
    setWindowTitle(QStringLiteral("Library Metadata"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(kWidth, kHeight);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);
    column->addWidget(editorSheetHeading(QStringLiteral("Library Metadata"), this));

    auto* noteRow = new QHBoxLayout;
    noteRow->addWidget(
        editorCaption(
            QStringLiteral("These fields are stored in Vesk's library. The source audio file is not rewritten."), this),
        1, Qt::AlignTop);
    m_readTags = new QPushButton(QStringLiteral("Read Embedded Tags"), this);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter in a text field
    // could then start a tag read.
    m_readTags->setAutoDefault(false);
    m_readTags->setIcon(playerSymbolIcon(PlayerSymbol::tag, palette().color(QPalette::ButtonText),
        palette().color(QPalette::Disabled, QPalette::ButtonText)));
    connect(m_readTags, &QPushButton::clicked, this, &TrackLibraryEditorView::readEmbeddedTags);
    noteRow->addWidget(m_readTags, 0, Qt::AlignTop);
    column->addLayout(noteRow);

    m_scroller = new QScrollArea(this);
    m_scroller->setWidgetResizable(true);
    m_scroller->setFrameShape(QFrame::NoFrame);
    m_scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroller->setWidget(makeForm());
    column->addWidget(m_scroller, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_cancel);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_save->setAutoDefault(false);
    makeEditorButtonProminent(m_save);
    connect(m_save, &QPushButton::clicked, this, [this] {
        // record() folds the pending text into m_record first; without that call, typed text would
        // be missing from the save. The handler may be empty, in which case the dialog just
        // closes. It runs before accept(), while the dialog is still open.
        const LibraryTrackRecord edited = this->record();
        if (m_onSave)
            m_onSave(m_opened, edited);
        accept();
    });
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    // Has to come after makeForm(), which creates the widgets and fills m_fields.
    showRecord();
    updateReadButton();
}

TrackLibraryEditorView::~TrackLibraryEditorView()
{
    // The read's completion handler works on this dialog's widgets, so a read still running is
    // cancelled before they go away.
    m_tagRead.cancel();
}

QLineEdit* TrackLibraryEditorView::addField(TextRow row, const QString& prompt, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(prompt);
    field->setAccessibleName(prompt);
    // textEdited reports typing but not setText(), so showRecord() can fill the fields without
    // marking them as edited. The set holds widgets, which lets line edits and the two multi-line
    // editors share it.
    connect(field, &QLineEdit::textEdited, this, [this, field] { m_edited.insert(field); });
    m_fields.insert(row, field);
    return field;
}

QWidget* TrackLibraryEditorView::makeForm()
{
    auto* form = new QWidget(this);
    auto* layout = new QFormLayout(form);
    layout->setContentsMargins(0, 0, 8, 0);
    layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    const std::pair<TextRow, const char*> single[] = {
        {TextRow::title, "Title"}, {TextRow::sortTitle, "Sort Title"}, {TextRow::artist, "Artist"},
        {TextRow::albumArtist, "Album Artist"}, {TextRow::sortArtist, "Sort Artist"}, {TextRow::album, "Album"},
        {TextRow::sortAlbum, "Sort Album"}, {TextRow::genre, "Genre"}, {TextRow::composer, "Composer"},
        {TextRow::lyricist, "Lyricist"}, {TextRow::work, "Work"}, {TextRow::movement, "Movement"},
        {TextRow::originalReleaseDate, "Original Release Date"}, {TextRow::barcode, "Barcode / UPC / EAN"},
        {TextRow::year, "Year"},
    };
    for (const auto& [row, label] : single)
        layout->addRow(QString::fromUtf8(label), addField(row, QString::fromUtf8(label), form));

    auto fieldRow = [&](std::initializer_list<std::pair<TextRow, const char*>> fields) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        for (const auto& [id, prompt] : fields) {
            row->addWidget(new QLabel(QString::fromUtf8(prompt), form));
            // The label beside the field already names it, so no placeholder is passed. addField()
            // would also leave the accessible name empty, which is why it is set separately
            // afterwards.
            QLineEdit* field = addField(id, QString(), form);
            field->setAccessibleName(QString::fromUtf8(prompt));
            row->addWidget(field, 1);
        }
        layout->addRow(row);
    };
    fieldRow({{TextRow::trackNumber, "Track Number"}, {TextRow::trackCount, "Track Count"}});
    fieldRow({{TextRow::discNumber, "Disc Number"}, {TextRow::discCount, "Disc Count"}, {TextRow::bpm, "BPM"}});

    m_compilation = new QCheckBox(form);
    // toggled, not clicked: the accessible Toggle action and Space change the
    // tick without a click, and the record must follow every way of ticking.
    connect(m_compilation, &QCheckBox::toggled, this, [this](bool on) { m_record.isCompilation = on; });
    layout->addRow(QStringLiteral("Compilation"), m_compilation);
    layout->addRow(captionedEditor(QStringLiteral("Comment"), 56, m_comment, form));
    layout->addRow(captionedEditor(QStringLiteral("Lyrics"), 90, m_lyrics, form));
    // QPlainTextEdit has no signal for typing alone: textChanged also fires for setPlainText().
    // The m_showing test keeps showRecord() from marking both editors as edited.
    for (QPlainTextEdit* editor : {m_comment, m_lyrics})
        connect(editor, &QPlainTextEdit::textChanged, this, [this, editor] {
            if (!m_showing)
                m_edited.insert(editor);
        });

    m_rating = ratingPicker(form);
    // activated fires for a user's choice and not for setCurrentIndex(), so no m_showing test is
    // needed. The index itself is stored as the rating, so the picker's entries must stay in
    // rating order from 0.
    connect(m_rating, &QComboBox::activated, this, [this](int index) { m_record.rating = index; });
    layout->addRow(QStringLiteral("Rating"), m_rating);

    // The spin box shows the count; its label names it only.
    auto* countRow = new QHBoxLayout;
    m_playCount = new QSpinBox(form);
    m_playCount->setRange(0, 1000000000);
    m_playCount->setAccessibleName(QStringLiteral("Play Count"));
    connect(m_playCount, &QSpinBox::valueChanged, this, [this](int value) {
        // setValue() emits this signal too. Without the test, showing a stored count outside the
        // spin box's range would overwrite it with the clamped number.
        if (!m_showing)
            m_record.playCount = value;
    });
    countRow->addWidget(m_playCount);
    countRow->addStretch(1);
    layout->addRow(QStringLiteral("Play Count"), countRow);

    auto* volumeRow = new QHBoxLayout;
    volumeRow->addWidget(new QLabel(QStringLiteral("Track Volume"), form));
    m_volume = new QSlider(Qt::Horizontal, form);
    m_volume->setRange(0, kVolumeSteps);
    m_volume->setAccessibleName(QStringLiteral("Track Volume"));
    connect(m_volume, &QSlider::valueChanged, this, [this](int step) {
        // A stored volume between two steps is shown at the nearest one; returning here keeps the
        // exact value until the user moves the slider.
        if (m_showing)
            return;
        // Step 25 becomes 1.25, and the top step, 40, becomes 2.0.
        m_record.customVolume = step * 0.05;
        m_volumeText->setText(trackVolumePercentText(m_record.customVolume));
    });
    volumeRow->addWidget(m_volume, 1);
    m_volumeText = new QLabel(form);
    m_volumeText->setFixedWidth(48);
    m_volumeText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    volumeRow->addWidget(m_volumeText);
    layout->addRow(volumeRow);

    layout->addRow(QStringLiteral("Start Time (seconds)"), addField(TextRow::startTime, QString(), form));
    layout->addRow(QStringLiteral("End Time (seconds, optional)"), addField(TextRow::endTime, QString(), form));
    return form;
}

void TrackLibraryEditorView::showRecord()
{
    // Setting the widgets below fires their change signals. While this flag is up, the handlers of
    // the multi-line editors, the play count and the volume ignore them.
    m_showing = true;
    const LibraryTrackRecord& r = m_record;
    // value() gives a null pointer for a row that is not in m_fields, so each row set here must
    // have been added in makeForm().
    auto set = [&](TextRow row, const QString& text) { m_fields.value(row)->setText(text); };
    set(TextRow::title, r.title);
    set(TextRow::sortTitle, r.sortTitle.value_or(QString()));
    set(TextRow::artist, r.artist);
    set(TextRow::albumArtist, r.albumArtist.value_or(QString()));
    set(TextRow::sortArtist, r.sortArtist.value_or(QString()));
    set(TextRow::album, r.album);
    set(TextRow::sortAlbum, r.sortAlbum.value_or(QString()));
    set(TextRow::genre, r.genre);
    set(TextRow::composer, r.composer);
    set(TextRow::lyricist, r.lyricist.value_or(QString()));
    set(TextRow::work, r.work);
    set(TextRow::movement, r.movement);
    set(TextRow::originalReleaseDate, r.originalReleaseDate.value_or(QString()));
    set(TextRow::barcode, r.barcode.value_or(QString()));
    set(TextRow::year, optionalWholeNumberText(r.year));
    set(TextRow::trackNumber, optionalWholeNumberText(r.trackNumber));
    set(TextRow::trackCount, optionalWholeNumberText(r.trackCount));
    set(TextRow::discNumber, optionalWholeNumberText(r.discNumber));
    set(TextRow::discCount, optionalWholeNumberText(r.discCount));
    set(TextRow::bpm, optionalWholeNumberText(r.bpm));
    set(TextRow::startTime, secondsFieldText(r.startTime));
    set(TextRow::endTime, endTimeFieldText(r.endTime));
    {
        // Showing the record is not an edit: an unset value stays unset.
        const QSignalBlocker quiet(m_compilation);
        m_compilation->setChecked(r.isCompilation.value_or(false));
    }
    m_comment->setPlainText(r.comment.value_or(QString()));
    m_lyrics->setPlainText(r.lyrics.value_or(QString()));
    // Clamped for display alone: a stored rating of 7 selects entry 5, and m_record keeps 7 until
    // the user picks another.
    m_rating->setCurrentIndex(int(std::clamp<qint64>(r.rating, 0, 5)));
    m_playCount->setValue(int(std::clamp<qint64>(r.playCount, 0, 1000000000)));
    // Clamping cannot repair a NaN, and rounding one to an integer has no defined result, so a
    // non-finite volume puts the slider at 1.0.
    const double volume = std::isfinite(r.customVolume) ? std::clamp(r.customVolume, 0.0, 2.0) : 1.0;
    // Rounds because the division can land just below a whole number, where truncation would lose
    // a step. 1.0 gives step 20; 1.03 gives about 20.6 and so step 21.
    m_volume->setValue(int(std::lround(volume / 0.05)));
    m_volumeText->setText(trackVolumePercentText(r.customVolume));
    // The widgets now mirror m_record, so nothing is pending. Text typed but not yet folded in is
    // lost here, so callers that want to keep it call record() first.
    m_edited.clear();
    m_showing = false;
}

// Folds pending text into m_record and returns a copy. The tick, rating, play count and volume are
// already there through their own handlers. Calling it again without new edits returns the same
// values.
LibraryTrackRecord TrackLibraryEditorView::record()
{
    // Only what the user typed is converted, so a field left alone keeps
    // its stored value exactly.
    auto edited = [&](TextRow row) -> std::optional<QString> {
        QLineEdit* field = m_fields.value(row);
        // No value means the field was not touched, while an empty string means the user cleared
        // it. The two must stay apart, since a cleared field still has to reach the record.
        return m_edited.contains(field) ? std::optional<QString>(field->text()) : std::nullopt;
    };
    LibraryTrackRecord& r = m_record;
    const std::pair<TextRow, QString*> plainRows[] = {{TextRow::title, &r.title}, {TextRow::artist, &r.artist},
        {TextRow::album, &r.album}, {TextRow::genre, &r.genre}, {TextRow::composer, &r.composer},
        {TextRow::work, &r.work}, {TextRow::movement, &r.movement}};
    for (const auto& [row, field] : plainRows) {
        if (const auto text = edited(row))
            *field = *text;
    }
    const std::pair<TextRow, LibraryOptionalText*> optionalRows[] = {{TextRow::sortTitle, &r.sortTitle},
        {TextRow::albumArtist, &r.albumArtist}, {TextRow::sortArtist, &r.sortArtist},
        {TextRow::sortAlbum, &r.sortAlbum}, {TextRow::lyricist, &r.lyricist},
        {TextRow::originalReleaseDate, &r.originalReleaseDate}, {TextRow::barcode, &r.barcode}};
    for (const auto& [row, field] : optionalRows) {
        if (const auto text = edited(row))
            *field = optionalTextFromField(*text);
    }
    // Numbers are converted from text just for edited rows, so a stored number is not passed
    // through its text form and back merely by opening and saving.
    const std::pair<TextRow, LibraryOptionalInteger*> numberRows[] = {{TextRow::year, &r.year},
        {TextRow::trackNumber, &r.trackNumber}, {TextRow::trackCount, &r.trackCount},
        {TextRow::discNumber, &r.discNumber}, {TextRow::discCount, &r.discCount}, {TextRow::bpm, &r.bpm}};
    for (const auto& [row, field] : numberRows) {
        if (const auto text = edited(row))
            *field = optionalWholeNumberFromField(*text);
    }
    if (const auto text = edited(TextRow::startTime))
        r.startTime = startTimeFromField(*text, r.startTime);
    if (const auto text = edited(TextRow::endTime))
        r.endTime = endTimeFromField(*text);
    if (m_edited.contains(m_comment))
        r.comment = optionalTextFromField(m_comment->toPlainText());
    if (m_edited.contains(m_lyrics))
        r.lyrics = optionalTextFromField(m_lyrics->toPlainText());
    // The edits are now part of m_record. Leaving them marked would make a later call convert the
    // same widgets again.
    m_edited.clear();
    return r;
}

void TrackLibraryEditorView::readEmbeddedTags()
{
    // The reader and the path are copied into the worker's function, so the background part does
    // not touch the dialog or m_record, which the user may go on editing. Applying the result is
    // left to the second function.
    runInBackground(
        this, m_tagRead,
        [reader = m_tagReader, path = m_record.path](std::stop_token stop) { return reader(path, stop); },
        [this](EmbeddedMetadataSnapshot snapshot) {
            applyEmbeddedMetadata(snapshot);
            updateReadButton();
        });
    // Disables the button once the read has been started; the completion handler calls the same
    // method to bring it back.
    updateReadButton();
}

void TrackLibraryEditorView::applyEmbeddedMetadata(const EmbeddedMetadataSnapshot& s)
{
    // What the user typed elsewhere stays; the tags' fields replace theirs.
    record();
    // Changes m_record and leaves m_opened alone, so the tag values reach the save handler as
    // differences from the opened record. Nothing is saved until the user presses Save.
    applyEmbeddedMetadataSnapshot(s, m_record);
    showRecord();
}

void TrackLibraryEditorView::updateReadButton()
{
    // The button's state is derived from the task itself and not from a separate flag, so this has
    // to be called after each start, finish or cancel.
    const bool reading = m_tagRead.isRunning();
    m_readTags->setEnabled(!reading);
    m_readTags->setText(reading ? QStringLiteral("Reading…") : QStringLiteral("Read Embedded Tags"));
}

void TrackLibraryEditorView::fitToAvailableHeight(int availableHeight)
{
    // Shrinks to the available height, but not below what the layout needs, and does not exceed
    // kHeight. If the layout needs 300 and 250 is available, the result is 300, provided kHeight
    // is at least that.
    setFixedSize(kWidth, std::min(kHeight, std::max(availableHeight, minimumSizeHint().height())));
}

void TrackLibraryEditorView::showEvent(QShowEvent* event)
{
    // Placed over its window (QDialog places it here), the sheet may still
    // reach below the screen: it is fitted to the screen's height and moved
    // up into it.
    QDialog::showEvent(event);
    if (QScreen* screen = this->screen()) {
        const QRect available = screen->availableGeometry();
        // The height of the window's title bar and borders. setFixedSize() counts the content
        // alone, so this is taken off the screen's height first.
        const int frame = frameGeometry().height() - height();
        fitToAvailableHeight(available.height() - frame);
        // Read again because the fitting above may have changed the height.
        const QRect outer = frameGeometry();
        // QRect::bottom() is top + height - 1, hence the + 1. With an available area from 0 to 999
        // and an outer height of 600, the new top is 400 and the last row is 999. A sheet taller
        // than the area is aligned to its top instead, which keeps the upper edge on the screen.
        if (outer.bottom() > available.bottom())
            move(x(), std::max(available.top(), available.bottom() + 1 - outer.height()) + (y() - outer.y()));
    }
}

void TrackLibraryEditorView::done(int result)
{
    // accept() and reject() both come through here, so saving and cancelling alike stop a running
    // read before the dialog closes, and its tags are not wanted any more.
    m_tagRead.cancel();
    updateReadButton();
    QDialog::done(result);
}

} // namespace vesk

#include "moc_TrackLibraryEditorView.cpp"
