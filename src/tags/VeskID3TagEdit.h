#pragma once

#include "VeskID3Frame.h"
#include "VeskTagPayload.h"

#include <QList>

#include <array>

namespace vesk {

// How a tag write changes the frames of an ID3v2 tag, the same for an MP3
// file's tag and the ID3 chunk of a WAVE or AIFF file.

using VeskID3TextValues = std::array<VeskID3TextValue, 11>;

// The text frames a write of `payload` sets into the tag `frames`, each with
// its value (see id3TextValues): the halves of the track and disc numbers
// the payload leaves come from the tag's first "TRCK" and "TPOS".
VeskID3TextValues id3TextValuesOver(const VeskTagPayload& payload, const QList<VeskID3Frame>& frames);

// The forms a tag keeps its comment in: undescribed "COMM" frames, and a
// user text described "comment" (see isUserTextComment). A write puts the
// comment into the forms the tag has, and into a "COMM" when it has none.
struct VeskID3CommentForms {
    bool comment = true;
    // The user text's description as the tag spells it.
    std::optional<QString> userTextDescription;
};
VeskID3CommentForms id3CommentForms(const QList<VeskID3Frame>& frames);
// The frames a write of the comment `text` makes in `forms`; none for a
// blank text.
QList<VeskID3Frame> id3CommentFrames(const VeskID3CommentForms& forms, const std::optional<QString>& text);
// The frames of `frames` that hold the comment, in either form.
QList<VeskID3Frame> id3CommentFramesOf(const QList<VeskID3Frame>& frames);

// Whether the write replaces `frame`: only frames of the fields it sets
// (with their aliases), so that every other value stays as the file has it.
// Described comments and lyrics (a player's gapless data, for one) belong to
// other programs and stay; a user text described "comment" is the comment.
bool isReplacedByWrite(const VeskID3Frame& frame, const VeskTagPayload& payload, const VeskID3TextValues& texts);

// The frames of the ID3v2.`version` tag `frames` after the write: the ones
// it does not replace in their order (in their v2.4 forms when `version` is
// 3, see version4Frames), then the new ones. A picture that holds the
// payload's artwork already as its front cover stays where it is,
// description and all.
QList<VeskID3Frame> id3FramesAfterWrite(
    const QList<VeskID3Frame>& frames, int version, const VeskTagPayload& payload, const VeskID3TextValues& texts);

// The frames of an ID3v2.`version` tag by meaning (see framesByMeaning), in
// a fixed order.
QList<VeskID3Frame> id3FramesSortedByMeaning(const QList<VeskID3Frame>& frames, int version);

// Whether the write leaves the tag saying what it says: the frames after it
// and before it are the same by meaning, whatever their order (see
// framesByMeaning).
bool id3WriteChangesNothing(const QList<VeskID3Frame>& frames, int version, const VeskTagPayload& payload);

} // namespace vesk
