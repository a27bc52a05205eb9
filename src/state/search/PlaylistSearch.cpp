/*
 * Finds the tracks that satisfy a search query and returns their indexes along with the search
 * entries used. searchPlaylist obtains one list of entries for the tracks, cuts the candidates
 * into ranges and lets matchRange test each range through matches, on the thread pool when there
 * are several. The parts are then joined in range order. A stop request seen while matching or
 * just before the join gives no result instead of a partial one.
 */
#include "state/search/PlaylistSearch.h"

#include "core/VeskTaskContext.h"
#include "state/search/PlaylistSearchIndex.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>
#include <vector>

namespace vesk {

namespace {

// Shared out among the ranges in searchPlaylist: three ranges may reserve 4096 / 3 = 1365 places
// each. It limits only the room reserved, not the number of matches.
constexpr qsizetype kMaxReservedMatches = 4096;
// Candidates matched by one task when a long view is split across the pool.
constexpr qsizetype kCandidatesPerChunk = 8192;

// An empty list of terms holds for every haystack, so a field the query does not mention excludes
// nothing. The comparison is case-sensitive, so terms and haystacks must have been normalised
// alike beforehand.
bool containsAll(const QString& haystack, const QStringList& terms)
{
    return std::all_of(terms.cbegin(), terms.cend(), [&](const QString& term) { return haystack.contains(term); });
}

// An unset filter accepts both values.
bool filterHolds(const std::optional<bool>& filter, bool value)
{
    return !filter || *filter == value;
}

bool matches(const PlaylistSearchRequest& request, const QList<PlaylistTrackSearchEntry>& entries, qsizetype index)
{
    // Candidates come from the request and may not fit the entries; such an index is no match.
    if (index < 0 || index >= entries.size())
        return false;
    const PlaylistSearchQuery& query = request.query;
    const PlaylistTrackSearchEntry& entry = entries[index];
    // Availability is read from the track, not the entry, so both must carry the same ID at this
    // index. A filter of true keeps tracks that are not available, false those that are.
    if (query.missingFilter
        && (index >= request.tracks.size() || request.tracks[index].id != entry.trackID
            || *query.missingFilter != !request.tracks[index].isAvailable))
        return false;
    if (!filterHolds(query.favoriteFilter, request.favoriteTrackIDs.contains(entry.trackID))
        || !filterHolds(query.upNextFilter, request.upNextTrackIDs.contains(entry.trackID)))
        return false;
    const PlaylistTrackSearchIndex& texts = entry.searchIndex;
    return containsAll(texts.textHaystack, query.textTerms) && containsAll(texts.albumHaystack, query.albumTerms)
        && containsAll(texts.artistHaystack, query.artistTerms);
}

// The matching candidates of [begin, end), in candidate order; none when the
// task was cancelled.
std::optional<QList<qsizetype>> matchRange(const PlaylistSearchRequest& request,
    const QList<PlaylistTrackSearchEntry>& entries, qsizetype begin, qsizetype end, qsizetype reserve,
    const std::stop_token& stop)
{
    QList<qsizetype> found;
    found.reserve(std::min(end - begin, reserve));
    for (qsizetype c = begin; c < end; ++c) {
        if (stop.stop_requested())
            return std::nullopt;
        // Without a candidate list the position itself is the index, so the result holds indexes
        // into the entries either way.
        const qsizetype index = request.candidates ? (*request.candidates)[c] : c;
        if (matches(request, entries, index))
            found.append(index);
    }
    return found;
}

} // namespace

std::optional<PlaylistSearchResult> searchPlaylist(const PlaylistSearchRequest& request)
{
    std::optional<QList<PlaylistTrackSearchEntry>> entries
        = PlaylistSearchIndex::buildEntries(request.tracks, request.reusableEntries);
    if (!entries)
        return std::nullopt;

    // Fetched once in the calling task and passed on, so ranges matched on pool threads watch this
    // search's token.
    const std::stop_token stop = VeskTaskContext::currentStopToken();
    const qsizetype candidateCount = request.candidates ? request.candidates->size() : entries->size();
    // A long view is matched in chunks on the pool, each in candidate
    // order, and the chunks are joined in order: the result is the same as
    // one pass.
    std::vector<std::pair<qsizetype, qsizetype>> ranges;
    // For 20000 candidates the ranges are 0 to 8192, 8192 to 16384 and 16384 to 20000, each
    // without its end. No candidates give no ranges.
    for (qsizetype begin = 0; begin < candidateCount; begin += kCandidatesPerChunk)
        ranges.emplace_back(begin, std::min(begin + kCandidatesPerChunk, candidateCount));
    // Sized before matching starts: each call writes only its own slot and the vector never moves,
    // so the slots need no lock.
    std::vector<std::optional<QList<qsizetype>>> parts(ranges.size());
    std::atomic<bool> cancelled = false;
    // Room set aside in advance stays within kMaxReservedMatches in all.
    const qsizetype reservePerPart = kMaxReservedMatches / std::max<qsizetype>(1, qsizetype(ranges.size()));
    const auto matchPart = [&](const std::pair<qsizetype, qsizetype>& range) {
        // The slot number comes from the address of the range, so matchPart must receive the
        // element of ranges itself; a copy would give a meaningless index.
        const size_t part = size_t(&range - ranges.data());
        parts[part] = matchRange(request, *entries, range.first, range.second, reservePerPart, stop);
        if (!parts[part])
            cancelled = true;
    };
    // A single range stays on the calling thread. blockingMap returns only when all ranges are
    // done, which keeps the locals captured by reference alive long enough.
    if (ranges.size() <= 1)
        std::for_each(ranges.cbegin(), ranges.cend(), matchPart);
    else
        QtConcurrent::blockingMap(ranges, matchPart);
    // Past this check every part holds a list, which the dereferences below rely on.
    if (cancelled || stop.stop_requested())
        return std::nullopt;

    QList<qsizetype> found;
    qsizetype total = 0;
    for (const std::optional<QList<qsizetype>>& part : parts)
        total += part->size();
    found.reserve(total);
    for (const std::optional<QList<qsizetype>>& part : parts)
        found.append(*part);
    return PlaylistSearchResult{std::move(*entries), std::move(found)};
}

} // namespace vesk
