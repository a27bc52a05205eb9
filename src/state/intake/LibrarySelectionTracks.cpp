/*
 * Turns library records into queue input in two steps. checked() settles whether a selection goes
 * on as plain file URLs or as records, and tracks() builds queue tracks from records, plain and
 * virtual ones alike. The end of a virtual record depends on where its start came from, so
 * tracks() first gathers and sorts the starts found for the same path, then passes them through
 * virtualTrack() to segmentEnd(). The loops over records poll for cancellation and give up partial
 * results.
 */
#include "state/intake/LibrarySelectionTracks.h"

#include "state/intake/OpenRequestURLs.h"

#include "core/TrackTitleText.h"
#include "core/VeskPaths.h"
#include "core/VeskTaskContext.h"
#include "core/VeskText.h"
#include "library/LibraryNormalization.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace vesk::LibrarySelectionTracks {

namespace {

constexpr qsizetype kAvailabilityCheckInterval = 64;
constexpr qsizetype kStartCollectionCheckInterval = 256;
constexpr qsizetype kTrackBuildCheckInterval = 128;

// True at index 0 as well, so a task cancelled beforehand stops before its first record; with an
// interval of 64 the next polls come at 64 and 128.
bool cancelledAt(qsizetype index, qsizetype interval)
{
    return index % interval == 0 && VeskTaskContext::isCancelled();
}

std::optional<double> storedStart(const LibraryTrackRecord& record)
{
    // A negative, infinite or NaN start counts as absent, which lets segmentStart() fall back to
    // the id; 0 is a valid start.
    if (record.virtualSegmentStart && std::isfinite(*record.virtualSegmentStart) && *record.virtualSegmentStart >= 0)
        return record.virtualSegmentStart;
    return std::nullopt;
}

std::optional<double> idStart(const LibraryTrackRecord& record)
{
    return LibraryNormalization::cueSegmentStart(record.id, record.path);
}

// The record's file, when something that is not a folder is there.
std::optional<QUrl> existingFileURL(const LibraryTrackRecord& record)
{
    if (!VeskPaths::isSafeLocalPath(record.path))
        return std::nullopt;
    const QUrl url = VeskPaths::standardizedFileURL(QUrl::fromLocalFile(record.path));
    // QFileInfo follows links, so a link to a folder and a link whose target is gone are both
    // refused.
    const QFileInfo info(VeskPaths::path(url));
    if (!info.exists() || info.isDir())
        return std::nullopt;
    return url;
}

QString nonEmptyTrimmed(const LibraryOptionalText& text)
{
    return text ? VeskText::trimmed(*text) : QString();
}

Track virtualTrack(const LibraryTrackRecord& record, const QUrl& url, double start,
    const QHash<QString, QList<double>>& startsByPath)
{
    Track track;
    track.id = VeskText::prefixGraphemes(record.id, kMaxVirtualIDCharacters);
    track.url = url;
    track.title = VeskText::prefixGraphemes(record.title, Track::kMaxTitleCharacters);
    QString subtitle = nonEmptyTrimmed(record.virtualSubtitle);
    if (subtitle.isEmpty())
        subtitle = VeskText::trimmed(record.artist);
    const bool namedSubtitle = !subtitle.isEmpty();
    if (!namedSubtitle)
        subtitle = VeskPaths::parentFolderPath(VeskPaths::path(url));
    track.subtitle = VeskText::prefixGraphemes(subtitle, Track::kMaxTitleCharacters);
    QString searchTerm = nonEmptyTrimmed(record.virtualArtworkSearchTerm);
    // With subtitle "Trio" and title "Dawn" the term becomes "Trio Dawn"; both go in uncut, and
    // the length bound is applied to the joined text.
    if (searchTerm.isEmpty())
        searchTerm = namedSubtitle ? subtitle + QLatin1Char(' ') + record.title
                                   : TrackTitleText::artworkSearchTerm(track.title);
    track.artworkSearchTerm = VeskText::prefixGraphemes(searchTerm, kMaxVirtualIDCharacters);
    track.isAvailable = true;
    track.segmentStart = std::isfinite(start) ? std::max(start, 0.0) : 0.0;
    // The clamped start is passed on, so the end is measured against the value the track carries.
    // An end that does not lie after it leaves segmentEnd unset.
    const std::optional<double> end = segmentEnd(record, startsByPath, *track.segmentStart);
    if (end && std::isfinite(*end) && *end > *track.segmentStart)
        track.segmentEnd = end;
    return track;
}

} // namespace

std::optional<double> segmentStart(const LibraryTrackRecord& record)
{
    if (const std::optional<double> stored = storedStart(record))
        return stored;
    return idStart(record);
}

bool isVirtualRecord(const LibraryTrackRecord& record)
{
    return segmentStart(record).has_value();
}

bool needsNeighbourStarts(const QList<LibraryTrackRecord>& records)
{
    // The same test picks neighbourPaths in tracks(). The two must agree: a caller that passes no
    // library records because of a false answer here would otherwise get segments without an end.
    return std::any_of(records.begin(), records.end(),
        [](const LibraryTrackRecord& record) { return !storedStart(record) && idStart(record); });
}

Selection checked(const LibraryTrackRecordView& selected)
{
    const qsizetype count = std::min(selected.size(), kMaxSelectedRecords);
    Selection selection;
    // Only records within the bound decide, so a segment beyond the first kMaxSelectedRecords does
    // not change the outcome.
    selection.hasSegments = std::any_of(selected.begin(), selected.begin() + count, isVirtualRecord);
    if (selection.hasSegments) {
        // Plain records of a mixed selection are kept too, and no file is looked at yet; tracks()
        // does that for each record.
        selection.records = QList<LibraryTrackRecord>(selected.begin(), selected.begin() + count);
        return selection;
    }
    QList<QUrl> urls;
    urls.reserve(count);
    for (qsizetype index = 0; index < count; ++index) {
        if (cancelledAt(index, kAvailabilityCheckInterval))
            return {};
        if (const std::optional<QUrl> url = existingFileURL(selected[index]))
            urls.append(*url);
    }
    // Catches a cancellation after the last poll: with 100 records the loop polls at 0 and 64
    // only, and a cancelled task must not hand on its list.
    if (VeskTaskContext::isCancelled())
        return {};
    selection.urls = uniqueStandardizedFileURLs(urls, urls.size());
    return selection;
}

std::optional<double> segmentEnd(const LibraryTrackRecord& record,
    const QHash<QString, QList<double>>& startsByPath, double start)
{
    // The mere presence of a stored start picks this branch, and then only the stored end counts,
    // never a neighbour's start.
    if (record.virtualSegmentStart) {
        if (!segmentStart(record))
            return std::nullopt;
        if (record.virtualSegmentEnd && std::isfinite(*record.virtualSegmentEnd) && *record.virtualSegmentEnd > start)
            return record.virtualSegmentEnd;
        return std::nullopt;
    }
    const auto starts = startsByPath.constFind(record.path);
    if (starts == startsByPath.constEnd())
        return std::nullopt;
    // Strictly larger, so duplicates of the start are passed over: with starts 0, 180, 180, 400 a
    // segment at 180 ends at 400, and the one at 400 has no end.
    const auto next = std::upper_bound(starts->begin(), starts->end(), start);
    if (next == starts->end())
        return std::nullopt;
    return *next;
}

QList<Track> tracks(const QList<LibraryTrackRecord>& selected, const LibraryRecordList& allRecords)
{
    // Only files with a start taken from an id need neighbours; when there are none, the walk over
    // the whole library is left out.
    QSet<QString> neighbourPaths;
    for (qsizetype index = 0; index < selected.size(); ++index) {
        if (cancelledAt(index, kStartCollectionCheckInterval))
            return {};
        if (!storedStart(selected[index]) && idStart(selected[index]))
            neighbourPaths.insert(selected[index].path);
    }
    QHash<QString, QList<double>> startsByPath;
    if (!neighbourPaths.isEmpty()) {
        for (qsizetype index = 0; index < allRecords.size(); ++index) {
            if (cancelledAt(index, kStartCollectionCheckInterval))
                return {};
            const LibraryTrackRecord& record = allRecords[index];
            if (!neighbourPaths.contains(record.path))
                continue;
            // Neighbours count whether their start is stored or comes from the id, since either
            // one bounds the segment before it.
            if (const std::optional<double> start = segmentStart(record))
                startsByPath[record.path].append(*start);
        }
        // The binary search in segmentEnd() needs ascending lists, and the records may come in any
        // order.
        for (QList<double>& starts : startsByPath)
            std::sort(starts.begin(), starts.end());
    }

    QList<Track> built;
    QSet<QString> taken;
    for (qsizetype index = 0; index < selected.size(); ++index) {
        if (cancelledAt(index, kTrackBuildCheckInterval))
            return {};
        const LibraryTrackRecord& record = selected[index];
        const std::optional<QUrl> url = existingFileURL(record);
        // An id is taken only once its file was found, so a record with a missing file does not
        // block a later one with the same id.
        if (!url || taken.contains(record.id))
            continue;
        taken.insert(record.id);
        if (const std::optional<double> start = segmentStart(record)) {
            built.append(virtualTrack(record, *url, *start, startsByPath));
            continue;
        }
        Track track = Track::fromURL(*url, std::nullopt, true);
        if (record.title != track.title)
            track = track.renamed(record.title);
        built.append(track);
    }
    return built;
}

} // namespace vesk::LibrarySelectionTracks
