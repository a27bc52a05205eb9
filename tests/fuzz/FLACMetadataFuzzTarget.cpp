#include "fuzz/FuzzSupport.h"

#include "tags/VeskFLACMetadata.h"
#include "tags/VeskVorbisComment.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

using namespace vesk;

// The FLAC metadata reader on any file content. Metadata it accepts is
// written back to exactly the bytes it was read from, and a Vorbis comment
// block in it either merges or is refused; refusals are tag-writer errors
// with a sentence.
int veskFuzzFLACMetadata(const uint8_t* data, size_t size)
{
    const QString path = fuzz::scratchFolder() + QStringLiteral("/song.flac");
    const QByteArray bytes = fuzz::bytes(data, size);
    fuzz::writeFile(path, bytes);
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    fuzz::require(descriptor >= 0, "the scratch file does not open");
    const auto metadata = VeskFLACMetadataIO::read(descriptor, bytes.size());
    ::close(descriptor);
    if (!metadata.ok()) {
        fuzz::require(
            metadata.error().domain == VeskError::Domain::MetadataWriter && !metadata.error().message.isEmpty(),
            "a refusal that is not a tag-writer error with a sentence");
        return 0;
    }
    fuzz::require(metadata->audioStart <= bytes.size(), "the audio start lies outside the file");
    const auto written = VeskFLACMetadataIO::serialize(metadata->blocks);
    fuzz::require(written.ok() && *written == bytes.left(metadata->audioStart),
        "metadata written back differs from what was read");
    // A title and a track number: the number reads the file's own comments
    // for a total it keeps.
    VeskTagPayload payload;
    payload.title = QStringLiteral("x");
    payload.trackNumber = 3;
    for (const VeskFLACBlock& block : metadata->blocks) {
        if (block.type == VeskFLACMetadataIO::kPicture)
            fuzz::require(!VeskFLACMetadataIO::isFrontCoverOf(block.data, block.data), "a picture that holds itself");
        if (block.type != VeskFLACMetadataIO::kVorbisComment)
            continue;
        const auto merged = VeskVorbisComments::merge(block.data, payload);
        fuzz::require(merged.ok() || merged.error().domain == VeskError::Domain::MetadataWriter,
            "a comment refusal that is not a tag-writer error");
    }
    return 0;
}
