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

// A key is non-empty, its bytes in 0x20..0x7D and never "=".
bool isValidKey(const QByteArray& key);
// Refuses forged lengths and counts before trusting them.
VeskResult<VeskVorbisComment> parse(const QByteArray& body);
VeskResult<QByteArray> serialize(const VeskVorbisComment& comment);
// The old body's vendor and comments, in order, with those of each field
// `payload` sets replaced by the payload's, in the place and the key
// spelling of the field's first comment; a field the body has no comment of
// follows the others. Vendor "Vesk" and no old comments without an old
// body. A field whose comments the old body holds already exactly as they
// would be written is left as it is.
VeskResult<QByteArray> merge(const std::optional<QByteArray>& existing, const VeskTagPayload& payload);
// The first value of upper-case `key` among `comments` (keys in any case)
// that is not blank, as a tag reader takes it; absent when there is none.
std::optional<QString> firstNonBlankValue(const QStringList& comments, const QString& key);

} // namespace VeskVorbisComments

} // namespace vesk
