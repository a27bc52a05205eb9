#include "VeskFLACRewrite.h"

#include "VeskFLACMetadata.h"
#include "VeskHeaderReplacement.h"
#include "VeskSourceFile.h"
#include "VeskVorbisComment.h"

namespace vesk {

namespace {

using namespace VeskFLACMetadataIO;

VeskResult<QList<VeskFLACBlock>> rebuiltBlocks(const QList<VeskFLACBlock>& old, const VeskTagPayload& payload)
{
    std::optional<QByteArray> oldComment;
    for (const VeskFLACBlock& block : old)
        if (block.type == kVorbisComment)
            oldComment = block.data;
    QList<VeskFLACBlock> blocks;
    if (!payload.textTags) {
        for (const VeskFLACBlock& block : old)
            if (block.type != kPicture || !payload.artworkData)
                blocks.append(block);
        if (payload.artworkData && !payload.artworkData->isEmpty())
            blocks.append(VeskFLACBlock{kPicture, makePictureBlock(*payload.artworkData)});
        return blocks;
    }
    auto comment = VeskVorbisComments::merge(oldComment, payload);
    if (!comment)
        return comment.error();

    for (const VeskFLACBlock& block : old) {
        if (block.type == kPicture && payload.artworkData)
            continue;
        blocks.append(block.type == kVorbisComment ? VeskFLACBlock{kVorbisComment, *comment} : block);
    }
    if (!oldComment)
        blocks.insert(qMin<qsizetype>(1, blocks.size()), VeskFLACBlock{kVorbisComment, *comment});
    if (payload.artworkData && !payload.artworkData->isEmpty())
        blocks.append(VeskFLACBlock{kPicture, makePictureBlock(*payload.artworkData)});
    return blocks;
}

} // namespace

VeskStatus rewriteFLAC(const QString& path, const VeskTagPayload& payload)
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
    auto header = serialize(*blocks);
    if (!header)
        return header.error();
    return replaceFileHeader(*source, *header, metadata->audioStart);
}

} // namespace vesk
