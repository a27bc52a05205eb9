#pragma once

#include "VeskID3Frame.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// What a frame says, independent of how its texts are spelled: for text,
// comment and lyrics frames the decoded strings (whatever their encoding,
// byte-order marks and terminators), for other frames the body as it is.
// Two frames that compare equal this way carry the same values.
QByteArray comparableFramePayload(const VeskID3Frame& frame);

// The frames of an ID3v2.3 tag in their ID3v2.4 forms, the ones TagLib also
// saves for a WAVE or AIFF file, so that a v2.3 frame kept in a v2.4 tag
// means there what it meant before:
// - the year "TYER", with its date "TDAT" (a day of that year, "DDMM") and
//   its time "TIME" ("HHMM") when they are whole and valid, is the recording
//   time "TDRC" ("1999-02-01T12:30", a new UTF-8 body); a year alone keeps
//   its body;
// - "TORY" is "TDOR" and "IPLS" is "TIPL", their bodies as they are;
// - a date or time that did not go into "TDRC" (one without its year, one
//   that is no valid day or time) and the audio size "TSIZ" have no v2.4
//   frame and go.
// Other frames that v2.4 has no form for (volume adjustment "RVAD",
// free-form recording dates "TRDA") stay as they are: kept unchanged they
// lose nothing, where TagLib drops them (and the container writer then
// refuses the write).
QList<VeskID3Frame> version4Frames(QList<VeskID3Frame> frames);

// The texts a tag reader takes for the file's date and comment: the first
// recording time "TDRC" that is not blank (an ID3v2.3 tag's year, date and
// time as one), and the first text that is not blank of a comment "COMM"
// without a description or of a comment kept as user text (see
// isUserTextComment). Absent when there is none.
std::optional<QString> id3DateText(const QList<VeskID3Frame>& frames, int majorVersion);
std::optional<QString> id3CommentText(const QList<VeskID3Frame>& frames);

// Whether `frame` is a user text "TXXX" described "comment" (in any case),
// where some programs keep the comment: tag readers read its text as the
// comment, as they read an undescribed "COMM".
bool isUserTextComment(const VeskID3Frame& frame);
// A user text frame's description; empty for any other frame.
QString userTextDescription(const VeskID3Frame& frame);

// The first text of a text frame, decoded; empty when it holds none.
QString frameText(const VeskID3Frame& frame);

// The frames of an ID3v2.`majorVersion` tag as they read in ID3v2.4 (v2.3
// ones through version4Frames), each with its comparable payload, so that a
// tag saved in the newer version compares equal to the old one when nothing
// was lost. A genre "TCON" is the set of its genre names, whether given by
// number ("17", "(17)") or by name ("Rock").
QList<VeskID3Frame> framesByMeaning(const QList<VeskID3Frame>& frames, int majorVersion);

} // namespace vesk
