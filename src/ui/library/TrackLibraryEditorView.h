#pragma once

#include "library/inspect/EmbeddedMetadataSnapshot.h"

#include "core/VeskOperationSlot.h"
#include "library/LibraryTrackRecord.h"

#include <QDialog>
#include <QHash>
#include <QSet>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSlider;
class QSpinBox;
class QWidget;

namespace vesk {

// The sheet "Library Metadata": one record's 25 fields, stored in the
// library only (the file is never rewritten). "Read Embedded Tags" fills
// the form from the file's tags on a pool thread; closing the sheet cancels
// that read and a cancelled read writes nothing. "Save" hands back the
// record as the sheet opened with it and as edited, so the presenter can
// set only the changed fields on the library's current record. When the
// screen is lower than the sheet, the form scrolls and the buttons stay in
// view. Main thread only.
class TrackLibraryEditorView : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 650;
    static constexpr int kHeight = 780;
    using SaveHandler = std::function<void(const LibraryTrackRecord& opened, const LibraryTrackRecord& edited)>;
    using TagReader = std::function<EmbeddedMetadataSnapshot(const QString& path, std::stop_token)>;

    enum class TextRow {
        title, sortTitle, artist, albumArtist, sortArtist, album, sortAlbum, genre, composer, lyricist, work,
        movement, originalReleaseDate, barcode, year, trackNumber, trackCount, discNumber, discCount, bpm,
        startTime, endTime,
    };

    TrackLibraryEditorView(LibraryTrackRecord record, SaveHandler onSave, QWidget* parent = nullptr);
    ~TrackLibraryEditorView() override;

    // The working record with what the user typed converted into it.
    LibraryTrackRecord record();
    bool isReadingEmbeddedMetadata() const { return m_tagRead.isRunning(); }
    void readEmbeddedTags();
    void applyEmbeddedMetadata(const EmbeddedMetadataSnapshot& snapshot);
    // Reads tags through another reader (tests hold a read open with it).
    void setTagReader(TagReader reader) { m_tagReader = std::move(reader); }
    // Fits the sheet to a screen `availableHeight` high: lower than the
    // sheet, the sheet takes that height and its form scrolls.
    void fitToAvailableHeight(int availableHeight);

    QLineEdit* textField(TextRow row) const { return m_fields.value(row); }
    QCheckBox* compilationSwitch() const { return m_compilation; }
    QPlainTextEdit* commentEditor() const { return m_comment; }
    QPlainTextEdit* lyricsEditor() const { return m_lyrics; }
    QComboBox* ratingField() const { return m_rating; }
    QSpinBox* playCountStepper() const { return m_playCount; }
    QSlider* volumeSlider() const { return m_volume; }
    QLabel* volumeText() const { return m_volumeText; }
    QPushButton* readTagsButton() const { return m_readTags; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    QScrollArea* formScroller() const { return m_scroller; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeForm();
    QLineEdit* addField(TextRow row, const QString& prompt, QWidget* parent);
    void showRecord();
    void updateReadButton();

    const LibraryTrackRecord m_opened;
    LibraryTrackRecord m_record;
    SaveHandler m_onSave;
    TagReader m_tagReader;
    VeskOperationSlot m_tagRead;
    QHash<TextRow, QLineEdit*> m_fields;
    QSet<QObject*> m_edited;
    bool m_showing = false;

    QCheckBox* m_compilation = nullptr;
    QPlainTextEdit* m_comment = nullptr;
    QPlainTextEdit* m_lyrics = nullptr;
    QComboBox* m_rating = nullptr;
    QSpinBox* m_playCount = nullptr;
    QSlider* m_volume = nullptr;
    QLabel* m_volumeText = nullptr;
    QPushButton* m_readTags = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    QScrollArea* m_scroller = nullptr;
};

} // namespace vesk
