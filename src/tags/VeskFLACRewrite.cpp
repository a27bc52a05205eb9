/*
 * Applies a tag payload to a FLAC file by reading its blocks, building the wanted list from them
 * and comparing the two. Equal lists end the work without a write. Otherwise the new header is
 * serialized, the caller's hook runs, and the file is replaced by that header and the old audio
 * from audioStart on.
 */
#include "VeskFLACRewrite.h"

#include "VeskFLACMetadata.h"
#include "VeskHeaderReplacement.h"
#include "VeskSourceFile.h"
#include "VeskVorbisComment.h"

namespace vesk {

namespace {

using namespace VeskFLACMetadataIO;

VeskResult<QList<VeskFLACBlock>> rebuiltBlocks(const QList<VeskFLACBlock>& old, const VeskTagPayload& requested)
{
    // read refuses a second comment block, so there is at most one to find.
    std::optional<QByteArray> oldComment;
    for (const VeskFLACBlock& block : old)
        if (block.type == kVorbisComment)
            oldComment = block.data;
    VeskTagPayload payload = requested;
    std::optional<QByteArray> comment;
    if (payload.textTags) {
        if (oldComment) {
            auto parsed = VeskVorbisComments::parse(*oldComment);
            if (!parsed)
                return parsed.error();
            // Date and comment values that already match are taken out of the payload before the
            // merge, so that it does not rewrite them.
            payload = withoutUnchangedValues(payload,
                VeskVorbisComments::firstNonBlankValue(parsed->comments, QStringLiteral("DATE")),
                VeskVorbisComments::firstNonBlankValue(parsed->comments, QStringLiteral("COMMENT")));
        }
        auto merged = VeskVorbisComments::merge(oldComment, payload);
        if (!merged)
            return merged.error();
        comment = *merged;
    }
    // A picture the file holds already stays as it is, description and all.
    const bool newArtwork = payload.artworkData && !payload.artworkData->isEmpty();
    // The search stops at the first match, so a second copy of the same cover is dropped below.
    // Artwork that is present but empty leaves this at -1, and every picture goes.
    qsizetype keptPicture = -1;
    for (qsizetype index = 0; newArtwork && keptPicture < 0 && index < old.size(); ++index)
        if (old.at(index).type == kPicture && isFrontCoverOf(old.at(index).data, *payload.artworkData))
            keptPicture = index;

    QList<VeskFLACBlock> blocks;
    for (qsizetype index = 0; index < old.size(); ++index) {
        const VeskFLACBlock& block = old.at(index);
        if (block.type == kPicture && payload.artworkData && index != keptPicture)
            continue;
        blocks.append(block.type == kVorbisComment && comment ? VeskFLACBlock{kVorbisComment, *comment} : block);
    }
    // A file without comments gains a block only for comments to hold.
    if (!oldComment && comment) {
        auto added = VeskVorbisComments::parse(*comment);
        if (!added)
            return added.error();
        // Index 1 puts the block right after STREAMINFO, which serialize demands in first place.
        if (!added->comments.isEmpty())
            blocks.insert(qMin<qsizetype>(1, blocks.size()), VeskFLACBlock{kVorbisComment, *comment});
    }
    if (newArtwork && keptPicture < 0)
        blocks.append(VeskFLACBlock{kPicture, makePictureBlock(*payload.artworkData)});
    return blocks;
}

} // namespace

VeskStatus rewriteFLAC(const QString& path, const VeskTagPayload& payload, const VeskBeforeReplacing& beforeReplacing)
{
    auto source = VeskSourceFile::open(path);
    if (!source)
        return source.error();
    auto metadata = read(source->descriptor(), source->size());
    if (!metadata)
        return metadata.error();
    auto blocks = rebuiltBlocks(metadata->blocks, payload);
    if (!blocks)
        return blocks.error();
    // Metadata that would come out as it is is left as it is.
    if (*blocks == metadata->blocks)
        return {};
    // Serialized before the hook runs, so that metadata over the size limits fails without the
    // hook having done anything.
    auto header = serialize(*blocks);
    if (!header)
        return header.error();
    if (beforeReplacing)
        if (auto ready = beforeReplacing(*source); !ready)
            return ready.error();
    return replaceFileHeader(*source, *header, metadata->audioStart);
}

} // namespace vesk
