/*
 * Turns a queue into the row order of a grouped view, as indexes, leaving the tracks themselves
 * untouched. The artist and album views share one path: a text key per track, a collation key made
 * from it in parallel, then a stable sort on the calling thread. Duplicates are found by counting
 * normalized titles, and the recently added view is the queue reversed. An empty answer can mean a
 * cancelled task, no matching rows or a view that is not grouped here, so a caller must check for
 * cancellation before keeping it.
 */
#include "state/queue/TrackGrouping.h"

#include "core/VeskPaths.h"
#include "core/VeskTaskContext.h"
#include "core/VeskText.h"
#include "core/icu/IcuCollation.h"
#include "library/LibraryParallelRange.h"

#include <QHash>

#include <algorithm>
#include <functional>
#include <stop_token>
#include <vector>

namespace vesk {

namespace {

constexpr qsizetype kCancellationCheckInterval = 1024;
// Fewer tracks than this are not worth another thread.
constexpr qsizetype kMinimumTracksPerPart = 4096;

// For "/Music/Artist/Album/song.mp3" the folder is "/Music/Artist/Album" and its parent's last
// component is "Artist", so the key is "Artist " and the title.
QString artistKey(const Track& track)
{
    const QString folder = VeskPaths::parentFolderPath(VeskPaths::path(track.url));
    QString name = VeskPaths::lastPathComponent(VeskPaths::parentFolderPath(folder));
    if (name.isEmpty())
        name = VeskPaths::lastPathComponent(folder);
    return name + QLatin1Char(' ') + track.title;
}

QString albumKey(const Track& track)
{
    QString name = VeskPaths::lastPathComponent(VeskPaths::parentFolderPath(VeskPaths::path(track.url)));
    if (name.isEmpty())
        name = track.subtitle;
    return name + QLatin1Char(' ') + track.title;
}

QList<qsizetype> folderOrder(const QList<Track>& tracks, const std::function<QString(const Track&)>& keyOf)
{
    struct Keyed {
        qsizetype index;
        QByteArray key;
    };
    // Sized up front so that each part writes only its own elements, with no lock and no
    // reallocation.
    std::vector<Keyed> keyed(static_cast<size_t>(tracks.size()));
    // A collation key per track, made once on several cores, and then
    // compared bytewise: a queue of 250000 tracks sorts in a fraction of a
    // second, where comparing texts through the collator would not.
    const std::stop_token stop = VeskTaskContext::currentStopToken();
    LibraryParallelRange::forEachPart(tracks.size(), kMinimumTracksPerPart, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            // Counted from the part's own start, so each part looks at the token before its first
            // key.
            if ((i - begin) % kCancellationCheckInterval == 0 && stop.stop_requested())
                return;
            keyed[static_cast<size_t>(i)] = Keyed{i, IcuCollation::sortKey(keyOf(tracks[i]))};
        }
    });
    // A part that stopped early leaves elements with index 0 and no key; sorting them would repeat
    // track 0 in the answer.
    if (VeskTaskContext::isCancelled())
        return {};
    // The elements stand in queue order here, so stability alone keeps equal keys in that order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    if (VeskTaskContext::isCancelled())
        return {};

    QList<qsizetype> order;
    order.reserve(tracks.size());
    for (const Keyed& entry : keyed) {
        if (order.size() % kCancellationCheckInterval == 0 && VeskTaskContext::isCancelled())
            return {};
        order.append(entry.index);
    }
    return order;
}

// Counts first, then collects: the titles "Song", " song ", "Other" and "" give 0 and 1.
QList<qsizetype> duplicateTitleIndexes(const QList<Track>& tracks)
{
    QList<QString> keys;
    keys.reserve(tracks.size());
    QHash<QString, qsizetype> countByKey;
    for (const Track& track : tracks) {
        if (VeskTaskContext::isCancelled())
            return {};
        QString key = VeskText::trimmed(track.title).toLower();
        if (!key.isEmpty())
            ++countByKey[key];
        // Empty keys are kept too, so that keys[i] still belongs to tracks[i] in the second pass.
        keys.append(std::move(key));
    }
    // Walking the queue in order gives the indexes already ascending.
    QList<qsizetype> indexes;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (i % kCancellationCheckInterval == 0 && VeskTaskContext::isCancelled())
            return {};
        if (!keys[i].isEmpty() && countByKey.value(keys[i]) >= 2)
            indexes.append(i);
    }
    if (VeskTaskContext::isCancelled())
        return {};
    return indexes;
}

} // namespace

QList<qsizetype> artistFolderOrder(const QList<Track>& tracks)
{
    return folderOrder(tracks, artistKey);
}

QList<qsizetype> albumFolderOrder(const QList<Track>& tracks)
{
    return folderOrder(tracks, albumKey);
}

QList<qsizetype> groupTracks(const QList<Track>& tracks, PlaylistViewMode mode)
{
    if (VeskTaskContext::isCancelled())
        return {};
    switch (mode) {
    case PlaylistViewMode::artists: return artistFolderOrder(tracks);
    case PlaylistViewMode::albums: return albumFolderOrder(tracks);
    case PlaylistViewMode::recentlyAdded: {
        QList<qsizetype> indexes;
        indexes.reserve(tracks.size());
        // Three tracks give 2, 1, 0; for an empty queue the signed index starts at -1 and the loop
        // does not run.
        for (qsizetype i = tracks.size() - 1; i >= 0; --i)
            indexes.append(i);
        return indexes;
    }
    case PlaylistViewMode::duplicates: return duplicateTitleIndexes(tracks);
    case PlaylistViewMode::playlist:
    case PlaylistViewMode::favorites:
    case PlaylistViewMode::upNext: return {};
    }
    return {};
}

} // namespace vesk
