/*
 * Reads bounded byte ranges from an open file and decodes fixed-width integers from byte arrays.
 */
#include "VeskPositionedRead.h"

#include "core/VeskMetadataWriterError.h"

#include "core/VeskBoundedHandleReading.h"
#include "core/VeskFileHandleIOError.h"

#include <QtEndian>

#include <cerrno>
#include <unistd.h>

namespace vesk {

VeskResult<QByteArray> readAt(int descriptor, qint64 offset, qint64 count, qint64 limit, const QString& what)
{
    // Offsets and counts often come from the file itself, so impossible ones are reported as a
    // malformed file.
    if (offset < 0 || count < 0 || count > limit)
        return VeskMetadataWriterError::malformedFile(what);
    if (::lseek(descriptor, offset, SEEK_SET) < 0)
        return VeskError::posix(errno);
    auto bytes = readExactBytes(descriptor, count, limit);
    // Only truncation is turned into a malformed file; other read errors pass through unchanged.
    if (!bytes && VeskFileHandleIOError::isTruncated(bytes.error()))
        return VeskMetadataWriterError::malformedFile(what);
    return bytes;
}

// The bytes 00 00 01 02 give 258. Nothing here checks that four bytes remain at `at`.
quint32 bigEndian32At(const QByteArray& bytes, qsizetype at)
{
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

quint64 bigEndian64At(const QByteArray& bytes, qsizetype at)
{
    return qFromBigEndian<quint64>(bytes.constData() + at);
}

quint32 littleEndian32At(const QByteArray& bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

} // namespace vesk
