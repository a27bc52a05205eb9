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

// The keys a tag write replaces, upper case.
const QSet<QString>& managedKeys();
// A key is non-empty, its bytes in 0x20..0x7D and never "=".
bool isValidKey(const QByteArray& key);
// The payload's comments in writing order; blank values are skipped.
QStringList fromPayload(const VeskTagPayload& payload);
// Refuses forged lengths and counts before trusting them.
VeskResult<VeskVorbisComment> parse(const QByteArray& body);
VeskResult<QByteArray> serialize(const VeskVorbisComment& comment);
// The old body's vendor and unmanaged comments, in order, followed by the
// new comments; vendor "Vesk" and no old comments without an old body.
VeskResult<QByteArray> merge(const std::optional<QByteArray>& existing, const QStringList& newComments);

} // namespace VeskVorbisComments

} // namespace vesk
