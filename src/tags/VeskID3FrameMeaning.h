#pragma once

#include "VeskID3Frame.h"

#include <QByteArray>
#include <QList>

namespace vesk {

// What a frame says, independent of how its texts are spelled: for text,
// comment and lyrics frames the decoded strings (whatever their encoding,
// byte-order marks and terminators), for other frames the body as it is.
// Two frames that compare equal this way carry the same values.
QByteArray comparableFramePayload(const VeskID3Frame& frame);

// The frames of an ID3v2.`majorVersion` tag as they read in ID3v2.4, each
// with its comparable payload, so that a tag saved in the newer version
// compares equal to the old one when nothing was lost:
// - ID3v2.3's year "TYER", with its date "TDAT" and time "TIME", is the
//   recording time "TDRC" ("1999-02-01T12:30"); "TORY" is "TDOR" and "IPLS"
//   is "TIPL"; the audio size "TSIZ", which v2.4 withdrew, says nothing;
// - a genre "TCON" is the set of its genre names, whether given by number
//   ("17", "(17)") or by name ("Rock").
// Frames that v2.4 has no form for (volume adjustment "RVAD", for one) stay
// as they are.
QList<VeskID3Frame> framesByMeaning(const QList<VeskID3Frame>& frames, int majorVersion);

} // namespace vesk
