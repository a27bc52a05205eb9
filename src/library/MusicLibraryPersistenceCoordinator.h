#pragma once

#include "MusicLibrarySnapshot.h"

#include <core/VeskPersistenceCoordinator.h>

namespace vesk {

// The library's serial writer of snapshots.
using MusicLibraryPersistenceCoordinator = VeskPersistenceCoordinator<MusicLibrarySnapshot>;

} // namespace vesk
