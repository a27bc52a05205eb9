#pragma once

#include "core/VeskAtomicPersistence.h"
#include "core/VeskResult.h"

#include <QByteArray>
#include <QString>

namespace vesk {

// A playlist file being written: UTF-8 lines, each ended by one line feed,
// never more than `maximumBytes` in all. Lines are buffered and streamed to
// the descriptor in blocks.
class M3UPlaylistFile {
public:
    M3UPlaylistFile(VeskFileHandle handle, qint64 maximumBytes);

    // Appends the line and a line feed; fails with fileWriteOutOfSpace,
    // writing nothing, when the file would pass its limit, and with the
    // POSIX error of a failed write.
    VeskStatus writeM3ULine(const QString& line);
    // Writes what is buffered and closes the descriptor.
    VeskStatus close();
    // Closes without writing the rest, ignoring errors.
    void abandon();
    bool isOpen() const { return m_handle.isOpen(); }
    qint64 byteCount() const { return m_byteCount; }

private:
    VeskStatus flush();

    VeskFileHandle m_handle;
    qint64 m_maximumBytes;
    qint64 m_byteCount = 0;
    QByteArray m_buffer;
};

} // namespace vesk
