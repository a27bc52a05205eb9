#pragma once

#include "state/intake/WaitingOpenList.h"

namespace vesk {

// What the queue's intake keeps between open requests: the opens waiting
// for the running scan and for the saved-state restore, and how many
// tracks the current open has added so far. Main thread only.
struct IntakeGate {
    WaitingOpenList afterScan;
    WaitingOpenList afterRestore;
    qsizetype openAppliedTrackCount = 0;
};

} // namespace vesk
