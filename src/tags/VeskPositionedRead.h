#pragma once

#include "core/VeskResult.h"

#include <QByteArray>

namespace vesk {

// Exactly `count` bytes of the open file from `offset` (the descriptor's
// position moves); a count above `limit` is refused before memory is
// reserved, and a short file is malformedFile with `what` as its detail.
VeskResult<QByteArray> readAt(int descriptor, qint64 offset, qint64 count, qint64 limit, const QString& what);

// Big- and little-endian numbers at `at` in `bytes` (the caller checked the length).
quint32 bigEndian32At(const QByteArray& bytes, qsizetype at);
quint64 bigEndian64At(const QByteArray& bytes, qsizetype at);
quint32 littleEndian32At(const QByteArray& bytes, qsizetype at);

} // namespace vesk
