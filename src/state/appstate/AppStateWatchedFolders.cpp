// Watched folders: the list of folders, adding to it, and what a batch of
// the monitor's changes does to the queue.

#include "state/appstate/AppState.h"

#include "state/intake/OpenRequestURLs.h"
#include "state/intake/PathInsideFolders.h"
#include "state/queue/SortOrders.h"

#include "core/VeskPaths.h"

#include <QFileInfo>

namespace vesk {

namespace {

// True for http and https only; a local file, an empty scheme or another scheme such as ftp gives
// false. applyWatchedFolderChanges uses it to leave streams alone, since a change on disk says
// nothing about them.
bool isWebURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return !url.scheme().isEmpty() && !url.isLocalFile()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

void AppState::addWatchedFolder(const QList<QUrl>& urls)
{
    const QList<QUrl> unique = uniqueStandardizedFileURLs(urls, kMaxOpenURLs);
    if (unique.isEmpty())
        return;
    QStringList paths = m_watchedFolderPaths;
    QSet<QString> known(paths.cbegin(), paths.cend());
    QList<QUrl> added;
    for (const QUrl& url : unique) {
        // The limit counts the folders already watched. Once it is reached the remaining URLs are
        // dropped, and those accepted before it stay.
        if (paths.size() >= kMaxWatchedFolders)
            break;
        const QString path = VeskPaths::path(url);
        const QFileInfo info(path);
        if (!info.exists() || !info.isDir())
            continue;
        // A folder already in the list is neither listed twice nor opened again below.
        if (known.contains(path))
            continue;
        known.insert(path);
        paths.append(path);
        added.append(url);
    }
    SortOrders::sortFolderPaths(paths);
    setWatchedFolderPaths(paths);
    // The services get the stored member, not the local list, so they watch exactly what the state
    // holds.
    m_services->updateWatchedFolders(m_watchedFolderPaths);
    if (!added.isEmpty())
        openURLs(added, false, false);
}

void AppState::clearWatchedFolders()
{
    setWatchedFolderPaths({});
    m_services->updateWatchedFolders({});
}

// Sorts a batch into paths that vanished and paths that appeared. Vanished ones mark queue tracks
// as unavailable; appeared ones are opened into the queue afterwards.
void AppState::applyWatchedFolderChanges(const WatchedFolderPathChanges& changes)
{
    if (changes.isEmpty())
        return;
    QSet<QString> seen;
    QSet<QString> removedPaths;
    QSet<QString> removedFolders;
    QStringList toOpen;
    for (const WatchedFolderPathChange& change : changes) {
        const QUrl url = VeskPaths::standardizedFileURL(QUrl::fromLocalFile(change.path));
        const QString path = VeskPaths::path(url);
        if (!url.isLocalFile() || path.isEmpty())
            continue;
        // One change per path counts, the first in the batch.
        if (seen.contains(path))
            continue;
        seen.insert(path);
        if (change.exists) {
            toOpen.append(path);
        } else {
            removedPaths.insert(path);
            if (change.mayAffectDescendants)
                removedFolders.insert(path);
        }
    }

    bool marked = false;
    if (!removedPaths.isEmpty()) {
        // This local list keeps the loop and its references steady while replaceTrack changes the
        // queue.
        const QList<Track> tracks = m_queue.tracks();
        for (qsizetype index = 0; index < tracks.size(); ++index) {
            const Track& track = tracks[index];
            if (!track.isAvailable || isWebURL(track.url))
                continue;
            const QString path = VeskPaths::standardizedPath(track.url);
            // A track matches by its own path or by lying inside a vanished folder: with /music/a
            // reported gone and its descendants affected, /music/a/1.flac is marked too.
            if (removedPaths.contains(path) || pathIsInsideAnyFolder(path, removedFolders)) {
                // The track stays in its place and only loses its availability, so the indexes of
                // the other tracks do not shift during the loop.
                Track missing = track;
                missing.isAvailable = false;
                m_queue.replaceTrack(index, missing);
                marked = true;
            }
        }
    }
    // The notifications go out once for the whole batch, after the last replacement, and not at
    // all when no track matched.
    if (marked) {
        Q_EMIT tracksChanged();
        tracksDidChange(false, true);
        refreshUpcomingTrackPreparation();
        schedulePlaybackStateSave(false);
    }
    if (toOpen.isEmpty())
        return;
    // What appeared joins the queue as a file manager would list it, not in
    // the order the watcher happened to report it.
    SortOrders::sortFilePaths(toOpen);
    QList<QUrl> urls;
    urls.reserve(toOpen.size());
    for (const QString& path : std::as_const(toOpen))
        urls.append(QUrl::fromLocalFile(path));
    m_queueIntake->openURLs(urls, false, false, QueueIntake::OpenOrigin::watchedFolder);
}

} // namespace vesk
