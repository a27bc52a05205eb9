#pragma once

#include "VeskID3Frame.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace vesk {

// What a frame says, independent of how its texts are spelled: for text,
// comment and lyrics frames the decoded strings (whatever their encoding,
// byte-order marks and terminators), for other frames the body as it is.
// Two frames that compare equal this way carry the same values.
QByteArray comparableFramePayload(const VeskID3Frame& frame);

// The frames of an ID3v2.3 tag in their ID3v2.4 forms, the ones TagLib also
// saves for a WAVE or AIFF file, so that a v2.3 frame kept in a v2.4 tag
// means there what it meant before:
// - the year "TYER", with its date "TDAT" and time "TIME" when they are
//   whole, is the recording time "TDRC" ("1999-02-01T12:30", a new UTF-8
//   body); a year alone keeps its body;
// - "TORY" is "TDOR" and "IPLS" is "TIPL", their bodies as they are;
// - the audio size "TSIZ", which v2.4 withdrew, says nothing and goes.
// Frames that v2.4 has no form for (volume adjustment "RVAD", free-form
// recording dates "TRDA", a date without its year) stay as they are: kept
// unchanged they lose nothing, where TagLib drops them (and the container
// writer then refuses the write).
QList<VeskID3Frame> version4Frames(QList<VeskID3Frame> frames);

// The first text of a text frame, decoded; empty when it holds none.
QString frameText(const VeskID3Frame& frame);

// The frames of an ID3v2.`majorVersion` tag as they read in ID3v2.4 (v2.3
// ones through version4Frames), each with its comparable payload, so that a
// tag saved in the newer version compares equal to the old one when nothing
// was lost. A genre "TCON" is the set of its genre names, whether given by
// number ("17", "(17)") or by name ("Rock").
QList<VeskID3Frame> framesByMeaning(const QList<VeskID3Frame>& frames, int majorVersion);

} // namespace vesk
