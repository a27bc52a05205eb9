#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// Track list or album grid.
enum class LibraryDisplayMode { tracks, albums };

const QList<LibraryDisplayMode>& allLibraryDisplayModes();
QString rawValue(LibraryDisplayMode mode);
std::optional<LibraryDisplayMode> libraryDisplayModeFromRaw(const QString& raw);

} // namespace vesk
