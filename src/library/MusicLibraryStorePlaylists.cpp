/*
 * Creates, edits and deletes folders and playlists, and works out how many records a playlist
 * picks. An edit cleans its input, changes the lists, brings the member index and kept counts
 * along, and calls `commit` last. Counts are kept beside the playlist as it was counted, and a
 * lookup counts anew when that no longer matches. A change of records is bracketed instead:
 * `noteMemberKey` tallies the affected ids before it, `followManualCounts` tallies them again
 * after it and adds the difference. `countRecords` reads only copies, so it can run on another
 * thread, and `keepRecordCounts` takes its results in.
 */
#include "MusicLibraryStore.h"

#include "LibraryLimits.h"
#include "LibraryPlaylistMembershipResolver.h"
#include "LibraryNormalization.h"

#include <core/VeskUuid.h>

namespace vesk {

namespace {

constexpr int kLastNumberedSuffix = 9999;
constexpr qsizetype kRandomSuffixCharacters = 6;

// A limit below 1 becomes no limit, so 0 and -5 both give an empty value. Anything above the cap
// is lowered to it.
std::optional<qint64> clampedLimit(std::optional<qint64> limit)
{
    if (!limit || *limit < 1)
        return std::nullopt;
    return std::min(*limit, kMaxSmartPlaylistLimit);
}

template <typename Entry, typename ParentOf>
bool clashes(const QString& candidate, const std::optional<QUuid>& parent, const QList<Entry>& list, ParentOf parentOf)
{
    for (const Entry& entry : list) {
        // Two empty parents compare equal, so entries at the top level are siblings of each other.
        // The same name under another parent is no clash.
        if (parentOf(entry) == parent && entry.name.compare(candidate, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The base followed by `suffix`, the base cut so that both fit the name
// length: a longer name would be cut again, and lose its suffix, when the
// library is loaded next time.
QString withSuffix(const QString& base, const QString& suffix, qsizetype maxCharacters)
{
    // The suffix length comes off the allowance first: " 12" takes three characters, so the base
    // keeps at most the maximum less three.
    return LibraryNormalization::cutToCharacters(base, maxCharacters - suffix.size()) + suffix;
}

} // namespace

// Tries the base, then numbered names from 2, scanning the siblings for each one. With "Mix" and
// "mix 2" present, base "Mix" clashes, "Mix 2" clashes because case is ignored, and "Mix 3" is
// returned.
QString MusicLibraryStore::uniqueName(const QString& base, std::optional<QUuid> parent, bool forFolders) const
{
    const qsizetype maxCharacters = forFolders ? kMaxFolderNameCharacters : kMaxPlaylistNameCharacters;
    auto taken = [&](const QString& candidate) {
        return forFolders ? clashes(candidate, parent, m_folders, [](const PlaylistFolder& f) { return f.parentID; })
                          : clashes(candidate, parent, m_playlists, [](const SavedPlaylist& p) { return p.folderID; });
    };
    if (!taken(base))
        return base;
    for (int number = 2; number <= kLastNumberedSuffix; ++number) {
        const QString candidate = withSuffix(base, u' ' + QString::number(number), maxCharacters);
        if (!taken(candidate))
            return candidate;
    }
    // Reached when every number up to 9999 is taken; a piece of a fresh UUID then stands in for
    // the number.
    return withSuffix(base, u' ' + makeUuidString().left(kRandomSuffixCharacters), maxCharacters);
}

QString MusicLibraryStore::uniqueFolderName(const QString& base, std::optional<QUuid> parentID) const
{
    return uniqueName(base, parentID, true);
}

QString MusicLibraryStore::uniquePlaylistName(const QString& base, std::optional<QUuid> folderID) const
{
    return uniqueName(base, folderID, false);
}

// Answers the id itself or nothing, so callers can assign the result straight back and turn an
// unknown folder into the top level.
std::optional<QUuid> MusicLibraryStore::existingFolderID(const QUuid& id) const
{
    for (const PlaylistFolder& folder : m_folders) {
        if (folder.id == id)
            return id;
    }
    return std::nullopt;
}

std::optional<PlaylistFolder> MusicLibraryStore::createFolder(const QString& name, std::optional<QUuid> parentID)
{
    // At the cap the request is refused with an empty result, and nothing is changed or committed.
    if (m_folders.size() >= kMaxLibraryFolders)
        return std::nullopt;
    QString normalized = LibraryNormalization::normalizedName(name, QStringLiteral("New Folder"), kMaxFolderNameCharacters);
    // Settled before the name is chosen: a vanished parent means the top level, and the name has
    // to be unique among the siblings the folder will really have.
    if (parentID)
        parentID = existingFolderID(*parentID);
    PlaylistFolder folder{makeUuid(), uniqueFolderName(normalized, parentID), parentID, QDateTime::currentDateTimeUtc()};
    m_folders.append(folder);
    sortFolders();
    commit(foldersChange);
    return folder;
}

std::optional<SavedPlaylist> MusicLibraryStore::addPlaylist(const QString& name, std::optional<QUuid> folderID,
    SavedPlaylistKind kind, const QList<QString>& trackIDs, const QList<SmartPlaylistRule>& rules,
    bool matchesAllRules, std::optional<SmartPlaylistSortField> sortField, std::optional<bool> sortAscending,
    std::optional<qint64> limit)
{
    if (m_playlists.size() >= kMaxLibraryPlaylists)
        return std::nullopt;
    const bool smart = kind == SavedPlaylistKind::smart;
    const QString normalized = LibraryNormalization::normalizedName(name,
        smart ? QStringLiteral("Smart Playlist") : QStringLiteral("New Playlist"), kMaxPlaylistNameCharacters);
    if (folderID)
        folderID = existingFolderID(*folderID);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    SavedPlaylist playlist;
    playlist.id = makeUuid();
    // Needs the final `folderID`, since uniqueness is judged within that folder.
    playlist.name = uniquePlaylistName(normalized, folderID);
    playlist.folderID = folderID;
    playlist.kind = kind;
    // Ids without a record and repeats fall out here. `keepManualCount` below relies on this when
    // it takes the length of the list as the count.
    playlist.trackIDs = existingTrackIDs(trackIDs);
    playlist.createdAt = now;
    playlist.modifiedAt = now;
    if (smart) {
        playlist.rules = LibraryNormalization::normalizedRules(rules);
        playlist.matchesAllRules = matchesAllRules;
        playlist.smartSortField = sortField;
        playlist.smartSortAscending = sortAscending;
        playlist.smartLimit = clampedLimit(limit);
    }
    // The member index has to learn of each playlist that joins the list, otherwise later tallies
    // by id would miss its members.
    playlistMembers().add(playlist);
    m_playlists.append(playlist);
    keepManualCount(playlist);
    sortPlaylists();
    commit(playlistsChange);
    return playlist;
}

// Replaces the stored playlist of the same id, cleaning the given value as a new playlist would
// be. An unknown id changes nothing.
void MusicLibraryStore::replacePlaylist(const SavedPlaylist& value)
{
    const qsizetype position = playlistPosition(value.id);
    if (position < 0)
        return;
    // A reference into the list, not a copy: it stays good for the fallback name and the index
    // removal below, until the assignment overwrites that element.
    const SavedPlaylist& stored = m_playlists[position];
    SavedPlaylist replacement = value;
    replacement.name = LibraryNormalization::normalizedName(value.name, stored.name, kMaxPlaylistNameCharacters);
    replacement.trackIDs = existingTrackIDs(value.trackIDs);
    replacement.rules = LibraryNormalization::normalizedRules(value.rules);
    if (value.kind == SavedPlaylistKind::smart) {
        replacement.smartLimit = clampedLimit(value.smartLimit);
    } else {
        // A playlist that is not smart carries no sort or limit, so leftovers from an earlier
        // smart form are cleared.
        replacement.smartSortField.reset();
        replacement.smartSortAscending.reset();
        replacement.smartLimit.reset();
    }
    replacement.modifiedAt = QDateTime::currentDateTimeUtc();
    if (replacement.folderID && !existingFolderID(*replacement.folderID))
        replacement.folderID.reset();
    // The old members leave the index while `stored` still holds them; after the assignment they
    // could no longer be named.
    playlistMembers().remove(stored);
    playlistMembers().add(replacement);
    m_playlists[position] = std::move(replacement);
    // Reads the element in the list because `replacement` has been moved from, and runs before the
    // sort, after which `position` may belong to another playlist.
    keepManualCount(m_playlists[position]);
    sortPlaylists();
    commit(playlistsChange);
}

void MusicLibraryStore::renameFolder(const QUuid& folderID, const QString& name)
{
    for (PlaylistFolder& folder : m_folders) {
        if (folder.id != folderID)
            continue;
        folder.name = LibraryNormalization::normalizedName(name, folder.name, kMaxFolderNameCharacters);
        // Sorting may move another folder under the loop's reference, so the method commits and
        // returns without touching `folder` again.
        sortFolders();
        commit(foldersChange);
        return;
    }
}

// Deletes the folder but not its contents: playlists and folders directly inside it move to the
// top level. Deeper ones keep their own parent, so a nested branch moves as a whole.
void MusicLibraryStore::deleteFolder(const QUuid& folderID)
{
    if (!existingFolderID(folderID))
        return;
    m_folders.removeIf([&](const PlaylistFolder& f) { return f.id == folderID; });
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (SavedPlaylist& playlist : m_playlists) {
        if (playlist.folderID == folderID) {
            playlist.folderID.reset();
            playlist.modifiedAt = now;
        }
    }
    for (PlaylistFolder& folder : m_folders) {
        if (folder.parentID == folderID)
            folder.parentID.reset();
    }
    sortFolders();
    sortPlaylists();
    // Both kinds of change are committed as one, so the library advances once for the whole
    // deletion.
    commit(foldersChange | playlistsChange);
}

void MusicLibraryStore::deletePlaylist(const QUuid& playlistID)
{
    const qsizetype position = playlistPosition(playlistID);
    if (position < 0)
        return;
    // The index is given the playlist's own member list to take out, so this comes before the
    // playlist leaves the list.
    playlistMembers().remove(m_playlists.at(position));
    m_playlists.removeIf([&](const SavedPlaylist& p) { return p.id == playlistID; });
    m_playlistRecordCountCache.remove(playlistID);
    commit(playlistsChange);
}

// Takes members out of a playlist without touching their records. Smart playlists are left alone,
// since their rules choose the records.
void MusicLibraryStore::removeTracks(const QSet<QString>& trackIDs, const QUuid& playlistID)
{
    const qsizetype position = playlistPosition(playlistID);
    if (position < 0 || m_playlists[position].kind == SavedPlaylistKind::smart)
        return;
    QSet<QString> keys;
    for (const QString& id : trackIDs)
        keys.insert(LibraryNormalization::canonicalID(id));
    SavedPlaylist& playlist = m_playlists[position];
    // The index must later be cleared with the member list as it was, so a copy is held before
    // `removeIf` shortens it.
    const SavedPlaylist before = playlist;
    // A kept count loses the members taken out that named a record.
    const auto kept = m_playlistRecordCountCache.find(playlist.id);
    // The count is adjusted only if it still describes this playlist. A stale one is left as it
    // is, because `keptRecordCount` rejects it by the same test.
    const bool following = kept != m_playlistRecordCountCache.end() && picksSameRecords(kept->counted, playlist);
    qsizetype resolvedRemoved = 0;
    // Both sides are compared in canonical form, so differently written forms of one id match. For
    // example, 10 members of which 8 name a record have a count of 8; taking out 3, of which 2
    // name a record, leaves 7 members and a count of 6.
    const qsizetype removed = playlist.trackIDs.removeIf([&](const QString& id) {
        const QString key = LibraryNormalization::canonicalID(id);
        if (!keys.contains(key))
            return false;
        if (following && m_trackIndexByID.contains(key))
            ++resolvedRemoved;
        return true;
    });
    // Nothing matched, so the index, the modification date and the revision all stay as they were.
    if (removed == 0)
        return;
    if (following) {
        kept->count -= resolvedRemoved;
        kept->counted = playlist;
        kept->revision = m_revision;
    }
    // The members after the first one taken out moved up.
    playlistMembers().remove(before);
    // Added back whole, so that the remaining members are indexed at their new places.
    playlistMembers().add(playlist);
    playlist.modifiedAt = QDateTime::currentDateTimeUtc();
    commit(playlistsChange);
}

void MusicLibraryStore::keepManualCount(const SavedPlaylist& playlist)
{
    if (playlist.kind != SavedPlaylistKind::manual) {
        // A replacement may have turned a manual playlist into a smart one, and the length of its
        // member list says nothing about what its rules pick. The old entry goes, and the next
        // request counts.
        m_playlistRecordCountCache.remove(playlist.id);
        return;
    }
    // Its members are the records that existingTrackIDs found, each once.
    m_playlistRecordCountCache.insert(playlist.id, {playlist, playlist.trackIDs.size(), m_revision});
}

void MusicLibraryStore::sortFolders()
{
    LibraryNormalization::sortFolders(m_folders);
}

void MusicLibraryStore::sortPlaylists()
{
    LibraryNormalization::sortPlaylists(m_playlists);
}

LibraryTrackRecordView MusicLibraryStore::records(const SavedPlaylist& playlist) const
{
    QList<qint64> positions;
    if (playlist.kind == SavedPlaylistKind::smart) {
        // The evaluator is also given the record changes and the revision, so that it can bring
        // its columns up to date before picking members.
        positions = m_smartEvaluator.members(playlist, {m_tracks, m_recordChanges, m_folders, m_playlists, m_revision});
    } else {
        // A resolver failure gives an empty view rather than an error.
        positions = LibraryPlaylistMembershipResolver::members(playlist, m_tracks, m_trackIndexByID, {}, false)
                        .valueOr(QList<qint64>());
    }
    // The view finds records by position, so positions outside the current list are removed first.
    positions.removeIf([this](qint64 position) { return position < 0 || position >= m_tracks.size(); });
    return LibraryTrackRecordView(m_tracks, std::move(positions));
}

qint64 MusicLibraryStore::recordCount(const SavedPlaylist& playlist)
{
    if (const std::optional<qint64> kept = keptRecordCount(playlist))
        return *kept;
    const qint64 count = playlist.kind == SavedPlaylistKind::smart
        ? m_smartEvaluator.count(playlist, {m_tracks, m_recordChanges, m_folders, m_playlists, m_revision})
        : LibraryPlaylistMembershipResolver::count(playlist, m_tracks, m_trackIndexByID, {}, false).valueOr(0);
    // Stored under the playlist's id together with the playlist as it was passed. An edited copy
    // with the same id that picks other records fails the match in `keptRecordCount`, is counted,
    // and replaces this entry.
    m_playlistRecordCountCache.insert(playlist.id, {playlist, count, m_revision});
    return count;
}

std::optional<qint64> MusicLibraryStore::keptRecordCount(const SavedPlaylist& playlist) const
{
    // Every entry was counted over the current records (a change of them
    // drops all).
    const auto kept = m_playlistRecordCountCache.constFind(playlist.id);
    if (kept == m_playlistRecordCountCache.constEnd() || !picksSameRecords(kept->counted, playlist))
        return std::nullopt;
    // A playlist that depends on playlist folders can pick other records after a change of folders
    // or playlists, even while the records stay the same. Its count therefore holds only at its
    // own revision: counted at 41, it is refused at 42.
    if (LibraryPlaylistMembershipResolver::usesPlaylistFolder(playlist) && kept->revision != m_revision)
        return std::nullopt;
    return kept->count;
}

MusicLibraryStore::RecordCountSource MusicLibraryStore::recordCountSource() const
{
    return {m_tracks, m_trackIndexByID, m_folders, m_playlists, m_revision, m_recordsRevision};
}

MusicLibraryStore::PlaylistRecordCounts MusicLibraryStore::countRecords(
    const RecordCountSource& source, const QList<SavedPlaylist>& playlists, const std::function<bool()>& stopRequested)
{
    // An engine of its own over the copied records: every record counts as
    // new to it, as after a load.
    LibraryRecordChanges changes;
    changes.reset(source.tracks.size());
    LibrarySmartPlaylistEvaluator evaluator;
    const LibrarySmartPlaylistEvaluator::Library library{
        source.tracks, changes, source.folders, source.playlists, source.revision};
    PlaylistRecordCounts counts;
    counts.reserve(playlists.size());
    for (const SavedPlaylist& playlist : playlists) {
        // Asked before each playlist, so the counts returned after a stop are each complete.
        // `stopRequested` must hold a function, as calling an empty one throws.
        if (stopRequested())
            break;
        const qint64 count = playlist.kind == SavedPlaylistKind::smart
            ? evaluator.count(playlist, library)
            : LibraryPlaylistMembershipResolver::count(playlist, source.tracks, source.trackIndexByID, {}, false)
                  .valueOr(0);
        counts.append({playlist, count});
    }
    return counts;
}

void MusicLibraryStore::keepRecordCounts(qint64 revision, qint64 recordsRevision, const PlaylistRecordCounts& counts)
{
    // Counts over older records may be wrong for any playlist, so the whole batch is dropped.
    if (recordsRevision != m_recordsRevision)
        return;
    for (const auto& [playlist, count] : counts) {
        // A count made here since is newer.
        const auto kept = m_playlistRecordCountCache.constFind(playlist.id);
        // Counts made at revision 12 replace an entry from 10 but leave one from 12 or 15. The
        // entry keeps the source's revision, not the current one, so folder-dependent counts are
        // still refused if the library has moved on.
        if (kept == m_playlistRecordCountCache.constEnd() || kept->revision < revision)
            m_playlistRecordCountCache.insert(playlist.id, {playlist, count, revision});
    }
}

void MusicLibraryStore::noteMemberKey(ManualCountFollow& follow, const QString& key)
{
    // The first key sets up the follow: it records the length of each manual playlist whose count
    // can be followed and drops the other manual counts. It must therefore run before the records
    // or members change.
    if (!follow.begun) {
        follow.begun = true;
        // Only a count that still picks the playlist's records can follow
        // it; the others would be counted anew anyway.
        for (const SavedPlaylist& playlist : std::as_const(m_playlists)) {
            if (playlist.kind != SavedPlaylistKind::manual)
                continue;
            const auto kept = m_playlistRecordCountCache.find(playlist.id);
            if (kept == m_playlistRecordCountCache.end())
                continue;
            if (picksSameRecords(kept->counted, playlist))
                follow.membersBefore.insert(playlist.id, playlist.trackIDs.size());
            else
                m_playlistRecordCountCache.erase(kept);
        }
        // Those of playlists deleted since.
        m_playlistRecordCountCache.removeIf([&](QHash<QUuid, PlaylistRecordCountCacheEntry>::iterator entry) {
            return entry->counted.kind == SavedPlaylistKind::manual && !follow.membersBefore.contains(entry.key());
        });
    }
    // A key is tallied once only; counting its places twice would upset the comparison of lengths
    // afterwards.
    if (follow.givenUp || follow.membersBefore.isEmpty() || follow.keys.contains(key))
        return;
    // The limit counts distinct ids: 8192 are followed, and the next new one gives up the whole
    // follow.
    if (follow.keys.size() >= kFollowedMemberKeys) {
        follow.giveUp();
        return;
    }
    follow.keys.insert(key);
    tallyMember(key, follow.before);
}

void MusicLibraryStore::noteRelinkedMembers(ManualCountFollow& follow, const QHash<QString, QString>& newIDByOldKey)
{
    // Each move notes two ids, the old and the new, so 4096 moves are still followed and 4097 give
    // up before any tallying is done.
    if (2 * newIDByOldKey.size() > kFollowedMemberKeys) {
        follow.giveUp();
        return;
    }
    for (auto moved = newIDByOldKey.cbegin(); moved != newIDByOldKey.cend(); ++moved) {
        noteMemberKey(follow, moved.key());
        // The keys of the map are canonical already, but its values are the new ids as given. The
        // new id matters too, because a playlist may already name it while no record has it.
        noteMemberKey(follow, LibraryNormalization::canonicalID(*moved));
    }
}

void MusicLibraryStore::tallyMember(const QString& key, QHash<QUuid, MemberTally>& tally) const
{
    const LibraryPlaylistMemberIndex::Places* places = playlistMembers().places(key);
    if (!places)
        return;
    // As the resolver looks a member up.
    const auto found = m_trackIndexByID.constFind(key);
    const bool resolved = found != m_trackIndexByID.cend() && *found >= 0 && *found < m_tracks.size();
    for (const LibraryPlaylistMemberIndex::Place& place : *places) {
        // Every place counts, so an id named twice in one playlist adds two. Playlists outside the
        // follow may be tallied as well; their entries are never read.
        MemberTally& counted = tally[place.playlist];
        ++counted.places;
        if (resolved)
            ++counted.resolved;
    }
}

void MusicLibraryStore::followManualCounts(const ManualCountFollow& follow)
{
    // No id was noted, so there is nothing to move and the manual counts stand.
    if (!follow.begun)
        return;
    if (follow.givenUp) {
        m_playlistRecordCountCache.removeIf([](QHash<QUuid, PlaylistRecordCountCacheEntry>::iterator entry) {
            return entry->counted.kind == SavedPlaylistKind::manual;
        });
        return;
    }
    if (follow.membersBefore.isEmpty())
        return;
    QHash<QUuid, MemberTally> after;
    // Meaningful only once the records, their index and the member index all show the change,
    // since the tally reads all three.
    for (const QString& key : follow.keys)
        tallyMember(key, after);
    for (const SavedPlaylist& playlist : std::as_const(m_playlists)) {
        const auto membersBefore = follow.membersBefore.constFind(playlist.id);
        if (membersBefore == follow.membersBefore.cend())
            continue;
        const auto kept = m_playlistRecordCountCache.find(playlist.id);
        if (kept == m_playlistRecordCountCache.end())
            continue;
        // A playlist without a place for any noted id has no tally and reads as zeros, which
        // leaves its count as it was.
        const MemberTally then = follow.before.value(playlist.id);
        const MemberTally now = after.value(playlist.id);
        // Members come and go only among the ids noted (a follow drops one
        // that comes to share its name with another); a playlist that
        // changed otherwise is counted anew.
        if (playlist.kind != SavedPlaylistKind::manual
            || *membersBefore - playlist.trackIDs.size() != then.places - now.places) {
            m_playlistRecordCountCache.erase(kept);
            continue;
        }
        // With a count of 4, taking out the record of one member leaves its place but lowers
        // `resolved` from 1 to 0, giving 3. If a rename merges two resolved members into one,
        // places and `resolved` both go from 2 to 1: the list is one shorter, the check above
        // agrees, and the count drops by 1.
        kept->count += now.resolved - then.resolved;
        kept->counted = playlist;
        kept->revision = m_revision;
    }
}

void MusicLibraryStore::commitRecordsFollowingCounts(const ManualCountFollow& follow)
{
    // Comes after the change and before the commit, so the adjusted counts are in place when the
    // new revision is announced.
    followManualCounts(follow);
    // A smart playlist's rules may match any record added, removed or altered, and the noted ids
    // cannot tell how its count moves, so those counts are made again when asked for.
    m_playlistRecordCountCache.removeIf([](QHash<QUuid, PlaylistRecordCountCacheEntry>::iterator entry) {
        return entry->counted.kind == SavedPlaylistKind::smart;
    });
    // The second argument tells `commit` that the counts have been dealt with here.
    commit(tracksChange, true);
}

// One set over all the given manual playlists: an id named in several appears once, and members
// without a record are included.
QSet<QString> MusicLibraryStore::manualPlaylistMemberKeys(const QList<SavedPlaylist>& playlists)
{
    QSet<QString> keys;
    for (const SavedPlaylist& playlist : playlists)
        if (playlist.kind == SavedPlaylistKind::manual)
            for (const QString& id : playlist.trackIDs)
                keys.insert(LibraryNormalization::canonicalID(id));
    return keys;
}

} // namespace vesk
