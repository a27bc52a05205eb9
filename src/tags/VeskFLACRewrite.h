#pragma once

#include "VeskTagPayload.h"

#include "core/VeskResult.h"

#include <QString>

namespace vesk {

// Writes `payload` into the FLAC file at `path`: the Vorbis comment block is
// replaced in its place by one that keeps every unmanaged comment, pictures
// are replaced only when the payload carries artwork, every other block
// (padding, seek table, cue sheet, application) stays as it was, and the
// audio frames after the metadata are copied unchanged. The file is rewritten
// whole through a hidden sibling and committed crash-safely; damaged
// metadata is refused before anything is written.
VeskStatus rewriteFLAC(const QString& path, const VeskTagPayload& payload);

} // namespace vesk
