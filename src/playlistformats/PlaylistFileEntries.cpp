#include "PlaylistFileEntries.h"

#include "M3UPlaylistReader.h"
#include "PLSPlaylistReader.h"
#include "SupportedAudioFiles.h"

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
    if (SupportedAudioFiles::isPLSPlaylist(path))
        return PLSPlaylistReader::filePaths(text, folderPath);
    return M3UPlaylistReader::filePaths(text, folderPath);
}

} // namespace vesk
