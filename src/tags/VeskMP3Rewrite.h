#pragma once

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
// anything is written.
VeskStatus rewriteMP3(const QString& path, const VeskTagPayload& payload);

} // namespace vesk
