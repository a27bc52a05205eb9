/*
 * Runs the preview and the export of the playlist collection and holds the choices, results and
 * progress for the view. A start method claims the token, starts a slot and asks the library for a
 * snapshot; the matching continue method checks the answer and sends the work to the background,
 * whose completion stores the result and emits changed. The slot tells whether an answer still
 * belongs to this object's current run, while the token holds off other runs that share it. Each
 * path after a successful claim has to give the token back, or no later run could start.
 */
#include "ui/conversion/LibraryCollectionExportViewState.h"

#include "ui/conversion/CollectionExportPresentation.h"
#include "ui/conversion/ConversionOperationToken.h"

#include "core/VeskPaths.h"
#include "core/VeskTaskRunner.h"
#include "core/VeskUuid.h"
#include "library/MusicLibraryStore.h"

#include <QCoreApplication>
#include <QPointer>

#include <memory>

namespace vesk {

namespace Presentation = CollectionExportPresentation;

LibraryCollectionExportViewState::LibraryCollectionExportViewState(
    MusicLibraryStore& library, ConversionOperationToken token, Calls calls, QObject* parent)
    : QObject(parent)
    , m_library(library)
    , m_token(std::move(token))
    , m_calls(std::move(calls))
{
    // The counts follow the library; a shown preview stays until an option,
    // the folder or a new preview replaces it.
    for (auto signal : {&MusicLibraryStore::tracksChanged, &MusicLibraryStore::playlistsChanged})
        connect(&m_library, signal, this, &LibraryCollectionExportViewState::changed);
}

LibraryCollectionExportViewState::~LibraryCollectionExportViewState()
{
    // Nothing a running task returns is applied any more; each task gives
    // the token back when it ends.
    m_previewSlot.cancel();
    m_exportSlot.cancel();
}

// ---- Choices ----

void LibraryCollectionExportViewState::setChosenDestination(const QList<QUrl>& chosen)
{
    // Without a URL the destination is unset, which blocks both start methods; of several, the
    // first is taken.
    if (chosen.isEmpty())
        m_destination.reset();
    else
        m_destination = VeskPaths::standardizedPath(chosen.constFirst());
    invalidatePreview();
}

void LibraryCollectionExportViewState::setIncludeSmartPlaylists(bool on)
{
    // An unchanged value returns early, so that it doesn't throw away a preview that still fits.
    if (m_options.includeSmartPlaylists == on)
        return;
    m_options.includeSmartPlaylists = on;
    invalidatePreview();
}

void LibraryCollectionExportViewState::setCopyAudioFiles(bool on)
{
    if (m_options.copyAudioFiles == on)
        return;
    m_options.copyAudioFiles = on;
    invalidatePreview();
}

// Drops the preview and cancels one being made, since it was worked out for the old choices. An
// export is left alone: it runs on its own copy of them.
void LibraryCollectionExportViewState::invalidatePreview()
{
    m_previewSlot.cancel();
    m_preview.reset();
    m_previewError.reset();
    Q_EMIT changed();
}

qsizetype LibraryCollectionExportViewState::exportablePlaylistCount() const
{
    return Presentation::exportablePlaylistCount(m_library.playlists(), m_options.includeSmartPlaylists);
}

bool LibraryCollectionExportViewState::mayStart() const
{
    return Presentation::mayStart(m_destination.has_value(), exportablePlaylistCount());
}

// ---- Operations ----

bool LibraryCollectionExportViewState::isBusy() const
{
    return m_exporting || m_previewSlot.isRunning();
}

// Callers must have checked that m_destination is set, as it is dereferenced here. The run copies
// folder and options, so later changes don't reach work already started.
LibraryCollectionExportViewState::Run LibraryCollectionExportViewState::beginRun(
    VeskOperationSlot& slot, std::stop_token& stop, const QUuid& tokenID)
{
    const VeskOperationSlot::Ticket ticket = slot.start();
    stop = ticket.stopToken;
    return Run{ticket.id, tokenID, *m_destination, m_options};
}

void LibraryCollectionExportViewState::requestSnapshot(const Run& run, std::stop_token stop,
    void (LibraryCollectionExportViewState::*next)(const Run&, VeskResult<LibraryCollectionExportSnapshot>))
{
    // Answered also after the state has gone, so that the token is given back.
    QPointer<LibraryCollectionExportViewState> self(this);
    m_library.collectionExportSnapshot(run.options.includeSmartPlaylists, stop, QCoreApplication::instance(),
        [self, token = m_token, run, next](VeskResult<LibraryCollectionExportSnapshot> snapshot) mutable {
            if (!self) {
                token.release(run.tokenID);
                return;
            }
            (self->*next)(run, std::move(snapshot));
        });
}

void LibraryCollectionExportViewState::startPreview()
{
    // The slots rule out a second run in this object, the token one in another window. A refused
    // claim returns before anything is reset, so an earlier preview stays.
    if (!m_destination || m_previewSlot.isRunning() || m_exportSlot.isRunning())
        return;
    const QUuid tokenID = makeUuid();
    if (!m_token.claim(tokenID))
        return;
    m_preview.reset();
    m_previewError.reset();
    const Run run = beginRun(m_previewSlot, m_previewStop, tokenID);
    requestSnapshot(run, m_previewStop, &LibraryCollectionExportViewState::continuePreview);
    Q_EMIT changed();
}

void LibraryCollectionExportViewState::continuePreview(
    const Run& run, VeskResult<LibraryCollectionExportSnapshot> snapshot)
{
    // A cancel or a newer run has replaced this one: its token goes back, but the results and
    // signals are left alone.
    if (!m_previewSlot.isCurrent(run.id)) {
        m_token.release(run.tokenID);
        return;
    }
    // The run ends here without a background task, so the token is released directly and the slot
    // finished by hand. A cancelled snapshot leaves no error message.
    if (!snapshot.ok() || m_previewStop.stop_requested()) {
        m_token.release(run.tokenID);
        m_previewSlot.finish(run.id);
        if (!snapshot.ok() && !snapshot.error().isCancelled())
            m_previewError = snapshot.error().message;
        Q_EMIT changed();
        return;
    }
    runInBackground(
        this, m_previewSlot,
        [preview = m_calls.preview, snapshot = std::move(*snapshot), run, token = m_token](std::stop_token) {
            VeskResult<LibraryCollectionExportPreview> result = preview(snapshot, run.destination, run.options);
            // This is on the worker, hence releaseLater(). It comes after the work has ended,
            // whether the result is good, failed or no longer wanted.
            token.releaseLater(run.tokenID);
            return result;
        },
        [this](VeskResult<LibraryCollectionExportPreview> result) {
            if (result.ok()) {
                if (!m_previewStop.stop_requested())
                    m_preview = *result;
            } else if (!result.error().isCancelled()) {
                m_previewError = result.error().message;
            }
            Q_EMIT changed();
        });
    // The slot now serves the background task, so its stop token replaces the one from the
    // snapshot step; the completion above reads the member when it runs.
    m_previewStop = m_previewSlot.stopToken();
}

std::optional<QString> LibraryCollectionExportViewState::previewFailureLine() const
{
    if (m_preview || !m_previewError)
        return std::nullopt;
    return Presentation::previewFailedLine(*m_previewError);
}

void LibraryCollectionExportViewState::startExport()
{
    if (!m_destination || m_exportSlot.isRunning() || m_previewSlot.isRunning())
        return;
    const QUuid tokenID = makeUuid();
    if (!m_token.claim(tokenID))
        return;
    m_report.reset();
    m_completed = 0;
    m_currentName.clear();
    // Set before changed is emitted, so the view shows the progress block and Cancel while the
    // snapshot is still being taken.
    m_exporting = true;
    const Run run = beginRun(m_exportSlot, m_exportStop, tokenID);
    requestSnapshot(run, m_exportStop, &LibraryCollectionExportViewState::continueExport);
    Q_EMIT changed();
}

void LibraryCollectionExportViewState::continueExport(
    const Run& run, VeskResult<LibraryCollectionExportSnapshot> snapshot)
{
    if (!m_exportSlot.isCurrent(run.id)) {
        m_token.release(run.tokenID);
        return;
    }
    if (!snapshot.ok() || m_exportStop.stop_requested()) {
        m_token.release(run.tokenID);
        m_exportSlot.finish(run.id);
        // A failed snapshot is turned into a report, so the error appears where an export's own
        // outcome would.
        if (!snapshot.ok() && !snapshot.error().isCancelled())
            m_report = Presentation::failedReport(snapshot.error().message);
        finishExport();
        return;
    }
    // Progress comes from a worker; each report hops to the main thread and
    // counts only while this export is current and not cancelled.
    auto exportID = std::make_shared<QUuid>();
    QPointer<LibraryCollectionExportViewState> self(this);
    // The shared id is filled when runInBackground() returns, which may be after the worker has
    // started. It is read in the queued call, which the main thread reaches once this function has
    // ended.
    CollectionExportProgress progress = [self, exportID](int handled, int, const QString& name) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, exportID, handled, name] {
                if (self)
                    self->applyExportProgress(*exportID, handled, name);
            },
            Qt::QueuedConnection);
    };
    *exportID = runInBackground(
        this, m_exportSlot,
        [exportCollection = m_calls.exportCollection, snapshot = std::move(*snapshot), run, token = m_token,
            progress = std::move(progress)](std::stop_token) {
            LibraryCollectionExportReport report = exportCollection(snapshot, run.destination, run.options, progress);
            token.releaseLater(run.tokenID);
            return report;
        },
        [this](LibraryCollectionExportReport report) {
            // A cancelled export leaves no report, but finishExport() runs in both cases to end
            // the busy state.
            if (!m_exportStop.stop_requested())
                m_report = std::move(report);
            finishExport();
        });
    m_exportStop = m_exportSlot.stopToken();
}

void LibraryCollectionExportViewState::applyExportProgress(const QUuid& id, int handled, const QString& name)
{
    if (!m_exportSlot.isCurrent(id) || m_exportStop.stop_requested())
        return;
    m_completed = handled;
    m_currentName = name;
    Q_EMIT progressChanged();
}

QString LibraryCollectionExportViewState::progressLine() const
{
    return Presentation::progressLine(m_currentName);
}

void LibraryCollectionExportViewState::finishExport()
{
    m_exporting = false;
    m_currentName.clear();
    Q_EMIT changed();
}

// Asks the tasks to stop and leaves the rest to them: m_exporting stays true until the export's
// own path reaches finishExport().
void LibraryCollectionExportViewState::cancelRunningTasks()
{
    m_previewSlot.requestStop();
    m_exportSlot.requestStop();
}

// Unlike cancelRunningTasks(), drops the runs at once instead of waiting for them. The token stays
// with a task that is still ending, so a new start is refused until it has been given back.
void LibraryCollectionExportViewState::stopAllWork()
{
    m_previewSlot.cancel();
    m_exportSlot.cancel();
    m_exporting = false;
    m_currentName.clear();
    Q_EMIT changed();
}

} // namespace vesk

#include "moc_LibraryCollectionExportViewState.cpp"
