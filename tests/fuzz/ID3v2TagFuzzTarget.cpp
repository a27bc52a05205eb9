#include "fuzz/FuzzSupport.h"

#include "tags/VeskID3FrameMeaning.h"
#include "tags/VeskID3v2Tag.h"

#include <QtGlobal>

using namespace vesk;

// The ID3v2 reader on any bytes from a file's start. A tag it accepts lies
// within the bytes, and writing its frames gives a tag that reads back to
// the same frames; a refusal is a tag-writer error with a sentence.
int veskFuzzID3v2Tag(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size);
    const auto parsed = VeskID3v2::parse(bytes);
    if (!parsed.ok()) {
        fuzz::require(parsed.error().domain == VeskError::Domain::MetadataWriter && !parsed.error().message.isEmpty(),
            "a refusal that is not a tag-writer error with a sentence");
        return 0;
    }
    fuzz::require(parsed->audioStart >= 0 && parsed->audioStart <= bytes.size(), "the audio start lies outside");
    fuzz::require(parsed->audioStart > 0 || parsed->frames.isEmpty(), "frames without a tag");
    // What a rewrite reads of the frames: the date and comment a reader
    // would take, and whether a picture is a given front cover.
    const auto date = id3DateText(parsed->frames, parsed->majorVersion);
    const auto comment = id3CommentText(parsed->frames);
    fuzz::require((!date || !date->trimmed().isEmpty()) && (!comment || !comment->trimmed().isEmpty()),
        "a blank date or comment taken as the file's");
    for (const VeskID3Frame& frame : parsed->frames)
        if (frame.id == "APIC")
            fuzz::require(!VeskID3v2::isFrontCoverOf(frame.payload, frame.payload), "a picture that holds itself");
    const auto written = VeskID3v2::serializeTag(parsed->frames);
    if (!written.ok())
        return 0;
    const auto reread = VeskID3v2::parse(*written);
    fuzz::require(reread.ok(), "a written tag is refused");
    fuzz::require(reread->frames == parsed->frames, "frames changed through a write");
    fuzz::require(reread->audioStart == written->size(), "a written tag has padding or a footer");
    return 0;
}
