/*
 * Computes the paths of a collection export as strings: the tree of playlist folders, the media
 * tree of artist and album folders, and the names of the files in them. Text from a folder,
 * playlist or track passes through sanitizedExportPathComponent before it is joined, so a slash
 * inside a name adds no level. The names are only wishes: the preview and the run hand them to
 * allocateUniqueExportURL, which settles on a free one.
 */
#include "ExportLayout.h"

#include "ExportPathComponent.h"

#include "core/VeskAtomicPersistence.h"

#include <QFileInfo>

namespace vesk::ExportLayout {

QString mediaRoot(const QString& root)
{
    return root + QStringLiteral("/Media");
}

QString playlistFolder(const QString& root, const LibraryCollectionExportSnapshot::Playlist& playlist)
{
    QString folder = root;
    // Deeper folders are dropped, not refused: of 40 names the first 32 become directories and the
    // playlist lands in the last of these.
    const qsizetype levels = std::min<qsizetype>(playlist.folderNames.size(), kMaximumFolderLevels);
    for (qsizetype i = 0; i < levels; ++i)
        folder += QLatin1Char('/') + sanitizedExportPathComponent(playlist.folderNames[i], QStringLiteral("Playlist Folder"));
    return folder;
}

QString playlistFileName(const LibraryCollectionExportSnapshot::Playlist& playlist)
{
    return sanitizedExportPathComponent(playlist.name, QStringLiteral("Playlist"));
}

QString albumFolder(const QString& mediaRoot, const LibraryTrackRecord& record)
{
    return mediaRoot + QLatin1Char('/') + sanitizedExportPathComponent(record.artist, QStringLiteral("Unknown Artist"))
        + QLatin1Char('/') + sanitizedExportPathComponent(record.album, QStringLiteral("Unknown Album"));
}

namespace {

// The file name split at its last dot; a leading dot starts no extension.
std::pair<QString, QString> splitName(const QString& sourcePath)
{
    const QString name = QFileInfo(sourcePath).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // ".flac" and "Song." stay whole, while "Live.2.flac" splits at index 6 into "Live.2" and
    // "flac".
    if (dot <= 0 || dot == name.size() - 1)
        return {name, QString()};
    return {name.left(dot), name.mid(dot + 1)};
}

} // namespace

QString mediaName(const QString& sourcePath, const LibraryTrackRecord& record)
{
    return sanitizedExportPathComponent(splitName(sourcePath).first, record.title);
}

QString mediaExtension(const QString& sourcePath)
{
    const QString extension = splitName(sourcePath).second;
    if (extension.isEmpty())
        return QStringLiteral("audio");
    // Cleaned as a name is, so it can never reach out of the album folder.
    return sanitizedExportPathComponent(extension, QStringLiteral("audio"));
}

std::optional<QString> entrySourcePath(const LibraryTrackRecord& record)
{
    if (!record.path.startsWith(QLatin1Char('/')) || record.path.contains(QLatin1Char('\n'))
        || record.path.contains(QLatin1Char('\r')))
        return std::nullopt;
    return VeskAtomicPersistence::standardizedPath(record.path);
}

} // namespace vesk::ExportLayout
