#pragma once

#include "VeskTagPayload.h"

#include "core/VeskResult.h"

#include <QByteArray>
#include <QSet>
#include <QStringList>

#include <optional>

namespace vesk {

// A Vorbis comment block body (little-endian lengths, no framing bit): the
// vendor string and comments held whole as "KEY=value".
struct VeskVorbisComment {
    QString vendor;
    QStringList comments;
};

namespace VeskVorbisComments {

// The upper-case keys whose comments a write of `payload` replaces, given
// the file's comments `old`: the keys of the fields it sets (a total's
// alias TOTALTRACKS or TOTALDISCS too, and the number's key when it
// carries the total after a slash), none for a write of pictures alone.
QSet<QString> managedKeys(const VeskTagPayload& payload, const QStringList& old);
// A key is non-empty, its bytes in 0x20..0x7D and never "=".
bool isValidKey(const QByteArray& key);
// The payload's comments in writing order, given the file's comments `old`
// (a slash total in the number's comment is kept); blank values are
// skipped.
QStringList fromPayload(const VeskTagPayload& payload, const QStringList& old);
// Refuses forged lengths and counts before trusting them.
VeskResult<VeskVorbisComment> parse(const QByteArray& body);
VeskResult<QByteArray> serialize(const VeskVorbisComment& comment);
// The old body's vendor and the comments of the fields `payload` leaves, in
// order, followed by the payload's comments; vendor "Vesk" and no old
// comments without an old body.
VeskResult<QByteArray> merge(const std::optional<QByteArray>& existing, const VeskTagPayload& payload);

} // namespace VeskVorbisComments

} // namespace vesk
