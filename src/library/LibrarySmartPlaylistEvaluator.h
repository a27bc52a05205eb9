#pragma once

#include "LibraryPlaylistMembershipResolver.h"
#include "LibraryRecordChanges.h"
#include "LibraryTextColumn.h"
#include "LibraryRecordList.h"
#include "LibraryTrackRecord.h"
#include "PlaylistFolder.h"
#include "SavedPlaylist.h"

#include <QList>
#include <QUuid>

#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace vesk {

// Counts and lists the members of smart playlists over the store's records,
// with the same results as LibraryPlaylistMembershipResolver, but from
// columns of the records' values that are kept up to date change by change:
// after a play or an edit only the records it touched are looked at again.
// Texts are folded once per distinct text and a text rule is decided once
// per distinct text and kept; each sort keeps every record in its order, so
// that a sorted playlist is its members picked out of that order; long
// steps are spread over the cores. The store owns one; main thread only.
class LibrarySmartPlaylistEvaluator {
public:
    struct Library {
        const LibraryRecordList& records;
        // Which records each change touched.
        const LibraryRecordChanges& changes;
        const QList<PlaylistFolder>& folders;
        const QList<SavedPlaylist>& playlists;
        // Every change of the library gives a new revision.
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
    };
    // A text rule's outcome for each distinct text of its column, by code,
    // as far as the column had texts when it was last asked.
    struct Verdicts {
        quint64 epoch = 0;
        std::vector<char> holds;
    };
    using VerdictKey = std::tuple<int, SmartPlaylistComparison, QString>;
    // The last playlist matched, so that its count and its records at the
    // same revision are worked out once.
    struct Match {
        QUuid id;
        QList<SmartPlaylistRule> rules;
        bool all = true;
        qint64 revision = 0;
        std::vector<char> flags;
    };
    // What places a record in the order of one sort, from the columns'
    // places and value keys; records tied on both go by their ids.
    struct SortKey {
        std::pair<qint64, qint64> primary;
        quint32 title;
    };

    // Brings every column and order made so far up to date with the records.
    void follow(const Library& library);
    // One flag per record: whether the record satisfies the playlist's rules.
    const std::vector<char>& matching(const SavedPlaylist& smart, const Library& library);
    void applyRule(const LibraryPlaylistMembershipResolver::PreparedRule& rule, bool all, const Library& library,
        std::vector<char>& flags);
    const std::vector<char>& verdicts(SmartPlaylistField field, SmartPlaylistComparison comparison,
        const QString& operand, LibraryTextColumn& texts);
    LibraryTextColumn& ruleTexts(SmartPlaylistField field, const Library& library);
    LibraryTextColumn& sortTexts(SmartPlaylistSortField field, const Library& library);
    LibraryTextColumn& folderTexts(const Library& library);
    template <typename T, typename Get>
    const Column<T>& column(std::map<SmartPlaylistField, Column<T>>& columns, SmartPlaylistField field,
        const Library& library, Get get);
    const LibraryFolderNamesMap& folderNames(const Library& library);
    // Every record position in the order of `field`, ascending or not, ties
    // broken by the title's place and then by the id's.
    const std::vector<quint32>& order(SmartPlaylistSortField field, bool ascending, const Library& library);
    void updateOrder(SmartPlaylistSortField field, bool ascending, std::vector<quint32>& positions,
        const std::vector<qsizetype>* changed, const Library& library);

    std::optional<quint64> m_seenStamp;
    qsizetype m_seenCount = 0;
    std::map<SmartPlaylistField, LibraryTextColumn> m_ruleTexts;
    std::map<SmartPlaylistSortField, LibraryTextColumn> m_sortTexts;
    std::map<SmartPlaylistField, Column<double>> m_numbers;
    std::map<SmartPlaylistField, Column<qint64>> m_dates;
    std::map<SmartPlaylistField, Column<char>> m_flags;
    std::map<VerdictKey, Verdicts> m_verdicts;
    qsizetype m_verdictBytes = 0;
    // Each order with the stamp of the changes it follows: brought up to
    // date when asked for, so that a play costs nothing for sorts no
    // playlist shown uses.
    struct Order {
        std::vector<quint32> positions;
        quint64 stamp = 0;
    };
    std::map<std::pair<SmartPlaylistSortField, bool>, Order> m_orders;
    Match m_match;
    bool m_haveMatch = false;
    // The folder names, with the lists they were built from: shared copies,
    // so the same data pointers mean unchanged lists (a change in the store
    // detaches its lists from these).
    LibraryFolderNamesMap m_folderNames;
    QList<PlaylistFolder> m_namedFolders;
    QList<SavedPlaylist> m_namedPlaylists;
    bool m_haveFolderNames = false;
    quint64 m_folderNamesGeneration = 0;
    // The folder-name column, and the folder names it was made from.
    std::optional<LibraryTextColumn> m_folderTexts;
    std::optional<quint64> m_folderColumnNames;
};

} // namespace vesk
