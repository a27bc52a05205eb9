/*
 * Turns each display mode into a text and back. Reading back compares with the texts the writing
 * side gives, so both directions share one spelling.
 */
#include "ui/library/LibraryDisplayMode.h"

namespace vesk {

const QList<LibraryDisplayMode>& allLibraryDisplayModes()
{
    static const QList<LibraryDisplayMode> modes = {LibraryDisplayMode::tracks, LibraryDisplayMode::albums};
    return modes;
}

QString rawValue(LibraryDisplayMode mode)
{
    return mode == LibraryDisplayMode::tracks ? QStringLiteral("tracks") : QStringLiteral("albums");
}

std::optional<LibraryDisplayMode> libraryDisplayModeFromRaw(const QString& raw)
{
    for (const LibraryDisplayMode mode : allLibraryDisplayModes()) {
        if (raw == rawValue(mode))
            return mode;
    }
    // Any other text gives no value, "Tracks" too, since the comparison is case-sensitive.
    return std::nullopt;
}

} // namespace vesk
