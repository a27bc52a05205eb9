#pragma once

#include "radio/RadioDirectoryService.h"
#include "radio/RadioRemotePlaylistResolver.h"
#include "radio/RadioStreamDiagnosticsService.h"

namespace vesk {

// The network services the radio windows call: the directory search, the
// stream probe and the remote playlist resolver. They hold no state and
// may be called from several threads at once. The app model makes the one
// set every radio window it opens is handed; it outlives the windows but
// not a task still running at quit, so a task works on a copy (each is a
// few plain values).
struct RadioWindowServices {
    RadioDirectoryService directory;
    RadioStreamDiagnosticsService diagnostics;
    RadioRemotePlaylistResolver resolver;
};

} // namespace vesk
