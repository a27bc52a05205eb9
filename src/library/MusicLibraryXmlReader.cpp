/*
 * Turns a library property list into tracks and playlists by streaming it through one
 * LibraryPlistHandler. Both entry points check the size, turn away the binary form, feed the
 * handler block by block, then send an empty final feed, and only after that succeeds do they take
 * the result from finish(). The path version also compares the bytes it reads with the size found
 * at opening, and puts the path into the errors of reading and feeding.
 */
#include "MusicLibraryXmlReader.h"

#include "LibraryPlistHandler.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskPosixCalls.h"
#include "core/VeskTaskContext.h"

#include <cerrno>
#include <string_view>

namespace vesk::MusicLibraryXmlReader {

namespace {

constexpr qsizetype kBlockBytes = 1'048'576;

VeskError fileError(VeskFileErrorCode code, const QString& path, const QString& message)
{
    return VeskError::file(code, path, message);
}

// Rewords an opening failure for the user and attaches the path. ENOTDIR counts as a missing file,
// since a parent in the path is then no directory; other unmatched errors keep their domain and
// code.
VeskError openError(const VeskError& error, const QString& path)
{
    if (error.isPosix(ENOENT) || error.isPosix(ENOTDIR))
        return VeskError{VeskError::Domain::Posix, error.code, path, QStringLiteral("The file does not exist.")};
    if (error.isPosix(ELOOP) || error.isFile(VeskFileErrorCode::fileReadUnsupportedScheme))
        return fileError(VeskFileErrorCode::fileReadUnsupportedScheme, path, QStringLiteral("The file is not a regular file."));
    return VeskError{error.domain, error.code, path, QStringLiteral("The file could not be read.")};
}

// Looks only at the start of the data, so it must get the document's first bytes. Fewer than six
// bytes pass and are left to the handler.
VeskStatus checkLeadingBytes(const char* data, qsizetype size)
{
    static constexpr std::string_view kBinaryMagic = "bplist";
    if (size >= static_cast<qsizetype>(kBinaryMagic.size()) && std::string_view(data, kBinaryMagic.size()) == kBinaryMagic)
        return VeskError::decoding(QStringLiteral("The file is a binary property list; only the XML form can be read."));
    return {};
}

} // namespace

VeskResult<MusicXMLLibraryImport> parseMusicLibraryXMLData(const QByteArray& data)
{
    if (data.isEmpty())
        return fileError(VeskFileErrorCode::fileReadTooLarge, {}, QStringLiteral("The file is empty."));
    if (data.size() > kMaximumFileBytes)
        return fileError(VeskFileErrorCode::fileReadTooLarge, {}, QStringLiteral("The file is larger than 512 MiB."));
    if (auto status = checkLeadingBytes(data.constData(), data.size()); !status)
        return status.error();
    LibraryPlistHandler handler(data.size());
    for (qsizetype offset = 0; offset < data.size(); offset += kBlockBytes) {
        if (VeskTaskContext::isCancelled())
            return VeskError::cancelled();
        // The last block is the remainder: 2,500,000 bytes are fed as 1,048,576, 1,048,576 and
        // 402,848.
        const qsizetype length = std::min(kBlockBytes, data.size() - offset);
        if (auto status = handler.feed(data.constData() + offset, static_cast<std::size_t>(length), false); !status)
            return status.error();
    }
    if (auto status = handler.feed(nullptr, 0, true); !status)
        return status.error();
    return handler.finish();
}

VeskResult<MusicXMLLibraryImport> parseMusicLibraryXML(const QString& path)
{
    auto opened = VeskAtomicPersistence::openRegularFile(path);
    if (!opened)
        return openError(opened.error(), path);
    // Closes the descriptor on every return below. The returned error is built before this
    // destructor runs, so the close cannot disturb the errno it captures.
    struct Closer {
        int descriptor;
        ~Closer() { posixcalls::closeFile(descriptor); }
    } closer{opened->descriptor};
    if (opened->size < 1)
        return fileError(VeskFileErrorCode::fileReadTooLarge, path, QStringLiteral("The file is empty."));
    if (opened->size > kMaximumFileBytes)
        return fileError(VeskFileErrorCode::fileReadTooLarge, path, QStringLiteral("The file is larger than 512 MiB."));
    const VeskError changed = fileError(VeskFileErrorCode::fileReadCorruptFile, path, QStringLiteral("The file changed while it was read."));

    LibraryPlistHandler handler(opened->size);
    QByteArray block(kBlockBytes, Qt::Uninitialized);
    qint64 gathered = 0;
    while (true) {
        if (VeskTaskContext::isCancelled())
            return VeskError::cancelled();
        // One byte more than the size fstat reported shows a file that grew.
        const qint64 room = opened->size - gathered;
        // Once the expected bytes are in, a single byte is requested as a probe. A file of
        // 1,500,000 bytes is asked for 1,048,576, then 451,424, then 1, if no read comes up short.
        const qint64 wanted = room > 0 ? std::min<qint64>(room, kBlockBytes) : 1;
        const ssize_t count = posixcalls::readSome(opened->descriptor, block.data(), static_cast<std::size_t>(wanted));
        if (count < 0)
            return VeskError{VeskError::Domain::Posix, errno, path, QStringLiteral("The file could not be read.")};
        if (count == 0)
            break;
        // The probe returned a byte, so the file grew; that byte is never fed.
        if (room <= 0)
            return changed;
        if (gathered == 0) {
            if (auto status = checkLeadingBytes(block.constData(), static_cast<qsizetype>(count)); !status)
                return VeskError{status.error().domain, status.error().code, path, status.error().message};
        }
        gathered += count;
        if (auto status = handler.feed(block.constData(), static_cast<std::size_t>(count), false); !status) {
            VeskError error = status.error();
            error.path = path;
            return error;
        }
    }
    // The end came before the reported size, so the file shrank. This is checked before the final
    // feed so that the cause is reported as a change, not as a parse error.
    if (gathered != opened->size)
        return changed;
    if (auto status = handler.feed(nullptr, 0, true); !status) {
        VeskError error = status.error();
        error.path = path;
        return error;
    }
    return handler.finish();
}

} // namespace vesk::MusicLibraryXmlReader
