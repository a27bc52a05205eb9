#pragma once

#include "LibraryPlaylistMembershipResolver.h"
#include "LibraryTextColumn.h"
#include "LibraryTrackRecord.h"
#include "PlaylistFolder.h"
#include "SavedPlaylist.h"

#include <QList>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace vesk {

// Counts and lists the members of smart playlists over the store's records,
// with the same results as LibraryPlaylistMembershipResolver, but with the
// records' values taken into columns once per library revision: texts
// folded once per distinct text, the folder names built once, each rule
// tested column by column and long steps spread over the cores. The store
// owns one; main thread only.
class LibrarySmartPlaylistEvaluator {
public:
    struct Library {
        const QList<LibraryTrackRecord>& records;
        const QList<PlaylistFolder>& folders;
        const QList<SavedPlaylist>& playlists;
        // Every change of the library gives a new revision; the columns are
        // brought up to date when it differs from the last one seen.
        qint64 revision;
    };

    qint64 count(const SavedPlaylist& smart, const Library& library);
    // Member positions in member order.
    QList<qint64> members(const SavedPlaylist& smart, const Library& library);

private:
    template <typename T>
    struct Column {
        std::vector<T> values;
        std::vector<char> present; // dates only: whether the record has one
        bool current = false;
    };
    struct Text {
        LibraryTextColumn column;
        bool current = false;
    };

    void follow(const Library& library);
    // One flag per record: whether the record satisfies the playlist's rules.
    std::vector<char> matching(const SavedPlaylist& smart, const Library& library);
    void applyRule(const LibraryPlaylistMembershipResolver::PreparedRule& rule, bool all, const Library& library,
        std::vector<char>& flags);
    LibraryTextColumn& ruleTexts(SmartPlaylistField field, const Library& library);
    LibraryTextColumn& sortTexts(SmartPlaylistSortField field, const Library& library);
    LibraryTextColumn& idTexts(const Library& library);
    template <typename T, typename Get>
    const Column<T>& column(std::map<SmartPlaylistField, Column<T>>& columns, SmartPlaylistField field,
        const Library& library, Get get);
    const LibraryFolderNamesMap& folderNames(const Library& library);
    void sortMembers(QList<qint64>& positions, const SavedPlaylist& smart, const Library& library);

    std::optional<qint64> m_revision;
    std::map<SmartPlaylistField, Text> m_ruleTexts;
    std::map<SmartPlaylistSortField, Text> m_sortTexts;
    Text m_ids; // the last word of a sort: record ids by code points
    std::map<SmartPlaylistField, Column<double>> m_numbers;
    std::map<SmartPlaylistField, Column<qint64>> m_dates;
    std::map<SmartPlaylistField, Column<char>> m_flags;
    // The folder names, with the lists they were built from: shared copies,
    // so the same data pointers mean unchanged lists (a change in the store
    // detaches its lists from these).
    LibraryFolderNamesMap m_folderNames;
    QList<PlaylistFolder> m_namedFolders;
    QList<SavedPlaylist> m_namedPlaylists;
    bool m_haveFolderNames = false;
    quint64 m_folderNamesGeneration = 0;
    // What the folder-name column was last made from: the folder names and
    // the id column's codes.
    std::optional<std::pair<quint64, quint64>> m_folderColumnSources;
};

} // namespace vesk
