// The row actions of the queue: moving an entry, showing its file in the
// file manager, copying its path and giving it a local display title.

#include "state/appstate/AppState.h"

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

// A move the queue refuses ends here without signals or a save. After a real one the shuffle queue
// and the upcoming track are worked out again, since both depend on the order.
void AppState::moveTracks(qsizetype source, qsizetype destination)
{
    const std::optional<qsizetype> currentBefore = m_queue.currentIndex();
    if (!m_queue.moveTrack(source, destination))
        return;
    Q_EMIT tracksChanged();
    // Moving another entry past the current one can shift its index although the same track goes
    // on playing.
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
    // The availability known to the queue may be out of date, so the disk is asked again; a folder
    // now standing at the path is refused as well.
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
    // The clipboard belongs to the GUI application; under a plain QCoreApplication the cast gives
    // null and the clipboard is not asked for.
    QClipboard* clipboard = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
        ? QGuiApplication::clipboard()
        : nullptr;
    if (!clipboard) {
        setErrorMessage(kCopyPathFailedMessage);
        return;
    }
    clipboard->clear();
    clipboard->setText(path);
    // Setting the text returns no result, so reading it back is the way to notice a failure.
    if (clipboard->text() != path)
        setErrorMessage(kCopyPathFailedMessage);
}

// Breaks and null characters become spaces before trimming, so those at the ends disappear too,
// and trimming comes before the cut, so outer blanks don't use up the limit. A carriage return and
// line feed between two words leave two spaces.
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
    // Copied, because the entry is replaced below while the old id is still needed for the library
    // lookup.
    const Track track = m_queue.tracks()[index];
    // A blank title falls back to the present one and so ends at the comparison below: clearing
    // the field changes nothing.
    const QString normalized = normalizedLocalTitle(title, track.title);
    if (normalized == track.title)
        return;
    const Track renamed = track.renamed(normalized);
    m_queue.replaceTrack(index, renamed);
    QStringList snapshot = m_queue.pathSnapshot();
    // The path snapshot can be shorter than the queue; an entry beyond its end has no path to
    // update.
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
    // The record is looked up under the id from before the renaming, and a track without a record
    // gets none here.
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

} // namespace vesk
