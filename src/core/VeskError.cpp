/*
 * Turns failure codes into VeskError values whose message is ready to show. File errors take the
 * caller's sentence or, when that is empty, one composed from the code and the last component of
 * the path; POSIX errors join the system's own text and the full path. Each factory sets the
 * domain together with the code, because the same number means different things in different
 * domains.
 */
#include "VeskError.h"

#include <QFileInfo>

#include <cstring>

namespace vesk {

namespace {

QString quotedName(const QString& path)
{
    // Without a path the bare subject still makes a sentence, as in "The file couldn't be saved."
    if (path.isEmpty())
        return QStringLiteral("The file");
    return QStringLiteral("The file \u201C%1\u201D").arg(QFileInfo(path).fileName());
}

} // namespace

QString defaultFileErrorMessage(VeskFileErrorCode code, const QString& path)
{
    const QString name = quotedName(path);
    switch (code) {
    case VeskFileErrorCode::fileNoSuchFile:
        return name + QStringLiteral(" doesn\u2019t exist.");
    case VeskFileErrorCode::fileReadCorruptFile:
        return name + QStringLiteral(" couldn\u2019t be opened because it isn\u2019t in the correct format.");
    case VeskFileErrorCode::fileReadNoSuchFile:
        return name + QStringLiteral(" couldn\u2019t be opened because there is no such file.");
    case VeskFileErrorCode::fileReadUnsupportedScheme:
        return name + QStringLiteral(" couldn\u2019t be opened because it isn\u2019t a regular file.");
    case VeskFileErrorCode::fileReadTooLarge:
        return name + QStringLiteral(" couldn\u2019t be opened because it is too large.");
    case VeskFileErrorCode::fileWriteUnknown:
        return name + QStringLiteral(" couldn\u2019t be saved.");
    case VeskFileErrorCode::fileWriteNoPermission:
        return name + QStringLiteral(" couldn\u2019t be saved because you don\u2019t have permission.");
    case VeskFileErrorCode::fileWriteInvalidFileName:
        return name + QStringLiteral(" couldn\u2019t be saved because the file name is invalid.");
    case VeskFileErrorCode::fileWriteFileExists:
        return name + QStringLiteral(" couldn\u2019t be saved because a file with the same name already exists.");
    case VeskFileErrorCode::fileWriteOutOfSpace:
        return name + QStringLiteral(" couldn\u2019t be saved because there isn\u2019t enough space.");
    }
    // Reached only by a value outside the enumerators, such as a cast integer. With no default
    // label, the compiler can warn about a new enumerator that has no case.
    return name + QStringLiteral(" couldn\u2019t be used.");
}

VeskError VeskError::file(VeskFileErrorCode code, const QString& path, const QString& message)
{
    return VeskError{Domain::File, static_cast<int>(code), path,
        message.isEmpty() ? defaultFileErrorMessage(code, path) : message};
}

VeskError VeskError::posix(int errnoValue, const QString& path)
{
    // With ENOENT and the path /a/b the result reads: No such file or directory: “/a/b”. The exact
    // words depend on the C library and locale.
    QString text = QString::fromLocal8Bit(std::strerror(errnoValue));
    // Guards the index below, which needs at least one character.
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    if (!path.isEmpty())
        text += QStringLiteral(": \u201C%1\u201D").arg(path);
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return VeskError{Domain::Posix, errnoValue, path, text};
}

VeskError VeskError::cancelled()
{
    return VeskError{Domain::Cancelled, 0, {}, QStringLiteral("The operation was cancelled.")};
}

VeskError VeskError::decoding(const QString& message, const QString& path)
{
    return VeskError{Domain::Decoding, 0, path,
        message.isEmpty() ? QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format.")
                          : message};
}

VeskError VeskError::generic(const QString& message)
{
    return VeskError{Domain::Generic, 0, {}, message};
}

} // namespace vesk
