#pragma once

#include "VeskID3Frame.h"

#include "core/VeskResult.h"

#include <QList>

namespace vesk {

// The frames of the ID3v2 chunk ("ID3 " or "id3 ") of the WAVE (RIFF,
// little-endian) or AIFF (FORM, big-endian) file open at `descriptor`; none
// when it has no such chunk. Chunk lengths are checked against the file
// before anything is read; a tag the ID3 reader refuses is refused here.
VeskResult<QList<VeskID3Frame>> readChunkID3Frames(int descriptor, qint64 size);

// What a frame says, independent of how its texts are spelled: for text,
// comment and lyrics frames the decoded strings (whatever their encoding,
// byte-order marks and terminators), for other frames the body as it is.
// Two frames that compare equal this way carry the same values.
QByteArray comparableFramePayload(const VeskID3Frame& frame);

} // namespace vesk
