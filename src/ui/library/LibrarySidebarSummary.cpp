/*
 * Works out the sidebar's numbers from the library's records. The compute that takes the library
 * first makes the columns follow it; the other makes one pass for the two counts and a second to
 * tally records per folder, then has folderTree build the rows. The cache repeats this only when
 * the library's records revision differs from the one it keeps.
 */
#include "ui/library/LibrarySidebarSummary.h"

#include "library/MusicLibraryStore.h"
#include "library/browse/LibraryRecordColumns.h"

namespace vesk {

LibrarySidebarSummary LibrarySidebarSummary::compute(const MusicLibraryStore& library, LibraryRecordColumns& columns)
{
    columns.follow(library);
    return compute(columns);
}

LibrarySidebarSummary LibrarySidebarSummary::counts(const LibraryRecordList& records)
{
    LibrarySidebarSummary summary;
    for (const LibraryTrackRecord& record : records) {
        if (record.playCount >= 1)
            ++summary.mostPlayedCount;
        if (record.isFavorite)
            ++summary.favoriteCount;
    }
    return summary;
}

LibrarySidebarSummary LibrarySidebarSummary::compute(LibraryRecordColumns& columns)
{
    const LibraryRecordList& records = columns.records();
    LibrarySidebarSummary summary = counts(records);
    if (records.isEmpty())
        return summary;
    // Counted per distinct folder, then named once each.
    LibraryTextColumn& folders = columns.column(LibraryRecordColumns::Text::folder);
    const auto& codes = folders.codes();
    // Maps a folder code to its number of records and the position of the first, from which the
    // folder's text is read later. Codes 3, 3, 5 give 3 with (2, 0) and 5 with (1, 2).
    QHash<quint32, std::pair<qint64, qint64>> countAndFirst;
    for (qsizetype p = 0; p < records.size(); ++p) {
        auto& entry = countAndFirst[codes[p]];
        if (entry.first++ == 0)
            entry.second = p;
    }
    QHash<QString, qint64> direct;
    direct.reserve(countAndFirst.size());
    for (auto it = countAndFirst.cbegin(); it != countAndFirst.cend(); ++it)
        direct.insert(LibraryRecordColumns::textOf(records.at(it->second), LibraryRecordColumns::Text::folder), it->first);
    summary.fileFolders = LibraryFileLocations::folderTree(direct);
    return summary;
}

const LibrarySidebarSummary& LibrarySidebarSummaryCache::summary(const MusicLibraryStore& library, LibraryRecordColumns& columns)
{
    if (!m_revision || *m_revision != library.recordsRevision()) {
        m_value = LibrarySidebarSummary::compute(library, columns);
        m_revision = library.recordsRevision();
    }
    // The reference points into the cache, so a later recomputation or keep changes what the
    // caller sees through it.
    return m_value;
}

} // namespace vesk
