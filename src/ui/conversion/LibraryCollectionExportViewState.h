#pragma once

#include "conversion/LibraryCollectionExport.h"
#include "conversion/LibraryCollectionExportPreview.h"
#include "core/VeskOperationSlot.h"
#include "ui/conversion/ConversionOperationToken.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <stop_token>

namespace vesk {

class MusicLibraryStore;

// The two blocking calls of the collection export that its window makes;
// tests may wrap them.
struct CollectionExportCalls {
    std::function<VeskResult<LibraryCollectionExportPreview>(const LibraryCollectionExportSnapshot&,
        const QString&, const LibraryCollectionExportOptions&)>
        preview = &makeLibraryCollectionExportPreview;
    std::function<LibraryCollectionExportReport(const LibraryCollectionExportSnapshot&, const QString&,
        const LibraryCollectionExportOptions&, const CollectionExportProgress&)>
        exportCollection = &exportLibraryCollection;
};

// What the playlist collection export window holds while it is open: the
// destination and the options, the last preview or its failure, an
// export's progress and its report, with every operation of the window on
// them. A preview or an export first takes the library store's snapshot,
// then runs on the thread pool, one at a time and with a generation per
// kind (its slot): a result is applied only while its operation is current,
// a change of the folder or an option drops the preview (a report stays),
// and destroying the state (closing the window) cancels everything. The
// token admits one preview or export at a time, so a window opened again
// cannot start beside a closed window's task that is still winding down;
// each task gives it back when it ends. Main thread only.
class LibraryCollectionExportViewState : public QObject {
    Q_OBJECT
public:
    using Calls = CollectionExportCalls;

    // `token` is shared with every window of this kind: a copy, so its tasks
    // give it back also after the state has gone.
    LibraryCollectionExportViewState(
        MusicLibraryStore& library, ConversionOperationToken token, Calls calls = {}, QObject* parent = nullptr);
    ~LibraryCollectionExportViewState() override;

    MusicLibraryStore& library() const { return m_library; }

    // ---- Choices ----
    const std::optional<QString>& destinationFolder() const { return m_destination; }
    // The first folder a panel returned, or none when it returned none.
    // Choosing again drops the preview, also for the same folder.
    void setChosenDestination(const QList<QUrl>& chosen);
    const LibraryCollectionExportOptions& options() const { return m_options; }
    void setIncludeSmartPlaylists(bool on);
    void setCopyAudioFiles(bool on);

    // The playlists an export would write, by the options chosen.
    qsizetype exportablePlaylistCount() const;
    // Both operations need a destination and a playlist to export.
    bool mayStart() const;

    // ---- Operations ----
    // Each does nothing without a destination, while an operation of the
    // window runs, or while the token is held elsewhere.
    void startPreview();
    void startExport();
    // Asks the running operation to stop; it ends by its own path.
    void cancelRunningTasks();
    // Drops every running operation at once (Close, the window going away).
    void stopAllWork();

    bool isBusy() const;
    bool isExporting() const { return m_exporting; }
    int completed() const { return m_completed; }
    const QString& currentName() const { return m_currentName; }
    QString progressLine() const;
    const std::optional<LibraryCollectionExportReport>& report() const { return m_report; }
    const std::optional<LibraryCollectionExportPreview>& preview() const { return m_preview; }
    const std::optional<QString>& previewError() const { return m_previewError; }
    // The sentence shown when the last preview failed.
    std::optional<QString> previewFailureLine() const;

Q_SIGNALS:
    // Anything but an export's progress changed, the library's counts too.
    void changed();
    // The handled count and the current playlist of the running export.
    void progressChanged();

private:
    void invalidatePreview();
    // What an operation carries from its start: its id in the slot, its
    // hold on the token and the inputs taken then.
    struct Run {
        QUuid id;
        QUuid tokenID;
        QString destination;
        LibraryCollectionExportOptions options;
    };
    Run beginRun(VeskOperationSlot& slot, std::stop_token& stop, const QUuid& tokenID);
    void requestSnapshot(const Run& run, std::stop_token stop,
        void (LibraryCollectionExportViewState::*next)(const Run&, VeskResult<LibraryCollectionExportSnapshot>));
    void continuePreview(const Run& run, VeskResult<LibraryCollectionExportSnapshot> snapshot);
    void continueExport(const Run& run, VeskResult<LibraryCollectionExportSnapshot> snapshot);
    void applyExportProgress(const QUuid& id, int handled, const QString& name);
    void finishExport();

    MusicLibraryStore& m_library;
    ConversionOperationToken m_token;
    Calls m_calls;

    std::optional<QString> m_destination;
    LibraryCollectionExportOptions m_options;
    bool m_exporting = false;
    int m_completed = 0;
    QString m_currentName;
    std::optional<LibraryCollectionExportReport> m_report;
    std::optional<LibraryCollectionExportPreview> m_preview;
    std::optional<QString> m_previewError;

    VeskOperationSlot m_previewSlot;
    std::stop_token m_previewStop;
    VeskOperationSlot m_exportSlot;
    std::stop_token m_exportStop;
};

} // namespace vesk
