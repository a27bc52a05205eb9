#pragma once

#include "radio/RadioDirectoryService.h"
#include "radio/RadioRemotePlaylistResolver.h"
#include "radio/RadioStreamDiagnosticsService.h"

namespace vesk {

// The network services the radio windows call: the directory search, the
// stream probe and the remote playlist resolver. They hold no state and
// may be called from several threads at once.
struct RadioWindowServices {
    RadioDirectoryService directory;
    RadioStreamDiagnosticsService diagnostics;
    RadioRemotePlaylistResolver resolver;

    // The one set every radio window of the process uses, made on first
    // use and never released: the services are stateless, so sharing them
    // is sharing nothing but their setup, and a task that outlives its
    // window still calls a living object.
    static RadioWindowServices& shared();
};

} // namespace vesk
