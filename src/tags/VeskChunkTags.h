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
    // terminating zero bytes (its text: infoFieldText).
    QList<QPair<QByteArray, QByteArray>> infoFields;
    // The text chunks "NAME", "AUTH", "ANNO" and "(c) " in file order.
    QList<QPair<QByteArray, QByteArray>> textChunks;
};

// Reads the tag chunks of the file open at `descriptor`. Chunk lengths are
// checked against the file before anything is read; a tag the ID3 reader
// refuses is refused here, and so is a second ID3 chunk or INFO list, which
// a rewrite could not keep beside the one it replaces.
VeskResult<VeskChunkTags> readChunkTags(int descriptor, qint64 size);

// The fields of an INFO list's body ("INFO" and the fields), as
// readChunkTags gives them; refused when a field runs past the body.
VeskResult<QList<QPair<QByteArray, QByteArray>>> infoListFields(const QByteArray& body);

// What an INFO field's bytes say: UTF-8 when they are valid UTF-8, else
// Windows-1252, in which older tools write the list.
QString infoFieldText(const QByteArray& value);

// `body` (an INFO list's) with its field `id` holding `text`, in UTF-8 with
// a terminating zero byte (what the tag readers of other programs read); an
// empty text removes the field. The first field `id` is replaced where it
// stands and any other of that id dropped; a list without one gains it at
// its end. Every other field keeps its bytes, so that a value in another
// encoding stays as its tool wrote it.
QByteArray infoListWithField(const QByteArray& body, const QByteArray& id, const QString& text);

} // namespace vesk
