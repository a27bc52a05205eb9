/*
 * Judges one song of an answer by title first, then by whichever folder hints the candidate has.
 */
#include "ArtworkSearchMatch.h"

#include "ArtworkSearchCandidate.h"
#include "ArtworkSearchResponse.h"
#include "ArtworkSearchText.h"

namespace vesk {

namespace {

constexpr double kMinTitleSimilarity = 0.45;
constexpr double kCloseSimilarity = 0.58;
constexpr double kStrongTitleSimilarity = 0.82;

} // namespace

bool artworkResultMatches(const ArtworkSearchCandidate& candidate, const ArtworkSearchResult& result)
{
    if (!result.trackName)
        return false;
    const qsizetype shared = QSet<QString>(candidate.titleTokens).intersect(artworkSearchTokens(*result.trackName)).size();
    if (shared == 0)
        return false;
    const double titleSimilarity = artworkTextSimilarity(*result.trackName, candidate.title);
    if (titleSimilarity < kMinTitleSimilarity)
        return false;
    if (candidate.artistHint) {
        if (artworkTextSimilarity(result.artistName.value_or(QString()), *candidate.artistHint) >= kCloseSimilarity)
            return true;
        // The artist folder disagrees, so the title must carry the match alone: for "hello world"
        // the song "hello" scores 0.88 by containment but shares one word of two and is refused.
        return titleSimilarity >= kStrongTitleSimilarity && (candidate.titleTokens.size() < 2 || shared >= 2);
    }
    if (titleSimilarity >= kCloseSimilarity)
        return true;
    if (candidate.albumHint
        && artworkTextSimilarity(result.collectionName.value_or(QString()), *candidate.albumHint) >= kCloseSimilarity)
        return true;
    // Reached with a title similarity from 0.45 to below 0.58, for instance two shared words out
    // of four, which gives 0.5.
    return shared >= 2;
}

} // namespace vesk
