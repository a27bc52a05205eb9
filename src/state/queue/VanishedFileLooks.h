#pragma once

#include "platform/VeskMountTables.h"

#include <QtGlobal>

namespace vesk {

// How the clean-up at a start looks at the files of the blank records only
// a watched folder noted (see
// TrackRelinking::forgetVanishedFilesOnlyAWatcherNoted): twice, the second
// look a while after the first, so that what was away only for a moment (an
// album a sync tool is writing again, a disk mounted a little late) is back
// by then; and in which tables a missing file's file system is looked for.
// Tests shorten the wait and give tables of their own.
struct VanishedFileLooks {
    // Long enough for a sync tool's run or a late mount to put a folder
    // back; short enough that a blank record gone for good does not linger
    // through the session.
    static constexpr qint64 kSecondLookDelayMs = 10'000;

    qint64 secondLookDelayMs = kSecondLookDelayMs;
    VeskMountTables::Sources mountTables;
};

} // namespace vesk
