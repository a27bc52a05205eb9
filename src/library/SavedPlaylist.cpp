/*
 * Hashes a playlist over all the fields that its equality compares, and separately tells whether
 * two playlists would select the same records.
 */
#include "SavedPlaylist.h"

namespace vesk {

size_t qHash(const SavedPlaylist& p, size_t seed)
{
    // Hashing has_value() beside the fallback keeps an absent folder apart from a null id; the
    // other optionals below do likewise.
    seed = qHashMulti(seed, p.id, p.name, p.folderID.has_value(), p.folderID.value_or(QUuid()),
        static_cast<int>(p.kind));
    seed = qHashRange(p.trackIDs.cbegin(), p.trackIDs.cend(), seed);
    seed = qHashRange(p.rules.cbegin(), p.rules.cend(), seed);
    seed = qHashMulti(seed, p.matchesAllRules, p.smartSortField.has_value(),
        static_cast<int>(p.smartSortField.value_or(SmartPlaylistSortField::title)),
        p.smartSortAscending.has_value(), p.smartSortAscending.value_or(false),
        p.smartLimit.has_value(), p.smartLimit.value_or(0));
    return qHashMulti(seed, p.createdAt, p.modifiedAt);
}

bool picksSameRecords(const SavedPlaylist& a, const SavedPlaylist& b)
{
    if (a.kind != b.kind)
        return false;
    // Equal lists that share their data compare at once.
    if (a.kind == SavedPlaylistKind::manual)
        return a.trackIDs == b.trackIDs;
    // Reached only by two smart playlists, so their stored trackIDs are ignored, just as rules are
    // for manual ones.
    return a.rules == b.rules && a.matchesAllRules == b.matchesAllRules && a.smartSortField == b.smartSortField
        && a.smartSortAscending == b.smartSortAscending && a.smartLimit == b.smartLimit;
}

} // namespace vesk
