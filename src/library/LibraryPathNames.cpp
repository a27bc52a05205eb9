/*
 * Cuts a file path at its slashes to get album and artist names, and tells whether a title is one
 * the file name alone gives.
 */
#include "LibraryPathNames.h"

#include "LibraryNormalization.h"

#include "core/TrackTitleText.h"

namespace vesk {

namespace {

// Last path component of a folder path; the root's own name is empty.
QString lastComponent(const QString& folderPath)
{
    const qsizetype slash = folderPath.lastIndexOf(u'/');
    return slash < 0 ? folderPath : folderPath.mid(slash + 1);
}

QString parentFolder(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash <= 0)
        return slash == 0 ? QStringLiteral("/") : QString();
    return path.left(slash);
}

} // namespace

LibraryPathNames LibraryPathNames::of(const QString& filePath)
{
    // For "/x/y/a.flac" this gives album "y" and artist "x"; for "/a.flac" folder and parent are
    // both "/", so both names are empty.
    const QString folder = parentFolder(filePath);
    return {lastComponent(folder), lastComponent(parentFolder(folder))};
}

bool LibraryPathNames::isTitleOf(const QString& title, const QString& filePath)
{
    return title == TrackTitleText::displayTitleOfPath(filePath)
        || title == LibraryNormalization::fallbackTitle(filePath);
}

} // namespace vesk
