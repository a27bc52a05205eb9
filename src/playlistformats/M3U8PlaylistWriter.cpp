/*
 * Writes tracks as an extended M3U playlist, entry by entry, into a temporary file beside the
 * destination, and commits that file only once it is complete and closed. An error or a
 * cancellation on the way therefore leaves an existing playlist as it was. Failures after the file
 * is opened go through one helper that closes and removes the temporary file. Entry count, title
 * length and total size are all bounded.
 */
#include "M3U8PlaylistWriter.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskPosixCalls.h"
#include "core/VeskTaskContext.h"
#include "core/VeskText.h"

#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <mutex>

namespace vesk::M3U8PlaylistWriter {

namespace {

const QByteArray kHeader = QByteArrayLiteral("#EXTM3U\n");

// Local files are written as plain paths, other tracks as encoded URLs. A line break in a path
// would split the entry in two, so such a path becomes a URL as well, with the newline as %0A.
QByteArray location(const Track& track)
{
    if (!track.url.isLocalFile())
        return track.url.toEncoded(QUrl::FullyEncoded);
    const QString path = track.url.toLocalFile();
    if (path.contains(QLatin1Char('\r')) || path.contains(QLatin1Char('\n')))
        return track.url.toEncoded(QUrl::FullyEncoded);
    return path.toUtf8();
}

// For /music/a.m3u8 this gives /music/.a.m3u8.UUID.tmp, with a fresh UUID each time so that two
// writes of the same playlist do not share a file.
QString temporaryPath(const QString& destination)
{
    const QFileInfo info(destination);
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return info.path() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') + uuid + QStringLiteral(".tmp");
}

VeskError tooLarge(const QString& destination)
{
    return VeskError::file(VeskFileErrorCode::fileWriteOutOfSpace, destination,
        QStringLiteral("The playlist would be larger than the limit of 64,000,000 bytes."));
}

} // namespace

// Replacement is one for one, so a CR LF pair becomes two spaces. The cut counts graphemes, not
// UTF-16 units, so it does not split an emoji or a letter from its accent.
QString singleLineTitle(QString title)
{
    title.replace(QLatin1Char('\r'), QLatin1Char(' '));
    title.replace(QLatin1Char('\n'), QLatin1Char(' '));
    title.replace(QChar(u'\0'), QLatin1Char(' '));
    if (!VeskText::hasAtMostGraphemes(title, kMaximumTitleCharacters))
        title = VeskText::prefixGraphemes(title, kMaximumTitleCharacters);
    return title;
}

QByteArray entryLines(const Track& track)
{
    // By M3U convention, a duration of -1 means that the length is unknown.
    QByteArray lines = QByteArrayLiteral("#EXTINF:-1,");
    lines += singleLineTitle(track.title).toUtf8();
    lines += '\n';
    lines += location(track);
    lines += '\n';
    return lines;
}

VeskStatus write(const QList<Track>& tracks, qsizetype limit, const QString& destinationPath)
{
    const QString destination = VeskAtomicPersistence::standardizedPath(destinationPath);
    const QString staged = temporaryPath(destination);
    // The playlist is the user's document: the permissions of any new file of theirs.
    VeskResult<VeskFileHandle> opened =
        VeskAtomicPersistence::makeFileHandle(staged, VeskAtomicPersistence::kDocumentFilePermissions);
    if (!opened)
        return opened.error();
    VeskFileHandle handle = std::move(*opened);

    auto fail = [&](VeskError error) -> VeskStatus {
        VeskAtomicPersistence::closeFileHandle(handle);
        (void)VeskAtomicPersistence::removeItemIfPresent(staged);
        return error;
    };

    if (VeskStatus written = posixcalls::writeAll(handle.descriptor(), kHeader.constData(),
            std::size_t(kHeader.size()), staged);
        !written)
        return fail(written.error());
    qint64 byteCount = kHeader.size();

    // A negative limit counts as 0 and gives a playlist with just the header; a limit of 500 with
    // 20 tracks writes 20.
    const qsizetype count = std::min(std::clamp<qsizetype>(limit, 0, kMaximumEntries), tracks.size());
    for (qsizetype index = 0; index < count; ++index) {
        if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
            return fail(cancelled.error());
        const QByteArray lines = entryLines(tracks[index]);
        // Checked before writing, so the file never grows past the limit; one of exactly
        // kMaximumBytes is still accepted.
        if (byteCount + lines.size() > kMaximumBytes)
            return fail(tooLarge(destination));
        if (VeskStatus written = posixcalls::writeAll(handle.descriptor(), lines.constData(),
                std::size_t(lines.size()), staged);
            !written)
            return fail(written.error());
        byteCount += lines.size();
    }
    // Closing can report a write error that came late, so it has to succeed before the file may
    // replace anything.
    if (VeskStatus closed = handle.close(); !closed)
        return fail(closed.error());
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return fail(cancelled.error());

    VeskCommitOptions options;
    options.allowReplace = true;
    options.unbounded = true;
    options.checkCancellation = true;
    VeskStatus committed;
    {
        // Held for the commit alone, so that writing a long list does not keep other users of the
        // lock waiting.
        std::lock_guard guard(VeskAtomicPersistence::writeLock());
        committed = VeskAtomicPersistence::commitStagedFile(staged, destination, options);
    }
    if (!committed)
        return fail(committed.error());
    (void)VeskAtomicPersistence::removeItemIfPresent(staged);
    return {};
}

} // namespace vesk::M3U8PlaylistWriter
