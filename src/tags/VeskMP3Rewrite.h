#pragma once

#include "VeskSourceFile.h"
#include "VeskTagPayload.h"

#include "core/VeskResult.h"

#include <QString>

namespace vesk {

// Writes `payload` into the MP3 file at `path` as a new ID3v2.4.0 tag in
// front of the old audio start: frames of the fields the payload leaves are
// kept in their old order, byte for byte (an ID3v2.3 tag's frames in their
// v2.4 forms, see version4Frames), nothing after the old tag is changed, and
// the file is rewritten whole through a hidden sibling and committed
// crash-safely. A tag that cannot be rewritten without loss is refused before
// anything is written. A year and comment the file holds already, and a
// front cover that is the payload's artwork, stay as they are (see
// withoutUnchangedValues); a tag that would not change is not rewritten.
// `beforeReplacing` runs once the file is known to change, right before it
// is replaced; its failure is returned and leaves the file as it was.
VeskStatus rewriteMP3(
    const QString& path, const VeskTagPayload& payload, const VeskBeforeReplacing& beforeReplacing = {});

} // namespace vesk
