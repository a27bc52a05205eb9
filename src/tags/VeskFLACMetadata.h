#pragma once

#include "VeskFLACBlock.h"

#include "core/VeskResult.h"

#include <QList>

namespace vesk {

// The metadata blocks between the "fLaC" marker and the first audio frame.
struct VeskFLACMetadata {
    QList<VeskFLACBlock> blocks;
    // Offset of the first audio byte (right after the final block).
    qint64 audioStart = 0;
};

namespace VeskFLACMetadataIO {

inline constexpr quint8 kStreamInfo = 0;
inline constexpr quint8 kVorbisComment = 4;
inline constexpr quint8 kPicture = 6;
// Largest metadata region read or written, marker included.
inline constexpr qint64 kMaximumMetadataBytes = 0x4000000;

// Reads the metadata of the open file (positioned at its start) of
// `fileSize` bytes. Every block length is checked against the file and the
// limit before its body is read, and a Vorbis comment block must hold
// exactly what its header says; a damaged stream is refused, never repaired.
VeskResult<VeskFLACMetadata> read(int descriptor, qint64 fileSize);
// "fLaC" and the blocks, the last-block flag set on the final one only.
VeskResult<QByteArray> serialize(const QList<VeskFLACBlock>& blocks);
// A front-cover picture block body for encoded image bytes.
QByteArray makePictureBlock(const QByteArray& image);
// Whether a picture block body holds `image`, byte for byte, as its front
// cover (picture type 3), whatever its MIME type and description say.
bool isFrontCoverOf(const QByteArray& body, const QByteArray& image);

} // namespace VeskFLACMetadataIO

} // namespace vesk
