#pragma once

#include "VeskResult.h"
#include "VeskSha256.h"

#include <QByteArray>
#include <QString>

namespace vesk {

// The receiving end of a streamed export: the producer appends to `buffer()`
// and calls `flushIfFull()` between its records, so that a block of a few MiB
// at a time goes to the open staging file and the document is never whole in
// memory. Every write observes the current task's cancellation. One thread.
class VeskStreamedDataSink {
public:
    static constexpr qsizetype kBlockBytes = 4 * 1024 * 1024;

    VeskStreamedDataSink(int descriptor, QString path);

    // Every byte handed to the file also goes to `digest` (owned by the
    // caller, outliving the sink).
    void hashInto(VeskSha256* digest) { m_digest = digest; }
    // Bytes beyond `maximumBytes` in all are refused with
    // fileWriteOutOfSpace (naming `destination`) before they are written.
    void limitTo(qint64 maximumBytes, QString destination)
    {
        m_limit = maximumBytes;
        m_destination = std::move(destination);
    }

    QByteArray& buffer() { return m_buffer; }
    VeskStatus flushIfFull() { return m_buffer.size() >= kBlockBytes ? flush() : VeskStatus{}; }
    // Writes what the buffer holds and empties it.
    VeskStatus flush();
    // Appends `size` bytes; a large run goes to the file without a copy.
    VeskStatus append(const char* data, qsizetype size);
    // Bytes handed to the file so far plus what the buffer holds.
    qint64 totalBytes() const { return m_written + m_buffer.size(); }

private:
    VeskStatus writeOut(const char* data, qsizetype size);

    int m_descriptor;
    QString m_path;
    QByteArray m_buffer;
    qint64 m_written = 0;
    VeskSha256* m_digest = nullptr;
    qint64 m_limit = -1;
    QString m_destination;
};

} // namespace vesk
