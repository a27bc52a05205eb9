#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace vesk {

// One row of the sidebar's "File Locations" tree.
struct LibraryFileFolderEntry {
    // Absolute, standardized folder path: the row's identity and selection.
    QString path;
    // The last path component; "/" for the root.
    QString name;
    int depth = 0;
    // Records directly in this folder.
    qint64 directCount = 0;
    // Records of this folder and of its shown descendants.
    qint64 totalCount = 0;

    friend bool operator==(const LibraryFileFolderEntry&, const LibraryFileFolderEntry&) = default;
};

// The folders that hold the library's files, as a tree of rows: pure
// functions of paths, compared as exact strings. Paths are standardized
// without touching the disk: "." and ".." resolved, repeated and trailing
// separators dropped, no link followed.
namespace LibraryFileLocations {

// At most this many folders are listed.
constexpr int kMaxListedFolders = 5000;

QString standardized(const QString& path);
// The standardized folder of a file path.
QString folderOfFile(const QString& path);
// The folder path less its last component; "/" stays "/".
QString parentFolder(const QString& folder);
// "/" and then each name: "/home/listener" has three.
QStringList components(const QString& path);

// The top of the tree a folder is grouped under: a home folder
// ("/home/<user>"), a volume ("/mnt/<volume>", "/media/<user>/<volume>",
// "/run/media/<user>/<volume>"), else the first folder below "/".
QString fileLocationRoot(const QString& folder);
// The longest common leading components of the folders; "/" when fewer
// than two remain.
QString commonFolderPath(const QStringList& folders);
// The child of `base` on the way to `path`; `path` itself when it is not
// deeper than `base`.
QString childFolderPath(const QString& base, const QString& path);
// File-manager order (case-insensitive, digit runs by value) of the last
// components, ties broken by the whole paths.
bool fileLocationPrecedes(const QString& a, const QString& b);

// The rows for these folders and the number of records directly in each,
// flattened depth-first with parents before children.
QList<LibraryFileFolderEntry> folderTree(const QHash<QString, qint64>& directCounts);

} // namespace LibraryFileLocations

} // namespace vesk
