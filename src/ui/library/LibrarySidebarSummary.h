#pragma once

#include "library/LibraryRecordList.h"
#include "library/LibraryTrackRecord.h"
#include "library/browse/LibraryFileLocations.h"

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
    // The same over the records the columns follow; safe on any thread that
    // owns the columns.
    static LibrarySidebarSummary compute(LibraryRecordColumns& columns);
    // The "Library" counts alone, without the file locations.
    static LibrarySidebarSummary counts(const LibraryRecordList& records);
};

// The summary of the library's current records, worked out once per records
// revision however often the sidebar asks.
class LibrarySidebarSummaryCache {
public:
    const LibrarySidebarSummary& summary(const MusicLibraryStore& library, LibraryRecordColumns& columns);
    // The kept summary when it is of this records revision or a later one.
    const LibrarySidebarSummary* keptSince(qint64 revision) const
    {
        return m_revision && *m_revision >= revision ? &m_value : nullptr;
    }
    // Keeps a summary worked out elsewhere for the records of `revision`.
    void keep(qint64 revision, LibrarySidebarSummary summary)
    {
        m_revision = revision;
        m_value = std::move(summary);
    }

private:
    std::optional<qint64> m_revision;
    LibrarySidebarSummary m_value;
};

} // namespace vesk
