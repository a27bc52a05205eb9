#pragma once

#include <QString>

namespace vesk {

// A hold that a mover of files (the library organizer, its undo) keeps on
// the watched folders while it works: the watcher's batches wait until every
// hold is let go (the last owner's destruction lets go).
//
// The mover writes down each rename it makes in its own journal and has the
// records follow it itself. It tells the hold of that rename before making
// it, with the paths as it names them: the watcher then knows its report of
// that very rename as the mover's, and neither writes it down nor follows it
// again. A rename the mover did not tell of (a user's, or the mover's own
// under paths spelled otherwise) is written down and followed as any other.
//
// `renaming` may be called on any thread while the hold is kept; it does not
// block on the main thread.
class VeskMoveHold {
public:
    virtual ~VeskMoveHold() = default;
    virtual void renaming(const QString& from, const QString& to) = 0;
};

} // namespace vesk
