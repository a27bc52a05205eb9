/*
 * Works out which frames an ID3 tag holds after a payload is written, and whether that differs
 * from what it holds now. Old frames the payload does not replace are kept, brought to v2.4 form,
 * and followed by new frames for text, comment, lyrics and artwork. id3WriteChangesNothing runs
 * this same path and compares both lists by meaning, so its answer follows the rules of the write
 * itself.
 */
#include "VeskID3TagEdit.h"

#include "VeskID3FrameMeaning.h"
#include "VeskID3v2Tag.h"

#include <algorithm>

namespace vesk {

namespace {

// The old picture frame that holds the payload's artwork already as its
// front cover; -1 when there is none, or when the payload has no artwork.
qsizetype framePicturingArtwork(const QList<VeskID3Frame>& frames, const VeskTagPayload& payload)
{
    if (!payload.artworkData || payload.artworkData->isEmpty())
        return -1;
    // Only the first match is kept; further copies of the same cover are replaced like any other
    // picture.
    for (qsizetype index = 0; index < frames.size(); ++index)
        if (frames.at(index).id == "APIC" && VeskID3v2::isFrontCoverOf(frames.at(index).payload, *payload.artworkData))
            return index;
    return -1;
}

QList<VeskID3Frame> newFrames(const VeskTagPayload& payload, const VeskID3TextValues& texts, bool artworkKept,
    const VeskID3CommentForms& commentForms)
{
    QList<VeskID3Frame> frames;
    if (payload.textTags) {
        // A value for which makeTextFrame returns nothing adds no frame, so a field can be cleared
        // by replacing its old frame with none.
        for (const auto& [id, value] : texts)
            if (auto frame = VeskID3v2::makeTextFrame(QByteArray(id), value))
                frames.append(*frame);
        frames += id3CommentFrames(commentForms, payload.comment);
        if (auto lyrics = writtenText(payload.lyrics))
            frames.append(VeskID3v2::makeLyricsFrame(*lyrics));
    }
    // Artwork that is present but empty adds nothing, while isReplacedByWrite still drops the old
    // pictures.
    if (payload.artworkData && !payload.artworkData->isEmpty() && !artworkKept)
        frames.append(VeskID3v2::makePictureFrame(*payload.artworkData));
    return frames;
}

} // namespace

VeskID3CommentForms id3CommentForms(const QList<VeskID3Frame>& frames)
{
    VeskID3CommentForms forms;
    bool undescribed = false;
    for (const VeskID3Frame& frame : frames) {
        if (frame.id == "COMM" && VeskID3v2::hasEmptyDescription(frame.payload))
            undescribed = true;
        else if (!forms.userTextDescription && isUserTextComment(frame))
            forms.userTextDescription = userTextDescription(frame);
    }
    // The comment is written back in the forms the tag uses: only "COMM", only user text, or both.
    // A tag with neither gets "COMM".
    forms.comment = undescribed || !forms.userTextDescription;
    return forms;
}

QList<VeskID3Frame> id3CommentFrames(const VeskID3CommentForms& forms, const std::optional<QString>& text)
{
    QList<VeskID3Frame> frames;
    const std::optional<QString> written = writtenText(text);
    // No text to write means no frames, which removes the comment once the old frames are dropped.
    if (!written)
        return frames;
    if (forms.comment)
        frames.append(VeskID3v2::makeCommentFrame(*written));
    if (forms.userTextDescription)
        frames.append(VeskID3v2::makeUserTextFrame(*forms.userTextDescription, *written));
    return frames;
}

QList<VeskID3Frame> id3CommentFramesOf(const QList<VeskID3Frame>& frames)
{
    QList<VeskID3Frame> comments;
    // The same test by which isReplacedByWrite recognises comments; the two must agree.
    for (const VeskID3Frame& frame : frames)
        if ((frame.id == "COMM" && VeskID3v2::hasEmptyDescription(frame.payload)) || isUserTextComment(frame))
            comments.append(frame);
    return comments;
}

VeskID3TextValues id3TextValuesOver(const VeskTagPayload& payload, const QList<VeskID3Frame>& frames)
{
    QString track;
    QString disc;
    for (const VeskID3Frame& frame : frames) {
        // The first number text that is not empty counts, for the track and the disc separately.
        if (frame.id == "TRCK" && track.isEmpty())
            track = frameText(frame);
        else if (frame.id == "TPOS" && disc.isEmpty())
            disc = frameText(frame);
    }
    return id3TextValues(payload, track, disc);
}

bool isReplacedByWrite(const VeskID3Frame& frame, const VeskTagPayload& payload, const VeskID3TextValues& texts)
{
    // Decided before the text test, because artwork can be written without text tags. Present but
    // empty artwork also replaces pictures.
    if (frame.id == "APIC")
        return payload.artworkData.has_value();
    if (!payload.textTags)
        return false;
    // A new value replaces every frame identifier with the same meaning, not just its own;
    // otherwise an older form could stay beside it and contradict it.
    for (const auto& [id, value] : texts)
        if (value && id3FramesMeaning(id).contains(frame.id))
            return true;
    // A comment with a description is a separate note and survives, as does any comment when the
    // payload has none to set.
    if (frame.id == "COMM")
        return payload.comment && VeskID3v2::hasEmptyDescription(frame.payload);
    if (frame.id == "TXXX")
        return payload.comment && isUserTextComment(frame);
    if (frame.id == "USLT")
        return payload.lyrics && VeskID3v2::hasEmptyDescription(frame.payload);
    return false;
}

QList<VeskID3Frame> id3FramesAfterWrite(
    const QList<VeskID3Frame>& frames, int version, const VeskTagPayload& payload, const VeskID3TextValues& texts)
{
    // This index refers to the old list, so it must be used before version4Frames removes frames.
    const qsizetype keptPicture = framePicturingArtwork(frames, payload);
    QList<VeskID3Frame> after;
    for (qsizetype index = 0; index < frames.size(); ++index)
        if (index == keptPicture || !isReplacedByWrite(frames.at(index), payload, texts))
            after.append(frames.at(index));
    // Converted after the selection and before the new frames are added, so that replacement is
    // judged on the identifiers the tag really has.
    if (version == 3)
        after = version4Frames(after);
    // The comment forms are taken from the old frames, since the kept list may have lost its
    // comment frames already.
    return after + newFrames(payload, texts, keptPicture >= 0, id3CommentForms(frames));
}

QList<VeskID3Frame> id3FramesSortedByMeaning(const QList<VeskID3Frame>& frames, int version)
{
    QList<VeskID3Frame> meaning = framesByMeaning(frames, version);
    // Ordering by identifier and then by body makes the comparison independent of frame order,
    // while repeated frames still count.
    std::sort(meaning.begin(), meaning.end(), [](const VeskID3Frame& a, const VeskID3Frame& b) {
        return a.id != b.id ? a.id < b.id : a.payload < b.payload;
    });
    return meaning;
}

bool id3WriteChangesNothing(const QList<VeskID3Frame>& frames, int version, const VeskTagPayload& payload)
{
    const QList<VeskID3Frame> after
        = id3FramesAfterWrite(frames, version, payload, id3TextValuesOver(payload, frames));
    // The result is already in v2.4 form, hence the 4, while the old frames are read in their own
    // version. A v2.3 genre "(17)" and a new "Rock" therefore count as no change.
    return id3FramesSortedByMeaning(after, 4) == id3FramesSortedByMeaning(frames, version);
}

} // namespace vesk
