#pragma once

namespace vesk {

struct ArtworkSearchCandidate;
struct ArtworkSearchResult;

// Whether a song of the search answer is the track the candidate describes:
// it must share a title word and be alike enough in title, and then either
// agree with the artist folder or, without one, be close in title, agree
// with the album folder or share two title words.
bool artworkResultMatches(const ArtworkSearchCandidate& candidate, const ArtworkSearchResult& result);

} // namespace vesk
