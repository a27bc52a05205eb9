#pragma once

#include "ui/library/LibraryFileLocations.h"

#include <QList>

#include <optional>

namespace vesk {

class LibraryRecordColumns;
class MusicLibraryStore;

// What the sidebar's "Library" and "File Locations" sections show.
struct LibrarySidebarSummary {
    QList<LibraryFileFolderEntry> fileFolders;
    qint64 mostPlayedCount = 0;
    qint64 favoriteCount = 0;

    static LibrarySidebarSummary compute(const MusicLibraryStore& library, LibraryRecordColumns& columns);
};

// The summary of the library's current revision, worked out once per
// revision however often the sidebar asks.
class LibrarySidebarSummaryCache {
public:
    const LibrarySidebarSummary& summary(const MusicLibraryStore& library, LibraryRecordColumns& columns);

private:
    std::optional<qint64> m_revision;
    LibrarySidebarSummary m_value;
};

} // namespace vesk
