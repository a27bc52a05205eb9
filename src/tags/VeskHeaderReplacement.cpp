/*
 * Gives a file a new beginning while keeping the bytes that follow. The header and the copied tail
 * go into a locked staging file beside the source, which is closed and then committed over it
 * through the source object. Errors and cancellation before the commit pass through one cleanup
 * path, so the original is not touched until the staged copy is complete.
 */
#include "VeskHeaderReplacement.h"
#include "VeskPositionedCopy.h"

#include "core/VeskMetadataWriterError.h"
#include "VeskSourceFile.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskPosixCalls.h"
#include "core/VeskStagingFileLock.h"
#include "core/VeskTaskContext.h"
#include "core/VeskText.h"
#include "core/VeskUuid.h"

#include <QFileInfo>

#include <cerrno>
#include <mutex>
#include <unistd.h>

namespace vesk {

namespace {

constexpr qsizetype kMaximumFileNameBytes = 255;

VeskError changedMeanwhile(const QString& path)
{
    return VeskError::file(VeskFileErrorCode::fileWriteUnknown, path,
        QStringLiteral("The file \u201C%1\u201D changed while its tags were being written, so it was left as it was.")
            .arg(QFileInfo(path).fileName()));
}

VeskStatus copyTail(const VeskSourceFile& source, qint64 offset, const VeskFileHandle& staged)
{
    // The copy reports the position it reached. One that differs from the size known for the
    // source means the file changed in length while it was read.
    const VeskResult<qint64> reached = copyPositioned(source, offset, staged.descriptor(), staged.path());
    if (!reached)
        return reached.error();
    if (*reached != source.size())
        return changedMeanwhile(source.path());
    return {};
}

} // namespace

QString hiddenSiblingName(const QString& prefix, const QString& fileName)
{
    const QString lead = prefix + makeUuidString() + QLatin1Char('-');
    // What the prefix, UUID and hyphen leave for the name: the lead ".vesk-" with a 36-character
    // UUID and "-" takes 43 bytes, leaving 212.
    const qsizetype room = kMaximumFileNameBytes - VeskText::utf8ByteCount(lead);
    QString name = fileName;
    while (VeskText::utf8ByteCount(name) > room) {
        qsizetype cut = name.size() - 1;
        // The limit counts UTF-8 bytes but the string is UTF-16, so it is cut one character at a
        // time. A low surrogate goes together with the high one before it, never leaving half a
        // pair.
        if (cut > 0 && name.at(cut).isLowSurrogate())
            --cut;
        name.truncate(cut);
    }
    return lead + name;
}

VeskStatus replaceFileHeader(const VeskSourceFile& source, const QByteArray& header, qint64 offset)
{
    if (offset < 0 || offset > source.size())
        return VeskMetadataWriterError::malformedFile(QStringLiteral("source bounds"));
    const QFileInfo info(source.path());
    const QString staged = info.path() + QLatin1Char('/') + hiddenSiblingName(QStringLiteral(".vesk-"), info.fileName());

    auto handle = VeskAtomicPersistence::makeFileHandle(staged);
    if (!handle)
        return handle.error();
    // Held while it is written, so that a folder sweep removes it only once
    // this writer is gone.
    auto held = VeskStagingFileLock::hold(handle->descriptor(), staged);
    // Once the staging file exists, errors before the commit return through here, which closes and
    // removes it and hands the first error on.
    auto fail = [&](const VeskError& error) -> VeskStatus {
        VeskAtomicPersistence::closeFileHandle(*handle);
        (void)VeskAtomicPersistence::removeItemIfPresent(staged);
        return error;
    };

    if (!held)
        return fail(held.error());
    if (auto written = posixcalls::writeAll(handle->descriptor(), header.constData(),
            static_cast<std::size_t>(header.size()), staged);
        !written)
        return fail(written.error());
    if (auto cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return fail(cancelled.error());
    if (auto copied = copyTail(source, offset, *handle); !copied)
        return fail(copied.error());
    // Closed before the commit because closing can still report a failed write.
    if (auto closed = handle->close(); !closed)
        return fail(closed.error());
    // The last point at which cancelling leaves the file as it was.
    if (auto cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return fail(cancelled.error());

    // The result of the cleanup below is ignored, so the caller learns how the commit itself went.
    const VeskStatus committed = source.commitStagedCopy(staged, changedMeanwhile(source.path()));
    (void)VeskAtomicPersistence::removeItemIfPresent(staged);
    return committed;
}

} // namespace vesk
