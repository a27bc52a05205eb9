// The row actions of the queue: moving an entry, showing its file in the
// file manager, copying its path and giving it a local display title; and
// the entries of copies the organizer's undo removed.

#include "state/appstate/AppState.h"

#include "library/LibraryNormalization.h"
#include "library/MusicLibraryStore.h"
#include "platform/dbus/VeskFileManager.h"

#include "core/VeskPaths.h"
#include "core/VeskText.h"
#include "playback/PlayerEngine.h"

#include <QClipboard>
#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>

namespace vesk {

namespace {
constexpr qsizetype kMaxLocalTitleCharacters = 512;
} // namespace

void AppState::moveTracks(qsizetype source, qsizetype destination)
{
    const std::optional<qsizetype> currentBefore = m_queue.currentIndex();
    if (!m_queue.moveTrack(source, destination))
        return;
    Q_EMIT tracksChanged();
    if (m_queue.currentIndex() != currentBefore)
        Q_EMIT currentIndexChanged();
    resetShuffleQueue();
    refreshUpcomingTrackPreparation();
    m_transport->tracksDidChange(true, false);
    schedulePlaybackStateSave();
}

void AppState::revealInFileManager(qsizetype index)
{
    if (!m_queue.isAvailable(index))
        return;
    const QString path = VeskPaths::standardizedPath(m_queue.tracks()[index].url);
    const QFileInfo info(path);
    if (!info.exists() || info.isDir()) {
        setErrorMessage(QueueTransport::kTrackUnavailableMessage);
        return;
    }
    // Without a file manager on the bus there is nothing to show it in.
    (void)VeskFileManager().showItem(path);
}

void AppState::copyTrackPath(qsizetype index)
{
    if (!m_queue.isValidIndex(index))
        return;
    const QString path = VeskPaths::path(m_queue.tracks()[index].url);
    QClipboard* clipboard = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
        ? QGuiApplication::clipboard()
        : nullptr;
    if (!clipboard) {
        setErrorMessage(kCopyPathFailedMessage);
        return;
    }
    clipboard->clear();
    clipboard->setText(path);
    if (clipboard->text() != path)
        setErrorMessage(kCopyPathFailedMessage);
}

QString AppState::normalizedLocalTitle(const QString& title, const QString& fallback)
{
    QString text = title;
    text.replace(QChar(u'\r'), QChar(u' '));
    text.replace(QChar(u'\n'), QChar(u' '));
    text.replace(QChar(u'\0'), QChar(u' '));
    text = VeskText::trimmed(text);
    text = VeskText::prefixGraphemes(text, kMaxLocalTitleCharacters);
    return text.isEmpty() ? fallback : text;
}

void AppState::applyLocalTitle(const QString& title, qsizetype index)
{
    if (!m_queue.isValidIndex(index))
        return;
    const Track track = m_queue.tracks()[index];
    const QString normalized = normalizedLocalTitle(title, track.title);
    if (normalized == track.title)
        return;
    const Track renamed = track.renamed(normalized);
    m_queue.replaceTrack(index, renamed);
    QStringList snapshot = m_queue.pathSnapshot();
    if (index < snapshot.size()) {
        snapshot[index] = renamed.id;
        m_queue.setPathSnapshot(snapshot);
    }
    Q_EMIT tracksChanged();

    // Only a whole file's title is remembered by path; a CUE segment's id
    // carries its position as well.
    if (renamed.url.isLocalFile() && renamed.id == VeskPaths::path(renamed.url)) {
        m_editedTitles.enqueue({TrackMetadata{renamed.id, normalized, renamed.subtitle,
            renamed.artworkSearchTerm, QDateTime::currentDateTimeUtc()}});
    }
    if (std::optional<LibraryTrackRecord> record = m_library.record(track.id)) {
        record->title = normalized;
        m_library.updateRecords({*record});
    }
    if (m_queue.currentIndex() == index) {
        m_player.updateCurrentTrack(renamed);
        refreshCurrentArtwork(renamed);
    }
    m_transport->tracksDidChange(true, false);
    schedulePlaybackStateSave();
}

void AppState::forgetRemovedCopies(const QStringList& paths)
{
    QSet<QString> removedPaths;
    for (const QString& path : paths)
        removedPaths.insert(VeskText::canonicalForm(path));
    if (removedPaths.isEmpty())
        return;
    const QSet<QString> inPlaylists = m_library.manualPlaylistMemberKeys();
    // The entry that plays or is paused, in the queue and in each queue a
    // session holds aside (which comes back to it), stays.
    const QList<PreviewQueueSnapshot*> setAside = m_sessions->setAsideQueues();
    const std::optional<Track> current = m_queue.currentTrack();
    const QString currentKey = current ? LibraryNormalization::canonicalID(current->id) : QString();
    QSet<QString> currentKeys;
    if (current)
        currentKeys.insert(currentKey);
    for (const PreviewQueueSnapshot* queue : setAside) {
        if (queue->currentIndex && *queue->currentIndex >= 0 && *queue->currentIndex < queue->tracks.size())
            currentKeys.insert(LibraryNormalization::canonicalID(queue->tracks[*queue->currentIndex].id));
    }
    const auto touched = [&](const LibraryTrackRecord& record) {
        const QString key = LibraryNormalization::canonicalID(record.id);
        if (record.isFavorite || favoriteTrackIDs().contains(record.id) || isPendingUpNext(record.id)
            || inPlaylists.contains(key) || currentKeys.contains(key))
            return true;
        return !record.holdsOnlyWhatNotingGave();
    };
    QSet<QString> forgotten;
    QSet<QString> kept;
    for (const LibraryTrackRecord& record : m_library.tracks()) {
        if (!removedPaths.contains(VeskText::canonicalForm(record.path)))
            continue;
        if (touched(record))
            kept.insert(LibraryNormalization::canonicalID(record.id));
        else
            forgotten.insert(record.id);
    }
    const auto isRemovedCopy = [&](const Track& track) {
        return track.url.isLocalFile() && removedPaths.contains(VeskText::canonicalForm(VeskPaths::path(track.url)));
    };
    const auto missing = [](const Track& track) {
        if (!track.isAvailable || QFileInfo::exists(VeskPaths::path(track.url)))
            return std::optional<Track>();
        Track marked = track;
        marked.isAvailable = false;
        return std::optional<Track>(marked);
    };

    // The entries of kept records stay, marked missing whether or not the
    // watched folders have told of the files' going yet; the others go.
    QSet<qsizetype> removals;
    bool marked = false;
    for (qsizetype index = 0; index < m_queue.count(); ++index) {
        const Track track = m_queue.tracks()[index];
        if (!isRemovedCopy(track))
            continue;
        const QString key = LibraryNormalization::canonicalID(track.id);
        if (!kept.contains(key) && key != currentKey) {
            removals.insert(index);
        } else if (const std::optional<Track> gone = missing(track)) {
            m_queue.replaceTrack(index, *gone);
            marked = true;
        }
    }
    // The same in the queues a session holds aside, which come back as the
    // undo left the files.
    for (PreviewQueueSnapshot* queue : setAside) {
        QList<Track> tracks;
        QStringList ids;
        std::optional<qsizetype> heldCurrent;
        for (qsizetype index = 0; index < queue->tracks.size(); ++index) {
            Track track = queue->tracks[index];
            const bool isCurrent = queue->currentIndex == index;
            if (isRemovedCopy(track)) {
                if (!kept.contains(LibraryNormalization::canonicalID(track.id)) && !isCurrent)
                    continue;
                if (const std::optional<Track> gone = missing(track))
                    track = *gone;
            }
            if (isCurrent)
                heldCurrent = tracks.size();
            ids.append(index < queue->trackPaths.size() ? queue->trackPaths[index] : track.id);
            tracks.append(std::move(track));
        }
        queue->tracks = std::move(tracks);
        queue->trackPaths = std::move(ids);
        queue->currentIndex = heldCurrent;
    }
    if (marked) {
        Q_EMIT tracksChanged();
        m_transport->tracksDidChange(false, true);
        refreshUpcomingTrackPreparation();
        schedulePlaybackStateSave();
    }
    if (!removals.isEmpty())
        removeTracks(removals);
    if (!forgotten.isEmpty())
        m_library.removeRecords(forgotten);
}

} // namespace vesk
