#include "VeskMP3Rewrite.h"

#include "core/VeskMetadataWriterError.h"
#include "VeskHeaderReplacement.h"
#include "VeskID3FrameMeaning.h"
#include "VeskID3TagEdit.h"
#include "VeskID3v2Tag.h"
#include "VeskSourceFile.h"

#include "core/VeskBoundedHandleReading.h"
#include "core/VeskFileHandleIOError.h"

namespace vesk {

namespace {

constexpr qint64 kProbeBytes = 10;
constexpr qint64 kTagReadLimitBytes = 0x4000000;

// Leaves out of `texts`, and out of the payload's comment and lyrics, each
// field whose frames in the ID3v2.`version` tag `old` say already what the
// write would make them say (spelled perhaps in another text encoding):
// they keep their place, and a write of the values a file has changes
// nothing.
void leaveUnchangedFields(
    const QList<VeskID3Frame>& old, int version, VeskTagPayload& payload, VeskID3TextValues& texts)
{
    if (!payload.textTags)
        return;
    auto oldFrames = [&old, version](const auto& carries) {
        QList<VeskID3Frame> frames;
        for (const VeskID3Frame& frame : old)
            if (carries(frame))
                frames.append(frame);
        return framesByMeaning(frames, version);
    };
    for (auto& [id, value] : texts) {
        if (!value)
            continue;
        const QList<QByteArray> meaning = id3FramesMeaning(id);
        QList<VeskID3Frame> written;
        if (auto frame = VeskID3v2::makeTextFrame(QByteArray(id), value))
            written.append(*frame);
        if (oldFrames([&meaning](const VeskID3Frame& frame) { return meaning.contains(frame.id); })
            == framesByMeaning(written, 4))
            value.reset();
    }
    auto leaveDescribed = [&](std::optional<QString>& text, const char* id, VeskID3Frame (*make)(const QString&)) {
        if (!text)
            return;
        QList<VeskID3Frame> written;
        if (auto value = writtenText(text))
            written.append(make(*value));
        if (oldFrames([id](const VeskID3Frame& frame) {
                return frame.id == id && VeskID3v2::hasEmptyDescription(frame.payload);
            }) == framesByMeaning(written, 4))
            text.reset();
    };
    leaveDescribed(payload.lyrics, "USLT", &VeskID3v2::makeLyricsFrame);
    // The comment, in whichever of its forms the tag keeps it.
    if (payload.comment
        && framesByMeaning(id3CommentFramesOf(old), version)
            == framesByMeaning(id3CommentFrames(id3CommentForms(old), payload.comment), 4))
        payload.comment.reset();
}

// The bytes of the old tag and footer (or the first bytes of an untagged
// file), read from the file being rewritten.
VeskResult<QByteArray> readOldTag(const VeskSourceFile& source)
{
    auto head = readBytes(source.descriptor(), kProbeBytes, kProbeBytes);
    if (!head || head->size() < kProbeBytes || !head->startsWith("ID3"))
        return head;
    const qint64 tagSize = VeskID3v2::syncSafeValue(head->mid(6, 4));
    const qint64 footerSize = (head->at(3) == 4 && (head->at(5) & 0x10)) ? 10 : 0;
    if (tagSize > VeskID3v2::kMaximumTagBytes || source.size() < tagSize + footerSize + kProbeBytes)
        return VeskMetadataWriterError::malformedFile(QStringLiteral("ID3 tag length"));
    auto rest = readExactBytes(source.descriptor(), tagSize + footerSize, kTagReadLimitBytes);
    if (!rest) {
        if (VeskFileHandleIOError::isTruncated(rest.error()))
            return VeskMetadataWriterError::malformedFile(QStringLiteral("truncated metadata"));
        return rest.error();
    }
    return *head + *rest;
}

} // namespace

VeskStatus rewriteMP3(const QString& path, const VeskTagPayload& requested, const VeskBeforeReplacing& beforeReplacing)
{
    auto source = VeskSourceFile::open(path);
    if (!source)
        return source.error();
    if (source->size() <= 0)
        return VeskMetadataWriterError::malformedFile(QStringLiteral("empty MP3"));
    auto oldBytes = readOldTag(*source);
    if (!oldBytes)
        return oldBytes.error();
    auto oldTag = VeskID3v2::parse(*oldBytes);
    if (!oldTag)
        return oldTag.error();

    VeskTagPayload payload = withoutUnchangedValues(requested, id3DateText(oldTag->frames, oldTag->majorVersion),
        id3CommentText(oldTag->frames));
    auto texts = id3TextValuesOver(payload, oldTag->frames);
    leaveUnchangedFields(oldTag->frames, oldTag->majorVersion, payload, texts);
    // The new tag is v2.4: kept v2.3 frames take the forms v2.4 readers
    // know (the year and date as "TDRC", for one).
    const QList<VeskID3Frame> frames = id3FramesAfterWrite(oldTag->frames, oldTag->majorVersion, payload, texts);
    // A tag that would say just what it says is left as it is, in the
    // version it has: an ID3v2.3 tag is not made v2.4 for nothing.
    if (id3FramesSortedByMeaning(frames, 4) == id3FramesSortedByMeaning(oldTag->frames, oldTag->majorVersion))
        return {};
    auto tag = VeskID3v2::serializeTag(frames);
    if (!tag)
        return tag.error();
    if (beforeReplacing)
        if (auto ready = beforeReplacing(*source); !ready)
            return ready.error();
    return replaceFileHeader(*source, *tag, oldTag->audioStart);
}

} // namespace vesk
