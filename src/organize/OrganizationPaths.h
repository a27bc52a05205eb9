#pragma once

#include <QString>

#include <optional>

namespace vesk {

// Path texts below an organization root. Every root is handled alike,
// "/" and roots written with a trailing "/" included: a root's paths are
// never built with a doubled separator, and a path below "/" keeps its
// first folder.
namespace OrganizationPaths {

// `name` (one or more components) appended to `folder` with one "/"
// between them; `name` alone when `folder` is empty.
QString joined(const QString& folder, const QString& name);

// The folder that holds `path`, with "." and ".." resolved as text
// ("/a" gives "/", "/a/b/" gives "/a").
QString folderOf(const QString& path);

// `path` relative to `root`, both with "." and ".." resolved as text: the
// empty text for the root itself, nothing when `path` does not lie at or
// below `root` ("/r/a/b" below "/r" or "/r/" gives "a/b", below "/" gives
// "r/a/b").
std::optional<QString> relativeBelow(const QString& path, const QString& root);

} // namespace OrganizationPaths

} // namespace vesk
