#pragma once

#include "MusicLibrarySnapshot.h"

#include <core/VeskCoalescingWriter.h>

namespace vesk {

// The library's serial writer of snapshots.
using MusicLibraryPersistenceCoordinator = VeskCoalescingWriter<MusicLibrarySnapshot>;

} // namespace vesk
