/*
 * Gathers a producer's bytes in memory and passes them to the file descriptor block by block. Both
 * flush and append end in writeOut, the one place that applies the limit, feeds the digest, checks
 * cancellation and counts written bytes. A digest or limit covers only the writes made after it is
 * set, so set both before the first block.
 */
#include "VeskStreamedDataSink.h"

#include "VeskPosixCalls.h"
#include "VeskTaskContext.h"

#include <algorithm>

namespace vesk {

namespace {

// Room beyond a block for the record that crosses it, so that the buffer is
// allocated once.
constexpr qsizetype kSlackBytes = 1024 * 1024;
constexpr qsizetype kWriteBytes = 1024 * 1024;

} // namespace

VeskStreamedDataSink::VeskStreamedDataSink(int descriptor, QString path)
    : m_descriptor(descriptor), m_path(std::move(path))
{
    m_buffer.reserve(kBlockBytes + kSlackBytes);
}

VeskStatus VeskStreamedDataSink::flush()
{
    if (m_buffer.isEmpty())
        return {};
    VeskStatus status = writeOut(m_buffer.constData(), m_buffer.size());
    // The buffer is emptied even after a failed write, so that block is not offered again.
    m_buffer.resize(0); // keeps the capacity
    return status;
}

VeskStatus VeskStreamedDataSink::append(const char* data, qsizetype size)
{
    // With 3 MiB held, 2 MiB more would pass the 4 MiB block, so the held bytes go out first to
    // keep the file in order.
    if (m_buffer.size() + size <= kBlockBytes) {
        m_buffer.append(data, size);
        return flushIfFull();
    }
    if (VeskStatus flushed = flush(); !flushed)
        return flushed;
    return writeOut(data, size);
}

VeskStatus VeskStreamedDataSink::writeOut(const char* data, qsizetype size)
{
    // A negative limit means none. The whole run is tested up front, so a refused one is neither
    // hashed nor written in part.
    if (m_limit >= 0 && m_written + size > m_limit)
        return VeskError::file(VeskFileErrorCode::fileWriteOutOfSpace, m_destination);
    if (m_digest)
        m_digest->update(data, static_cast<std::size_t>(size));
    for (qsizetype offset = 0; offset < size;) {
        if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
            return cancelled;
        const qsizetype chunk = std::min(size - offset, kWriteBytes);
        if (VeskStatus written = posixcalls::writeAll(m_descriptor, data + offset, static_cast<std::size_t>(chunk), m_path);
            !written)
            return written;
        offset += chunk;
        m_written += chunk;
    }
    return {};
}

} // namespace vesk
