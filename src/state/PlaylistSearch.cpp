/*
 * Filters a queue snapshot by a query: search entries are built or reused first, then each
 * candidate index must pass the missing, favourite, up-next and text tests. The entries are
 * returned along with the matches, so the caller can keep them for a later search. An empty
 * optional means the search was cancelled, while no matches gives a result with an empty list.
 */
#include "state/PlaylistSearch.h"

#include "core/VeskTaskContext.h"
#include "state/PlaylistSearchIndex.h"

#include <algorithm>

namespace vesk {

namespace {

// Limits only the memory reserved up front; the match list can still grow past it.
constexpr qsizetype kMaxReservedMatches = 4096;

// With no terms this is true, so an empty part of the query excludes nothing.
bool containsAll(const QString& haystack, const QStringList& terms)
{
    return std::all_of(terms.cbegin(), terms.cend(), [&](const QString& term) { return haystack.contains(term); });
}

bool filterHolds(const std::optional<bool>& filter, bool value)
{
    return !filter || *filter == value;
}

} // namespace

std::optional<PlaylistSearchResult> searchPlaylist(const PlaylistSearchRequest& request)
{
    std::optional<QList<PlaylistTrackSearchEntry>> entries
        = PlaylistSearchIndex::buildEntries(request.tracks, request.reusableEntries);
    if (!entries)
        return std::nullopt;

    const PlaylistSearchQuery& query = request.query;
    // With candidates only those indices are tested, and the matches keep the candidates' order.
    const qsizetype candidateCount = request.candidates ? request.candidates->size() : entries->size();
    QList<qsizetype> matches;
    matches.reserve(std::min(candidateCount, kMaxReservedMatches));
    for (qsizetype c = 0; c < candidateCount; ++c) {
        if (VeskTaskContext::isCancelled())
            return std::nullopt;
        const qsizetype index = request.candidates ? (*request.candidates)[c] : c;
        // A candidate index outside the entries is skipped instead of read.
        if (index < 0 || index >= entries->size())
            continue;
        const PlaylistTrackSearchEntry& entry = (*entries)[index];
        // The filter asks for missing tracks, hence the negated isAvailable: true keeps only
        // unavailable ones. The ID must agree so that availability is read from the track the
        // entry describes.
        if (query.missingFilter
            && (index >= request.tracks.size() || request.tracks[index].id != entry.trackID
                || *query.missingFilter != !request.tracks[index].isAvailable))
            continue;
        if (!filterHolds(query.favoriteFilter, request.favoriteTrackIDs.contains(entry.trackID))
            || !filterHolds(query.upNextFilter, request.upNextTrackIDs.contains(entry.trackID)))
            continue;
        const PlaylistTrackSearchIndex& texts = entry.searchIndex;
        if (containsAll(texts.textHaystack, query.textTerms) && containsAll(texts.albumHaystack, query.albumTerms)
            && containsAll(texts.artistHaystack, query.artistTerms))
            matches.append(index);
    }
    if (VeskTaskContext::isCancelled())
        return std::nullopt;
    return PlaylistSearchResult{std::move(*entries), std::move(matches)};
}

} // namespace vesk
