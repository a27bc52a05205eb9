/*
 * Reads a playlist file within a size limit, decodes it and passes the text to the reader its
 * extension selects, along with the folder for relative references.
 */
#include "PlaylistFileEntries.h"

#include "M3UPlaylistReader.h"
#include "PLSPlaylistReader.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskPaths.h"
#include "core/VeskText.h"

#include <optional>

namespace vesk {

QStringList playlistFileEntries(const QString& path)
{
    if (!VeskPaths::isSafeLocalPath(path))
        return {};
    const std::optional<QByteArray> bytes = VeskAtomicPersistence::readBoundedFile(path, kMaxPlaylistFileBytes);
    if (!bytes)
        return {};
    const QString text = VeskText::decodeTextFile(*bytes);
    const QString folderPath = VeskPaths::parentFolderPath(path);
    if (isPLSPlaylistFile(path))
        return PLSPlaylistReader::filePaths(text, folderPath);
    return M3UPlaylistReader::filePaths(text, folderPath);
}

bool isPLSPlaylistFile(QStringView path)
{
    // Without a slash lastIndexOf gives -1, so the name starts at 0. Dots in folder names do not
    // count: "/a.pls/list" is not PLS.
    const QStringView name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return false;
    return name.mid(dot + 1).toString().toLower() == QLatin1String("pls");
}

} // namespace vesk
