#pragma once

#include <QString>
#include <QUrl>

namespace vesk {

// The one rule by which the model turns file URLs into paths. Track ids, the
// paths of cached title records and relocations all go through it, so that a
// path written by one of them matches the path computed by another.
namespace VeskPaths {

// `url` with its path standardized: "." components removed, ".." components
// resolved against the component before them ("/.." is "/"), repeated and
// trailing slashes removed. Nothing is looked up on disk, so symbolic links
// are not resolved. Non-file URLs get their dot segments resolved only.
QUrl standardizedFileURL(const QUrl& url);

// The path of a URL as the model stores it: the local file path of a file URL
// (fully decoded), the decoded URL path of any other URL.
QString path(const QUrl& url);

// The standardized path of `url`: path(standardizedFileURL(url)).
QString standardizedPath(const QUrl& url);

// The last component of `path` ("b.flac" for "/a/b.flac", "a" for "/a/"),
// empty for "/" and for the empty path.
QString lastPathComponent(const QString& path);

// The folder that holds `path`: "/a" for "/a/b.flac", "/" for "/b.flac".
QString parentFolderPath(const QString& path);

} // namespace VeskPaths

} // namespace vesk
