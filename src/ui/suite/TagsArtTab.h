#pragma once

#include "ui/suite/LibraryTrackSelection.h"

#include "library/LibraryTrackRecord.h"
#include "tags/VeskMetadataPreflight.h"

#include <QList>
#include <QWidget>

#include <atomic>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QListView;
class QPushButton;

namespace vesk {

class AppState;
class LibraryTrackListModel;
class MusicLibraryStore;
class VeskAlbumArtWallImageCache;
class VeskProfessionalSuiteStore;

// The Tags & Art tab: the library's records to pick from (Shift extends
// from the last clicked row, Ctrl adds or removes one), and the operations
// on the picked records' files: a preflight of what a tag write would meet,
// the tag write, and the artwork batch.
class TagsArtTab : public QWidget {
    Q_OBJECT
public:
    // `artWallImages` (may be null) loses its covers when an artwork batch
    // changes files; it must outlive the batch.
    TagsArtTab(AppState& appState, MusicLibraryStore& library, VeskProfessionalSuiteStore& store,
        VeskAlbumArtWallImageCache* artWallImages, QWidget* parent = nullptr);
    ~TagsArtTab() override;

    // The records picked that are still in the library, in library order.
    QList<LibraryTrackRecord> selectedLibraryRecords() const;
    const LibraryTrackSelection& selection() const { return m_selection; }
    const std::optional<VeskMetadataPreflight>& preflight() const { return m_preflight; }

    void selectAllLibraryTracks();
    void clearTrackSelection();
    void handleTrackRowClick(const QString& id, Qt::KeyboardModifiers modifiers);
    void preflightSelectedMetadata();
    void writeSelectedTags();
    void applyArtworkToSelection();

    QListView* trackList() const { return m_list; }
    QPushButton* allButton() const { return m_all; }
    QPushButton* noneButton() const { return m_none; }
    QPushButton* preflightButton() const { return m_preflightButton; }
    QPushButton* writeButton() const { return m_writeButton; }
    QPushButton* artworkButton() const { return m_artworkButton; }
    QCheckBox* backupsSwitch() const { return m_backups; }
    QLabel* preflightCounts() const { return m_preflightCounts; }
    QLabel* preflightBytes() const { return m_preflightBytes; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildTrackPicker();
    QWidget* buildForm();
    void selectionDidChange();
    void refreshButtons();
    void refreshPreflight();

    AppState& m_appState;
    MusicLibraryStore& m_library;
    VeskProfessionalSuiteStore& m_store;
    VeskAlbumArtWallImageCache* m_artWallImages = nullptr;
    LibraryTrackSelection m_selection;
    std::optional<VeskMetadataPreflight> m_preflight;
    // Read by the tag write for each file as it goes.
    std::shared_ptr<std::atomic_bool> m_createBackups;
    LibraryTrackListModel* m_model = nullptr;
    QListView* m_list = nullptr;
    QPushButton* m_all = nullptr;
    QPushButton* m_none = nullptr;
    QPushButton* m_preflightButton = nullptr;
    QPushButton* m_writeButton = nullptr;
    QPushButton* m_artworkButton = nullptr;
    QCheckBox* m_backups = nullptr;
    QWidget* m_preflightSummary = nullptr;
    QLabel* m_preflightCounts = nullptr;
    QLabel* m_preflightBytes = nullptr;
};

} // namespace vesk
