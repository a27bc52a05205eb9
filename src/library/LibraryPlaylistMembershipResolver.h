#pragma once

#include "LibraryCollectionExportSnapshot.h"
#include "LibraryRecordList.h"
#include "LibraryTrackRecord.h"
#include "PlaylistFolder.h"
#include "SavedPlaylist.h"

#include <core/VeskResult.h>

#include <QDateTime>
#include <QHash>
#include <QList>

#include <optional>
#include <utility>

namespace vesk {

// Map from record id (canonical form) to its position in the record list.
using LibraryTrackIndex = QHash<QString, qint64>;
// Map from record id (canonical form) to the folder-names text of the
// record: the names of every folder holding a manual playlist that lists it.
using LibraryFolderNamesMap = QHash<QString, QString>;

// Which records belong to a playlist. Stateless: every function works on the
// values it is given and may run on any thread. With `checksCancellation`
// set, the long walks poll the current background task and end with the
// cancellation error, returning nothing partial.
namespace LibraryPlaylistMembershipResolver {

// A rule with its value parsed once: a number for numeric fields, an
// instant for date fields, the folded text for text fields.
struct PreparedRule {
    SmartPlaylistRule rule;
    std::optional<double> numericValue;
    std::optional<QDateTime> dateValue; // in UTC
    std::optional<QString> foldedValue;
};

QList<PreparedRule> prepare(const QList<SmartPlaylistRule>& rules);
bool matches(const PreparedRule& rule, const LibraryTrackRecord& record, QStringView folderNames);

// The parts of `matches`, for evaluators that test many records at once:
// the value a field reads from a record, and how a comparison judges it.
double numberOf(SmartPlaylistField field, const LibraryTrackRecord& record);
// Milliseconds since the epoch; none for a record never played.
std::optional<qint64> dateOf(SmartPlaylistField field, const LibraryTrackRecord& record);
bool flagOf(SmartPlaylistField field, const LibraryTrackRecord& record);
// The text of a text field other than the folder names; absent is null.
const QString& textOf(SmartPlaylistField field, const LibraryTrackRecord& record);
bool numberHolds(SmartPlaylistComparison comparison, double value, double operand);
bool dateHolds(SmartPlaylistComparison comparison, qint64 value, qint64 operand);
bool flagHolds(SmartPlaylistComparison comparison, bool value);
bool textHolds(SmartPlaylistComparison comparison, const QString& folded, const QString& operand);

VeskResult<qint64> count(const SavedPlaylist& playlist, const LibraryRecordList& records,
    const LibraryTrackIndex& trackIndex, const LibraryFolderNamesMap& folderNames, bool checksCancellation);
// Member positions in member order.
VeskResult<QList<qint64>> members(const SavedPlaylist& playlist, const LibraryRecordList& records,
    const LibraryTrackIndex& trackIndex, const LibraryFolderNamesMap& folderNames, bool checksCancellation);
VeskResult<LibraryFolderNamesMap> folderNamesByTrackID(const QList<PlaylistFolder>& folders,
    const QList<SavedPlaylist>& playlists, bool checksCancellation);
// Whether `a` comes before `b` in a smart playlist sorted by `field`.
bool sortsBefore(const LibraryTrackRecord& a, const LibraryTrackRecord& b, SmartPlaylistSortField field,
    bool ascending);
// The sort field's own three-way comparison (0: tied), and the order of
// records tied on it and on their sort titles: their canonical ids.
int comparePrimary(const LibraryTrackRecord& a, const LibraryTrackRecord& b, SmartPlaylistSortField field);
// For the sort fields that are not texts: a key whose order is the field's
// order (an absent year below every year, an absent last play the most
// distant past).
std::pair<qint64, qint64> valueSortKey(const LibraryTrackRecord& record, SmartPlaylistSortField field);
bool isTextSort(SmartPlaylistSortField field);
QString sortText(const LibraryTrackRecord& record, SmartPlaylistSortField field);
// The same text without a copy where the record holds it as it is; else it
// is made in `scratch`.
const QString& sortText(const LibraryTrackRecord& record, SmartPlaylistSortField field, QString& scratch);
bool idBefore(const LibraryTrackRecord& a, const LibraryTrackRecord& b);
// The largest number of members a smart playlist keeps; none for no limit.
std::optional<qint64> effectiveLimit(const SavedPlaylist& playlist);
// Whether any rule of a smart playlist looks at the folder names.
bool usesPlaylistFolder(const SavedPlaylist& playlist);
// Whether a smart playlist's rules and order read the same from `before`
// as from `after`, so that a record changed from one to the other in place
// leaves the playlist's members and their order as they were.
bool readsAlike(const SavedPlaylist& smart, const LibraryTrackRecord& before, const LibraryTrackRecord& after);

VeskResult<LibraryCollectionExportSnapshot> buildExportSnapshot(const LibraryRecordList& records,
    const QList<PlaylistFolder>& folders, const QList<SavedPlaylist>& playlists,
    const LibraryTrackIndex& trackIndex, bool includingSmartPlaylists);

} // namespace LibraryPlaylistMembershipResolver

} // namespace vesk
