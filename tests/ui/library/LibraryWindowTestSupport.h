/*
 * Gives the tests a MusicLibraryStore that needs no disk. makeLibrary packs its lists into one
 * snapshot, wraps that in a MemoryLibraryRepository and builds the store over it, while the other
 * helpers make the records, playlists and folders that go into those lists. The dates they set are
 * fixed, so they do not vary between runs; playlist and folder ids are random.
 */
#pragma once

// What the library window's tests share: a library store over records held
// in memory, and records made from a few fields.

#include "library/MusicLibraryStore.h"
#include "ui/library/LibraryWindowViewState.h"
#include "library/MusicLibrarySnapshot.h"
#include "library/MusicLibraryRepository.h"

#include <QDateTime>

#include <memory>

namespace vesk::test {

// Drops each write and reports success, so load() returns the starting snapshot however often the
// store has changed.
class MemoryLibraryRepository final : public MusicLibraryRepository {
public:
    explicit MemoryLibraryRepository(MusicLibrarySnapshot snapshot)
        : m_snapshot(std::move(snapshot))
    {
    }
    MusicLibraryLoadResult load() override { return {m_snapshot, false}; }
    void enqueue(const MusicLibrarySnapshot&, const QUuid&) override { }
    bool writeSynchronously(const MusicLibrarySnapshot&, const QUuid&) override { return true; }
    void setWriteFailureObserver(std::function<void(const VeskError&)>) override { }

private:
    MusicLibrarySnapshot m_snapshot;
};

// Takes the lists by value, so a caller can keep its own copy and look records up by their ids
// afterwards.
inline std::unique_ptr<MusicLibraryStore> makeLibrary(
    QList<LibraryTrackRecord> tracks, QList<SavedPlaylist> playlists = {}, QList<PlaylistFolder> folders = {})
{
    MusicLibrarySnapshot snapshot;
    snapshot.tracks = LibraryRecordList(std::move(tracks));
    snapshot.playlists = std::move(playlists);
    snapshot.folders = std::move(folders);
    return std::make_unique<MusicLibraryStore>(std::make_shared<MemoryLibraryRepository>(std::move(snapshot)));
}

// The path doubles as the id, which lets a test name a record by its path; two records made with
// the same path would share an id.
inline LibraryTrackRecord makeRecord(const QString& path, const QString& title, const QString& artist = {},
    const QString& album = {}, const QString& genre = {})
{
    LibraryTrackRecord record;
    record.id = path;
    record.path = path;
    record.title = title;
    record.artist = artist;
    record.album = album;
    record.genre = genre;
    // Takes what follows the last dot: "/m/a.flac" gives "FLAC".
    record.fileFormat = path.section(u'.', -1).toUpper();
    record.dateAdded = QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC);
    return record;
}

// Records enough that the window works out its texts and counts aside:
// "Song 0" ... in two folders.
inline QList<LibraryTrackRecord> recordsWorkedOutAside()
{
    QList<LibraryTrackRecord> tracks;
    // Record 4077, for example, is "Song 4077" by "Artist 27" in the Odd folder; the artists
    // repeat after fifty.
    for (int i = 0; i < int(LibraryWindowViewState::kPreparedAsideRecords); ++i) {
        tracks.append(makeRecord(QStringLiteral("/media/u/Disk/Music/%1/%2.flac").arg(i % 2 ? "Odd" : "Even").arg(i),
            QStringLiteral("Song %1").arg(i), QStringLiteral("Artist %1").arg(i % 50)));
    }
    return tracks;
}

inline SavedPlaylist makePlaylist(const QString& name, QList<QString> trackIDs, std::optional<QUuid> folderID = {},
    SavedPlaylistKind kind = SavedPlaylistKind::manual)
{
    SavedPlaylist playlist;
    // A new id on each call, so a test must keep the returned playlist to select it later.
    playlist.id = QUuid::createUuid();
    playlist.name = name;
    playlist.folderID = folderID;
    playlist.kind = kind;
    playlist.trackIDs = std::move(trackIDs);
    playlist.createdAt = playlist.modifiedAt = QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC);
    return playlist;
}

inline PlaylistFolder makeFolder(const QString& name, std::optional<QUuid> parentID = {})
{
    PlaylistFolder folder;
    folder.id = QUuid::createUuid();
    folder.name = name;
    folder.parentID = parentID;
    folder.createdAt = QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC);
    return folder;
}

} // namespace vesk::test
