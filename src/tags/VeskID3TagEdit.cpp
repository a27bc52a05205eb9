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
    for (qsizetype index = 0; index < frames.size(); ++index)
        if (frames.at(index).id == "APIC" && VeskID3v2::isFrontCoverOf(frames.at(index).payload, *payload.artworkData))
            return index;
    return -1;
}

QList<VeskID3Frame> newFrames(const VeskTagPayload& payload, const VeskID3TextValues& texts, bool artworkKept)
{
    QList<VeskID3Frame> frames;
    if (payload.textTags) {
        for (const auto& [id, value] : texts)
            if (auto frame = VeskID3v2::makeTextFrame(QByteArray(id), value))
                frames.append(*frame);
        if (auto comment = writtenText(payload.comment))
            frames.append(VeskID3v2::makeCommentFrame(*comment));
        if (auto lyrics = writtenText(payload.lyrics))
            frames.append(VeskID3v2::makeLyricsFrame(*lyrics));
    }
    if (payload.artworkData && !payload.artworkData->isEmpty() && !artworkKept)
        frames.append(VeskID3v2::makePictureFrame(*payload.artworkData));
    return frames;
}

} // namespace

VeskID3TextValues id3TextValuesOver(const VeskTagPayload& payload, const QList<VeskID3Frame>& frames)
{
    QString track;
    QString disc;
    for (const VeskID3Frame& frame : frames) {
        if (frame.id == "TRCK" && track.isEmpty())
            track = frameText(frame);
        else if (frame.id == "TPOS" && disc.isEmpty())
            disc = frameText(frame);
    }
    return id3TextValues(payload, track, disc);
}

bool isReplacedByWrite(const VeskID3Frame& frame, const VeskTagPayload& payload, const VeskID3TextValues& texts)
{
    if (frame.id == "APIC")
        return payload.artworkData.has_value();
    if (!payload.textTags)
        return false;
    for (const auto& [id, value] : texts)
        if (value && id3FramesMeaning(id).contains(frame.id))
            return true;
    if (frame.id == "COMM")
        return payload.comment && VeskID3v2::hasEmptyDescription(frame.payload);
    if (frame.id == "USLT")
        return payload.lyrics && VeskID3v2::hasEmptyDescription(frame.payload);
    return false;
}

QList<VeskID3Frame> id3FramesAfterWrite(
    const QList<VeskID3Frame>& frames, int version, const VeskTagPayload& payload, const VeskID3TextValues& texts)
{
    const qsizetype keptPicture = framePicturingArtwork(frames, payload);
    QList<VeskID3Frame> after;
    for (qsizetype index = 0; index < frames.size(); ++index)
        if (index == keptPicture || !isReplacedByWrite(frames.at(index), payload, texts))
            after.append(frames.at(index));
    if (version == 3)
        after = version4Frames(after);
    return after + newFrames(payload, texts, keptPicture >= 0);
}

QList<VeskID3Frame> id3FramesSortedByMeaning(const QList<VeskID3Frame>& frames, int version)
{
    QList<VeskID3Frame> meaning = framesByMeaning(frames, version);
    std::sort(meaning.begin(), meaning.end(), [](const VeskID3Frame& a, const VeskID3Frame& b) {
        return a.id != b.id ? a.id < b.id : a.payload < b.payload;
    });
    return meaning;
}

bool id3WriteChangesNothing(const QList<VeskID3Frame>& frames, int version, const VeskTagPayload& payload)
{
    const QList<VeskID3Frame> after
        = id3FramesAfterWrite(frames, version, payload, id3TextValuesOver(payload, frames));
    return id3FramesSortedByMeaning(after, 4) == id3FramesSortedByMeaning(frames, version);
}

} // namespace vesk
