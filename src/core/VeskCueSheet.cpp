/*
 * Equality and hashing for parsed CUE data, kept in step so that equal tracks get equal hashes.
 * Texts match by canonical equivalence; numbers, URLs and index lists match by their own ==.
 */
#include "VeskCueSheet.h"

#include "VeskText.h"

namespace vesk {

// A title with é as one code point equals the same title spelled with e plus a combining accent.
bool operator==(const VeskCueTrack& a, const VeskCueTrack& b)
{
    return a.id == b.id && a.number == b.number
        && VeskText::canonicallyEqual(a.type, b.type)
        && VeskText::canonicallyEqual(a.title, b.title)
        && VeskText::canonicallyEqual(a.performer, b.performer)
        && VeskText::canonicallyEqual(a.songwriter, b.songwriter)
        && a.fileURL == b.fileURL && a.pregapFrames == b.pregapFrames
        && a.indexes == b.indexes;
}

bool operator==(const VeskCueSheet& a, const VeskCueSheet& b)
{
    return VeskText::canonicallyEqual(a.title, b.title)
        && VeskText::canonicallyEqual(a.performer, b.performer)
        && VeskText::canonicallyEqual(a.catalog, b.catalog)
        && a.sourceURL == b.sourceURL && a.tracks == b.tracks;
}

size_t qHash(const VeskCueIndex& index, size_t seed) noexcept
{
    return qHashMulti(seed, index.number, index.frames);
}

size_t qHash(const VeskCueTrack& track, size_t seed) noexcept
{
    // Texts are hashed in their canonical form, so that equal tracks hash
    // equally.
    seed = qHashMulti(seed, track.id, track.number,
        VeskText::canonicalForm(track.type), VeskText::canonicalForm(track.title),
        VeskText::canonicalForm(track.performer), VeskText::canonicalForm(track.songwriter),
        track.fileURL, track.pregapFrames, track.indexes.size());
    // Each index is hashed with the seed left by the one before, so the order of indexes counts,
    // as it does in ==.
    for (const VeskCueIndex& index : track.indexes)
        seed = qHash(index, seed);
    return seed;
}

} // namespace vesk
