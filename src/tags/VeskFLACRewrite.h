#pragma once

#include "VeskSourceFile.h"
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
// metadata is refused before anything is written. A year and comment the
// file holds already, and a front cover that is the payload's artwork, stay
// as they are (see withoutUnchangedValues); a file without a comment block
// gains one only when there are comments to write; metadata that would not
// change is not rewritten. `beforeReplacing` runs once the file is known to
// change, right before it is replaced; its failure is returned and leaves
// the file as it was.
VeskStatus rewriteFLAC(
    const QString& path, const VeskTagPayload& payload, const VeskBeforeReplacing& beforeReplacing = {});

} // namespace vesk
