/*
 * Gathers UTF-8 lines in memory and hands them to an owned descriptor in blocks of at least 65536
 * bytes, plus a smaller last one on close.
 */
#include "M3UPlaylistFile.h"

#include "core/VeskPosixCalls.h"

namespace vesk {

namespace {
constexpr qsizetype kWriteBlockBytes = 1 << 16;
}

M3UPlaylistFile::M3UPlaylistFile(VeskFileHandle handle, qint64 maximumBytes)
    : m_handle(std::move(handle))
    , m_maximumBytes(maximumBytes)
{
    m_buffer.reserve(kWriteBlockBytes * 2);
}

VeskStatus M3UPlaylistFile::writeM3ULine(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    // The count includes bytes still buffered. With a limit of 10 and 8 counted, "a" fits (2 bytes
    // with its line feed) and "ab" does not.
    if (bytes.size() > m_maximumBytes - m_byteCount)
        return VeskError::file(VeskFileErrorCode::fileWriteOutOfSpace, m_handle.path());
    m_buffer += bytes;
    if (m_buffer.size() >= kWriteBlockBytes) {
        if (VeskStatus written = flush(); !written)
            return written;
    }
    m_byteCount += bytes.size();
    return {};
}

VeskStatus M3UPlaylistFile::flush()
{
    if (m_buffer.isEmpty())
        return {};
    VeskStatus written = posixcalls::writeAll(m_handle.descriptor(), m_buffer.constData(), size_t(m_buffer.size()),
        m_handle.path());
    // Cleared after a failed write too, so close() does not send the same block again.
    m_buffer.clear();
    return written;
}

VeskStatus M3UPlaylistFile::close()
{
    VeskStatus written = flush();
    // Closed even when the flush failed, so the descriptor is released; the flush error takes
    // precedence.
    VeskStatus closed = m_handle.close();
    if (!written)
        return written;
    return closed;
}

void M3UPlaylistFile::abandon()
{
    m_buffer.clear();
    VeskAtomicPersistence::closeFileHandle(m_handle);
}

} // namespace vesk
