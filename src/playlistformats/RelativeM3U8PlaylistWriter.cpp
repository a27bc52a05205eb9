/*
 * Collects a playlist in memory and writes it out in one pass, through a staging file that is then
 * committed over the destination. entryLine only builds bytes and changes nothing, so a caller can
 * weigh a line against size before passing it to append.
 */
#include "RelativeM3U8PlaylistWriter.h"

#include "M3U8PlaylistWriter.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskStreamedDataSink.h"
#include "core/VeskTaskContext.h"

#include <mutex>
#include <utility>

namespace vesk {

RelativeM3U8PlaylistWriter::RelativeM3U8PlaylistWriter(QString base)
    : m_base(std::move(base))
    , m_data(QByteArrayLiteral("#EXTM3U\n"))
{
}

QByteArray RelativeM3U8PlaylistWriter::entryLine(const QString& path, const QString& title) const
{
    QByteArray lines;
    if (!title.isEmpty())
        lines = QByteArrayLiteral("#EXTINF:-1,") + M3U8PlaylistWriter::singleLineTitle(title).toUtf8() + '\n';
    // Cuts by length without comparing, so `path` must begin with the base. Base "/m/Music" and
    // path "/m/Music/A/b.mp3" leave "/A/b.mp3", and the loop below makes that "A/b.mp3".
    QString line = path.mid(m_base.size());
    while (line.startsWith(QLatin1Char('/')))
        line.remove(0, 1);
    while (line.endsWith(QLatin1Char('/')))
        line.chop(1);
    return lines + line.toUtf8() + '\n';
}

VeskStatus RelativeM3U8PlaylistWriter::write(const QString& staging, const QString& destination) const
{
    auto handle = VeskAtomicPersistence::makeFileHandle(staging, VeskAtomicPersistence::kDocumentFilePermissions);
    if (!handle)
        return handle.error();
    VeskStreamedDataSink sink(handle->descriptor(), staging);
    VeskStatus written = sink.append(m_data.constData(), m_data.size());
    if (written)
        written = sink.flush();
    // Closes after a failed write too, but the earlier error is the one reported.
    if (VeskStatus closed = handle->close(); written && !closed)
        written = closed;
    if (!written)
        return written;
    if (VeskStatus live = VeskTaskContext::checkCancellation(); !live)
        return live;
    VeskCommitOptions options;
    options.allowReplace = true;
    options.preserveAttributes = false;
    options.unbounded = true;
    options.checkCancellation = true;
    // Held until the commit has returned.
    std::lock_guard lock(VeskAtomicPersistence::writeLock());
    return VeskAtomicPersistence::commitStagedFile(staging, destination, options);
}

} // namespace vesk
