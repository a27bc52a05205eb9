#include "VeskMP3Rewrite.h"

#include "core/VeskMetadataWriterError.h"
#include "VeskHeaderReplacement.h"
#include "VeskID3v2Tag.h"
#include "VeskSourceFile.h"

#include "core/VeskBoundedHandleReading.h"
#include "core/VeskFileHandleIOError.h"

namespace vesk {

namespace {

constexpr qint64 kProbeBytes = 10;
constexpr qint64 kTagReadLimitBytes = 0x4000000;

// Identifiers always replaced by the payload's values. The ID3v2.3 date
// frames go with "TDRC" so that a changed or cleared year takes effect.
bool isManagedAlways(const QByteArray& id)
{
    static const QList<QByteArray> managed{"TIT2", "TPE1", "TPE2", "TALB", "TCON", "TCOM", "TEXT", "TDRC", "TYER",
        "TDAT", "TIME", "TRDA", "TRCK", "TPOS", "TBPM"};
    return managed.contains(id);
}

bool isManaged(const VeskID3Frame& frame, const VeskTagPayload& payload)
{
    if (!payload.textTags)
        return frame.id == "APIC" && payload.artworkData.has_value();
    if (isManagedAlways(frame.id))
        return true;
    if (frame.id == "COMM" || frame.id == "USLT")
        return VeskID3v2::hasEmptyDescription(frame.payload);
    return frame.id == "APIC" && payload.artworkData.has_value();
}

QList<VeskID3Frame> newFrames(const VeskTagPayload& payload)
{
    QList<VeskID3Frame> frames;
    if (!payload.textTags) {
        if (payload.artworkData && !payload.artworkData->isEmpty())
            frames.append(VeskID3v2::makePictureFrame(*payload.artworkData));
        return frames;
    }
    const auto texts = id3TextValues(payload);
    for (const auto& [id, value] : texts)
        if (auto frame = VeskID3v2::makeTextFrame(QByteArray(id), value))
            frames.append(*frame);
    if (payload.comment && !payload.comment->isEmpty())
        frames.append(VeskID3v2::makeCommentFrame(*payload.comment));
    if (payload.lyrics && !payload.lyrics->isEmpty())
        frames.append(VeskID3v2::makeLyricsFrame(*payload.lyrics));
    if (payload.artworkData && !payload.artworkData->isEmpty())
        frames.append(VeskID3v2::makePictureFrame(*payload.artworkData));
    return frames;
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

VeskStatus rewriteMP3(const QString& path, const VeskTagPayload& payload)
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

    QList<VeskID3Frame> frames;
    for (const VeskID3Frame& frame : oldTag->frames)
        if (!isManaged(frame, payload))
            frames.append(frame);
    frames += newFrames(payload);
    auto tag = VeskID3v2::serializeTag(frames);
    if (!tag)
        return tag.error();
    return replaceFileHeader(*source, *tag, oldTag->audioStart);
}

} // namespace vesk
