#pragma once

#include "VeskID3Frame.h"

#include "core/VeskResult.h"

#include <QByteArray>
#include <QList>
#include <QPair>

namespace vesk {

// The tag chunks of a WAVE (RIFF, little-endian) or AIFF (FORM, big-endian)
// file: its ID3v2 chunk ("ID3 " or "id3 "), a WAVE file's INFO list and an
// AIFF file's text chunks.
struct VeskChunkTags {
    QList<VeskID3Frame> id3Frames;
    // 3 or 4; 0 without an ID3 tag.
    int id3Version = 0;
    // The INFO list's fields in file order, each value without its
    // terminating zero bytes.
    QList<QPair<QByteArray, QByteArray>> infoFields;
    // The text chunks "NAME", "AUTH", "ANNO" and "(c) " in file order.
    QList<QPair<QByteArray, QByteArray>> textChunks;
};

// Reads the tag chunks of the file open at `descriptor`. Chunk lengths are
// checked against the file before anything is read; a tag the ID3 reader
// refuses is refused here, and so is a second ID3 chunk or INFO list, which
// a rewrite could not keep beside the one it replaces.
VeskResult<VeskChunkTags> readChunkTags(int descriptor, qint64 size);

} // namespace vesk
