#pragma once

#include "LibraryNormalization.h"
#include "LibraryPlaylistMemberIndex.h"
#include "LibraryPlaylistMembershipResolver.h"
#include "LibraryRecordChanges.h"
#include "LibraryRecordList.h"
#include "LibrarySmartPlaylistEvaluator.h"
#include "LibraryTrackRecord.h"
#include "LibraryTrackRecordView.h"
#include "PlaylistFolder.h"
#include "SavedPlaylist.h"

#include <core/VeskResult.h>
#include <core/VeskSaveDelay.h>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace vesk {

struct LibraryCollectionExportSnapshot;
struct MusicLibrarySnapshot;
struct MusicXMLPlaylistImport;
struct MusicXMLTrackImport;
class MusicLibraryRepository;

// The one in-memory owner of the music library: track records, playlist
// folders and manual and smart playlists. Lives on the main thread; every
// operation is called there. Each operation that changes the library ends by
// marking it changed: the revision advances (and the records revision too
// when the records changed), playlist counts that the change may have moved
// are dropped, and 0.35 s after the last change (or 5 s after the first
// unsaved one, while changes go on) one snapshot goes to the repository's
// background writer. A manual playlist's kept count follows a change by
// the members it touches (see ManualCountFollow) rather than being counted
// again. An operation that finds nothing to do
// changes nothing, not even the revision. `flushPersistence` writes the
// library synchronously at quit.
//
// Problems the user should hear about (a library file that could not be
// read, a save that failed) appear in `errorText`, each kind once per session.
class MusicLibraryStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

public:
    // A playlist's record count and the playlist as it was counted, at the
    // library's revision then.
    struct PlaylistRecordCountCacheEntry {
        SavedPlaylist counted;
        qint64 count = 0;
        qint64 revision = 0;
    };
    // Shared copies of the lists a playlist count reads, for counting away
    // from the main thread.
    struct RecordCountSource {
        LibraryRecordList tracks;
        LibraryTrackIndex trackIndexByID;
        QList<PlaylistFolder> folders;
        QList<SavedPlaylist> playlists;
        qint64 revision = 0;
        qint64 recordsRevision = 0;
    };
    using PlaylistRecordCounts = QList<std::pair<SavedPlaylist, qint64>>;

    static constexpr int kSaveDelayMilliseconds = 350;
    // A change of the records naming more ids than this drops the manual
    // playlists' kept counts instead of following them.
    static constexpr qsizetype kFollowedMemberKeys = 8192;
    // While changes go on, the library is still saved at least this often.
    static constexpr int kLongestSaveWaitMilliseconds = 5000;

    // Loads and sanitizes the library synchronously before returning.
    explicit MusicLibraryStore(std::shared_ptr<MusicLibraryRepository> repository, QObject* parent = nullptr);
    ~MusicLibraryStore() override;

    // The records, shared in blocks: a copy costs next to nothing and keeps
    // what it saw while the library changes.
    const LibraryRecordList& tracks() const { return m_tracks; }
    const QList<PlaylistFolder>& folders() const { return m_folders; }
    const QList<SavedPlaylist>& playlists() const { return m_playlists; }
    // The canonical ids that manual playlists name: places the user gave.
    QSet<QString> manualPlaylistMemberKeys() const { return manualPlaylistMemberKeys(m_playlists); }
    static QSet<QString> manualPlaylistMemberKeys(const QList<SavedPlaylist>& playlists);
    qint64 revision() const { return m_revision; }
    // Advances only when the records change (not their folders and
    // playlists): what is worked out from the records alone holds while it
    // stays.
    qint64 recordsRevision() const { return m_recordsRevision; }
    // Advances only when the folders or the playlists change.
    qint64 listsRevision() const { return m_listsRevision; }
    // Which records each change touched, for readers that follow the
    // records change by change instead of looking at all of them again.
    const LibraryRecordChanges& recordChanges() const { return m_recordChanges; }
    const LibraryTrackIndex& trackIndexByID() const { return m_trackIndexByID; }
    // The positions of the records of the file at `path` (a file's CUE
    // segments share it), found by its canonical form.
    QList<qsizetype> positionsAtPath(const QString& path) const;
    // The positions of the records at `path` or anywhere below it as a
    // folder: one range of the paths in order, so a folder's records are
    // found without looking at the rest of the library.
    QList<qsizetype> positionsAtOrBelow(const QString& path) const;
    // Whether the standing indexes (id -> record, path -> records, member ->
    // its places in the manual playlists) are what building them from the
    // records and playlists anew gives. For tests.
    bool indexesMatchRecords() const;
    QString errorText() const { return m_errorText; }

    // ---- Store, index and saving ----
    // Builds the indexes from the records anew (a load, an import).
    void rebuildTrackIndex();
    // The given ids that name a record, in order, without repeats, at most 250000.
    QList<QString> existingTrackIDs(const QList<QString>& ids) const;
    // Marks everything changed, the records too.
    void markChanged();
    // Version 1 with the current lists, cut to the library's caps.
    MusicLibrarySnapshot snapshot() const;
    // Cancels the pending save and writes the current library before
    // returning. Called once at quit.
    void flushPersistence();
    // Hands the current library to the writer now, without the save delay,
    // and calls `done` on the main thread once it is written, told whether it
    // reached the disk (not when the store is gone by then). For changes
    // that must not be lost to a kill right after them.
    void saveImmediately(std::function<void(bool saved)> done);

    // ---- Folders and playlists ----
    std::optional<PlaylistFolder> createFolder(const QString& name, std::optional<QUuid> parentID);
    std::optional<QUuid> existingFolderID(const QUuid& id) const;
    // A name no sibling holds (case-insensitive): the base, or the base with
    // " 2", " 3", ... (the base cut so that it and the suffix fit the name
    // length).
    QString uniqueFolderName(const QString& base, std::optional<QUuid> parentID) const;
    QString uniquePlaylistName(const QString& base, std::optional<QUuid> folderID) const;
    std::optional<SavedPlaylist> addPlaylist(const QString& name, std::optional<QUuid> folderID,
        SavedPlaylistKind kind, const QList<QString>& trackIDs, const QList<SmartPlaylistRule>& rules,
        bool matchesAllRules, std::optional<SmartPlaylistSortField> sortField,
        std::optional<bool> sortAscending, std::optional<qint64> limit);
    void replacePlaylist(const SavedPlaylist& playlist);
    void renameFolder(const QUuid& folderID, const QString& name);
    void deleteFolder(const QUuid& folderID);
    void deletePlaylist(const QUuid& playlistID);
    void removeTracks(const QSet<QString>& trackIDs, const QUuid& playlistID);
    void sortFolders();
    void sortPlaylists();
    // The playlist's records in member order, as they are now (see
    // LibraryTrackRecordView).
    LibraryTrackRecordView records(const SavedPlaylist& playlist) const;
    qint64 recordCount(const SavedPlaylist& playlist);
    // The playlist's count when one is kept that still holds (it was counted
    // over the current records, or followed to them, picking the same
    // records then); none when it would have to be counted.
    std::optional<qint64> keptRecordCount(const SavedPlaylist& playlist) const;
    RecordCountSource recordCountSource() const;
    // Counts `playlists` (of `source`) over the source's lists, on any
    // thread; stops early, with what it counted, when asked.
    static PlaylistRecordCounts countRecords(const RecordCountSource& source, const QList<SavedPlaylist>& playlists,
        const std::function<bool()>& stopRequested);
    // Keeps counts made over a source of this library; nothing while its
    // records have changed since.
    void keepRecordCounts(qint64 revision, qint64 recordsRevision, const PlaylistRecordCounts& counts);

    // ---- Value rules (the same as LibraryNormalization's) ----
    static QString normalizedName(const QString& text, const QString& fallback, qsizetype maxCharacters)
    {
        return LibraryNormalization::normalizedName(text, fallback, maxCharacters);
    }
    static QList<SmartPlaylistRule> normalizedRules(const QList<SmartPlaylistRule>& rules)
    {
        return LibraryNormalization::normalizedRules(rules);
    }
    static LibraryTrackRecord normalizedRecord(const LibraryTrackRecord& record, const QString& fallbackTitle)
    {
        return LibraryNormalization::normalizedRecord(record, fallbackTitle);
    }
    static std::optional<double> cueSegmentStart(const QString& recordID, const QString& path)
    {
        return LibraryNormalization::cueSegmentStart(recordID, path);
    }

    // ---- Records ----
    std::optional<LibraryTrackRecord> record(const QString& trackID) const;
    // Counts one play: playCount + 1 (never beyond 2^63 - 2), lastPlayed = date.
    void updateRecord(const QString& trackID, const QDateTime& playedAt);
    // Records for the tracks that have none, each knowing its file a moment
    // later (see noteFileIdentities), and marked when a watched folder told
    // of them; a track that has one gives its record the file fields that
    // changed, and the favourite mark.
    void noteTracks(const QList<LibraryTrackSource>& tracks, const QSet<QString>& favoriteIDs,
        bool byWatchedFolder = false);
    // What a rename keeps of a new record's file (see LibraryFileIdentity),
    // looked at on the pool after noteTracks: given to the record of `id`
    // while it is still at `path` and knows nothing of its file.
    struct FileIdentityNoted {
        QString id;
        QString path;
        QString identity;
    };
    void noteFileIdentities(const QList<FileIdentityNoted>& noted);
    // The files at `paths` were written, or others renamed over them: what
    // their records know of them is looked at again on the pool and renewed
    // in one change. A look that a move of files overtook is made again at
    // the same paths, for the records there then.
    void renewFileIdentities(const QStringList& paths);
    // Whether a look renewFileIdentities asked for has not come back yet.
    bool isRenewingFileIdentities() const { return !m_fileIdentityLooks.isEmpty(); }
    // Whether one such look at the file at `path` has not come back yet:
    // what the records there know of their file may be older than it.
    bool isRenewingFileIdentityAt(const QString& path) const;
    void addTracks(const QList<QString>& trackIDs, const QUuid& playlistID);
    void applyEditedRecords(const QList<LibraryTrackRecord>& records);
    // The same as applyEditedRecords (the name the playback side uses).
    void updateRecords(const QList<LibraryTrackRecord>& records) { applyEditedRecords(records); }
    void setFavorite(bool favorite, const QString& trackID);
    void relinkRecord(const QString& oldTrackID, const LibraryTrackSource& newTrack);
    // Many relinks as one change, each as relinkRecord takes it, in order:
    // a record that another already holds the new id of takes that one's
    // place (a blank record giving way), the other goes.
    void relinkRecordsTakingPlaces(const QList<QPair<QString, LibraryTrackSource>>& moves);
    // Relinks many records at once, as one change: each (old id, new track)
    // moves that record, its playlist places with it. Names may be swapped
    // or rotated among the records moved; a record whose new id another
    // record keeps (one not moved away), or one a record moved earlier in
    // the list takes, stays where it is. Answers the canonical old ids of
    // those that stayed.
    QSet<QString> relinkRecords(const QList<QPair<QString, LibraryTrackSource>>& moves);
    // relinkRecords worked out on another thread, over a copy of the
    // records, for a move of very many files: the main thread then only
    // takes the result in, or learns that the records changed meanwhile
    // and the move must be worked out again.
    struct RelinkBase {
        LibraryRecordList tracks;
        qint64 recordsRevision = 0;
        QList<SavedPlaylist> playlists;
    };
    struct PreparedRelink {
        qint64 recordsRevision = 0;
        LibraryRecordList tracks;
        LibraryTrackIndex trackIndexByID;
        std::map<QString, QList<qsizetype>> positionsByPath;
        std::vector<qsizetype> changedPositions;
        QHash<QString, QString> newIDByOldKey;
        // The canonical old ids of the records that stayed.
        QSet<QString> skipped;
        // The playlists of the base, and, where their members followed the
        // records (any changed), the playlists and their member index as
        // they are then: taken while the playlists are still those of the
        // base (the whole library's members are not looked at here).
        QList<SavedPlaylist> playlistsBase;
        bool playlistsFollowed = false;
        std::optional<QList<SavedPlaylist>> playlists;
        LibraryPlaylistMemberIndex playlistMembers;
    };
    RelinkBase relinkBase() const { return {m_tracks, m_recordsRevision, m_playlists}; }
    // Any thread.
    static PreparedRelink prepareRelinkRecords(const RelinkBase& base, const QList<QPair<QString, LibraryTrackSource>>& moves);
    // Main thread: false (nothing changed) when the records changed since
    // the base was taken.
    bool applyPreparedRelink(PreparedRelink&& prepared);
    // The sequence of the last move of files the records follow; saved with
    // them, so that the next start follows only the moves after it.
    qint64 appliedFileMoves() const { return m_appliedFileMoves; }
    // Advances it; saved with the next change.
    void setAppliedFileMoves(qint64 sequence);
    // The same for the library file on disk: as loaded, or as last saved
    // (fileMovesSaved tells when it changes).
    qint64 fileMovesOnDisk() const { return m_fileMovesOnDisk; }
    // Removes the records of the given ids. Playlists are left as they are:
    // the caller removes only records that no playlist names.
    void removeRecords(const QSet<QString>& trackIDs);
    // The library order: artist, album, disc, track, title.
    static bool sortedRecords(const LibraryTrackRecord& a, const LibraryTrackRecord& b);

    // ---- Library property-list import ----
    // Merges what the property-list reader found: copies imported values onto
    // the records of imported files (never clearing a field), and recreates
    // its folders and playlists, reusing those of the same parent and name
    // (ignoring case). A reused manual playlist gains the imported members it
    // lacks and loses none. Creates or removes no record.
    void applyMusicXMLImport(const QList<MusicXMLTrackImport>& tracks, const QList<MusicXMLPlaylistImport>& playlists);

    // ---- Exports ----
    // Each copies the library now and works on a pool thread; `done` runs on
    // the main thread with the outcome (the cancellation error once `stop`
    // is requested), unless `context` is gone by then.
    void exportJSON(const QString& destination, std::stop_token stop, QObject* context,
        std::function<void(VeskStatus)> done) const;
    // The library as the XML property list other music programs read.
    void exportMusicXML(const QString& destination, std::stop_token stop, QObject* context,
        std::function<void(VeskStatus)> done) const;
    void collectionExportSnapshot(bool includingSmartPlaylists, std::stop_token stop, QObject* context,
        std::function<void(VeskResult<LibraryCollectionExportSnapshot>)> done) const;

Q_SIGNALS:
    void tracksChanged();
    void foldersChanged();
    void playlistsChanged();
    void revisionChanged(qint64 revision);
    void errorTextChanged(const QString& errorText);
    void fileMovesSaved(qint64 sequence);
    // Records took new ids in one change (a relink): canonical old id ->
    // new id, for each moved record (names swapped among them each to its
    // own record). Sent once the change is made, for holders of ids that
    // must follow their records (an editor sheet open over them).
    void recordsRelinked(const QHash<QString, QString>& newIDByOldKey);

private:
    enum Change : unsigned { tracksChange = 1, foldersChange = 2, playlistsChange = 4 };

    // How a change moves the manual playlists' kept counts, followed by the
    // members it touches instead of by counting the playlists again: a
    // manual playlist counts its members that name a record, so only those
    // naming an id whose record the change adds, takes out or renames can
    // move it. Each such canonical id is noted before the change
    // (noteMemberKey: the places naming it, per playlist, and how many of
    // them name a record then) and looked at again after it
    // (followManualCounts). The work grows with the ids noted, their places
    // and the number of playlists, never with the library or a playlist's
    // length (see kFollowedMemberKeys).
    struct MemberTally {
        qsizetype places = 0;
        qsizetype resolved = 0;
    };
    struct ManualCountFollow {
        // The manual playlists whose kept count is followed, with their
        // number of members before the change.
        QHash<QUuid, qsizetype> membersBefore;
        QSet<QString> keys;
        QHash<QUuid, MemberTally> before;
        bool begun = false;
        bool givenUp = false;

        // Too much changes to follow: the manual counts are dropped.
        void giveUp()
        {
            begun = givenUp = true;
            keys.clear();
            before.clear();
        }
    };
    void noteMemberKey(ManualCountFollow& follow, const QString& key);
    // Notes the old and new ids of relinked records (canonical old id -> new id).
    void noteRelinkedMembers(ManualCountFollow& follow, const QHash<QString, QString>& newIDByOldKey);
    void followManualCounts(const ManualCountFollow& follow);
    // Tallies the places of `key` in the manual playlists, as they are now.
    void tallyMember(const QString& key, QHash<QUuid, MemberTally>& tally) const;
    // Keeps the count of a manual playlist whose members were all just
    // found among the records (existingTrackIDs): its length.
    void keepManualCount(const SavedPlaylist& playlist);
    // Ends a change that added or took out records, or set what they know
    // of their files: the manual counts follow, the smart ones are dropped.
    void commitRecordsFollowingCounts(const ManualCountFollow& follow);

    void loadLibrary();
    // What loading does to each surviving playlist (names, folder, members
    // or rules, limit); reads only the index and `folderIDs`, so playlists
    // are cleaned in parallel.
    void sanitizeLoadedPlaylist(SavedPlaylist& playlist, const QSet<QUuid>& folderIDs) const;
    void scheduleSave();
    void saveNow();
    // Once the snapshot handed over now is on disk, its moves are.
    void noteFileMovesWhenSaved(qint64 sequence);
    void commit(unsigned changes, bool countsChecked = false);
    // Takes the records at `positions` out of the list and the indexes.
    void removePositions(std::vector<qsizetype> positions);
    // The indexes follow one record: taken out before its id or path
    // changes, put in after.
    void unindexRecord(qsizetype position);
    void indexRecord(qsizetype position);
    // The path index built from the records anew.
    std::map<QString, QList<qsizetype>> pathIndexFromRecords() const { return pathIndexOf(m_tracks); }
    // The path index, once the one being made at load is done.
    std::map<QString, QList<qsizetype>>& positionsByPath() const;
    static std::map<QString, QList<qsizetype>> pathIndexOf(const LibraryRecordList& records);
    // Manual playlists name the moved records by their new ids (canonical
    // old id -> new id). Answers whether any playlist changed.
    bool followPlaylistMembers(const QHash<QString, QString>& newIDByOldKey);
    // The same over given playlists and their member index. Any thread.
    static bool followPlaylistMembersIn(QList<SavedPlaylist>& playlists, LibraryPlaylistMemberIndex& index,
        const QHash<QString, QString>& newIDByOldKey);
    // Ends a relink whose manual playlists were followed (`playlistsChanged`
    // when any changed). The manual playlists' counts follow their members
    // (`follow`, noted before the records moved). A smart playlist's count
    // is kept when it reads the same values from the records before and
    // after (`before`: each changed record as it was; none, when too many
    // or records were taken out, drops them all).
    void commitRelink(const std::optional<QList<std::pair<qsizetype, LibraryTrackRecord>>>& before,
        bool playlistsChanged, const ManualCountFollow& follow);
    // The member index, once the one being made at load is done.
    LibraryPlaylistMemberIndex& playlistMembers() const;
    // Ends a change that set new values on the records at the given
    // positions (`before` holds each as it was; none added, removed or given
    // another id): the playlist counts it cannot have moved are kept, every
    // manual playlist's (its members are ids) and each smart playlist's that
    // reads the same values from the records before and after. Without
    // `before` (too many records to compare) every count is dropped.
    void commitRecordEdits(const std::optional<QList<std::pair<qsizetype, LibraryTrackRecord>>>& before);
    void advanceRevision(unsigned changes, bool countsChecked = false);
    void reportSaveFailure(const VeskError& error);
    void setErrorText(const QString& text);
    qint64 indexOf(const QString& trackID) const;
    qsizetype playlistPosition(const QUuid& id) const;
    QString uniqueName(const QString& base, std::optional<QUuid> parent, bool forFolders) const;
    // The steps of applyMusicXMLImport; each returns the changes it made.
    // The folder step maps each imported folder's external id to the folder
    // it became, for the playlist step.
    unsigned importTrackValues(const QList<MusicXMLTrackImport>& tracks);
    unsigned importFolders(const QList<MusicXMLPlaylistImport>& playlists, const QDateTime& now,
        QHash<QString, QUuid>& folderIDByExternalID);
    unsigned importPlaylists(const QList<MusicXMLPlaylistImport>& playlists, const QDateTime& now,
        const QHash<QString, QUuid>& folderIDByExternalID);

    LibraryRecordList m_tracks;
    QList<PlaylistFolder> m_folders;
    QList<SavedPlaylist> m_playlists;
    qint64 m_appliedFileMoves = 0;
    qint64 m_fileMovesOnDisk = 0;
    // The last look at each path's file renewFileIdentities asked for
    // (canonical path -> its number): only that one is taken.
    QHash<QString, quint64> m_fileIdentityLooks;
    quint64 m_lastFileIdentityLook = 0;
    qint64 m_revision = 0;
    qint64 m_recordsRevision = 0;
    qint64 m_listsRevision = 0;
    LibraryTrackIndex m_trackIndexByID;
    // Canonical path -> positions of its records, in path order. Read and
    // written only through positionsByPath(): the index of the records as
    // loaded is made off the main thread (m_pendingPositionsByPath) and
    // taken in at its first use.
    mutable std::map<QString, QList<qsizetype>> m_positionsByPath;
    mutable std::future<std::map<QString, QList<qsizetype>>> m_pendingPositionsByPath;
    // Where the manual playlists name each record. Read and written only
    // through playlistMembers(): the index of the playlists as loaded is
    // made off the main thread and taken in at its first use.
    mutable LibraryPlaylistMemberIndex m_playlistMembers;
    mutable std::future<LibraryPlaylistMemberIndex> m_pendingPlaylistMembers;
    QHash<QUuid, PlaylistRecordCountCacheEntry> m_playlistRecordCountCache;
    // Which records each change touched, and the columns of the records
    // that smart playlists are evaluated over, kept up to date from it.
    // Every change of m_tracks stamps the positions it touched.
    LibraryRecordChanges m_recordChanges;
    mutable LibrarySmartPlaylistEvaluator m_smartEvaluator;
    QTimer m_persistenceTimer;
    VeskSaveDelay m_saveDelay{kSaveDelayMilliseconds, kLongestSaveWaitMilliseconds};
    QUuid m_timerGeneration;
    QUuid m_persistenceGeneration;
    std::shared_ptr<MusicLibraryRepository> m_repository;

    QString m_errorText;
    bool m_unusableFileFound = false;
    bool m_changedSinceLoad = false;
    bool m_saveFailureReported = false;
};

} // namespace vesk
