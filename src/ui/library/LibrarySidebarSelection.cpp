/*
 * Hashes the kind plus only the payload that equality compares for that kind, so equal selections
 * always hash alike.
 */
#include "ui/library/LibrarySidebarSelection.h"

namespace vesk {

size_t qHash(const LibrarySidebarSelection& selection, size_t seed)
{
    using Kind = LibrarySidebarSelection::Kind;
    seed = qHashMulti(seed, int(selection.kind));
    switch (selection.kind) {
    case Kind::fileFolder: return qHashMulti(seed, selection.path);
    case Kind::folder:
    case Kind::playlist: return qHashMulti(seed, selection.id);
    default: return seed;
    }
}

} // namespace vesk
