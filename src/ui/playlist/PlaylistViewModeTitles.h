#pragma once

#include "state/queue/QueueModes.h"

#include <QString>

namespace vesk {

// The title of a view mode in the playlist panel's menu.
QString playlistViewModeTitle(PlaylistViewMode mode);

} // namespace vesk
