/*
 * Finds an installed helper program by testing a fixed list of absolute paths in order, without
 * consulting PATH.
 */
#include "VeskFFmpegExecutable.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

const QStringList& ffmpegExecutableCandidates()
{
    static const QStringList candidates{QStringLiteral("/opt/homebrew/bin/ffmpeg"),
        QStringLiteral("/usr/local/bin/ffmpeg"), QStringLiteral("/opt/local/bin/ffmpeg"),
        QStringLiteral("/usr/bin/ffmpeg")};
    return candidates;
}

std::optional<QString> findFFmpegExecutable(const QStringList& candidates)
{
    for (const QString& candidate : candidates) {
        const QByteArray native = QFile::encodeName(candidate);
        struct stat status {};
        // The file type is tested too because a directory with search permission also passes the
        // X_OK check.
        if (::stat(native.constData(), &status) == 0 && S_ISREG(status.st_mode) && ::access(native.constData(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

} // namespace vesk
