/*
 * Merges the tracks, folders and playlists of a parsed library XML into the store's own lists.
 * Folders are placed before playlists, because placing one records its store ID under its external
 * ID, and playlists find their parent through that map. Each step returns a mask of what it
 * changed, and the store is sorted, reindexed and committed once, after all three. Nothing already
 * in the store is removed: imported values overwrite a record's fields only where present, and
 * matching folders and playlists are reused.
 */
#include "MusicLibraryStore.h"

#include "LibraryLimits.h"
#include "LibraryNormalization.h"
#include "MusicXMLTrackImport.h"
#include "MusicXMLPlaylistImport.h"

#include <core/VeskPaths.h>
#include <core/VeskUuid.h>

#include <QHash>
#include <QSet>

namespace vesk {

namespace {

// Where a folder or playlist lies and its name folded for the
// case-insensitive match; a null id is the top level.
using PlaceKey = QPair<QUuid, QString>;

PlaceKey placeKey(const std::optional<QUuid>& parent, const QString& name)
{
    return {parent.value_or(QUuid()), name.toCaseFolded()};
}

std::optional<QString> usableText(const std::optional<QString>& text)
{
    // Absent and blank both come out as nullopt, so callers test once: "  Jazz " gives "Jazz",
    // while "   " gives nothing.
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

void copyText(const LibraryOptionalText& from, QString& to)
{
    if (const auto text = usableText(from.toOptional()))
        to = *text;
}

void copyText(const LibraryOptionalText& from, LibraryOptionalText& to)
{
    if (const auto text = usableText(from.toOptional()))
        to = *text;
}

void copyInteger(const LibraryOptionalInteger& from, LibraryOptionalInteger& to)
{
    if (from)
        to = from;
}

template <typename From, typename To>
void copyValue(const std::optional<From>& from, To& to)
{
    // Presence decides, not the value: an imported false or 0 is a value and overwrites the
    // record's own.
    if (from)
        to = *from;
}

// The record with every value the import holds; absent values and blank
// texts leave the record's own.
void applyImportedValues(const MusicXMLTrackImport& in, LibraryTrackRecord& record)
{
    copyText(in.title, record.title);
    copyText(in.artist, record.artist);
    copyText(in.albumArtist, record.albumArtist);
    copyText(in.album, record.album);
    copyText(in.genre, record.genre);
    copyText(in.composer, record.composer);
    copyText(in.lyricist, record.lyricist);
    copyInteger(in.year, record.year);
    copyText(in.originalReleaseDate, record.originalReleaseDate);
    copyInteger(in.trackNumber, record.trackNumber);
    copyInteger(in.trackCount, record.trackCount);
    copyInteger(in.discNumber, record.discNumber);
    copyInteger(in.discCount, record.discCount);
    copyInteger(in.bpm, record.bpm);
    copyText(in.work, record.work);
    copyText(in.movement, record.movement);
    copyText(in.comment, record.comment);
    copyText(in.lyrics, record.lyrics);
    copyText(in.barcode, record.barcode);
    copyText(in.sortTitle, record.sortTitle);
    copyText(in.sortArtist, record.sortArtist);
    copyText(in.sortAlbum, record.sortAlbum);
    if (in.isCompilation)
        record.isCompilation = in.isCompilation;
    if (in.rating)
        record.rating = *in.rating;
    if (in.playCount)
        record.playCount = *in.playCount;
    if (in.lastPlayed)
        record.lastPlayed = in.lastPlayed;
    copyValue(in.dateAdded, record.dateAdded);
    copyValue(in.customVolume, record.customVolume);
    copyValue(in.startTime, record.startTime);
    if (in.endTime)
        record.endTime = in.endTime;
    copyValue(in.isFavorite, record.isFavorite);
}

// Adds to `playlist` the members of `members` it lacks, in their order,
// up to the member limit; returns whether it grew.
bool addMissingMembers(SavedPlaylist& playlist, const QList<QString>& members)
{
    // Compared by canonical ID, but appended in the form given. With a and b held, importing b, c,
    // c leaves a, b, c: the second c is refused because each appended key joins the set too.
    QSet<QString> present;
    for (const QString& id : std::as_const(playlist.trackIDs))
        present.insert(LibraryNormalization::canonicalID(id));
    bool grew = false;
    for (const QString& id : members) {
        // Checked before each append, so a playlist already at or over the limit is left as it is
        // and never cut down.
        if (playlist.trackIDs.size() >= kMaxPlaylistTrackIDs)
            break;
        const QString key = LibraryNormalization::canonicalID(id);
        if (present.contains(key))
            continue;
        present.insert(key);
        playlist.trackIDs.append(id);
        grew = true;
    }
    return grew;
}

} // namespace

void MusicLibraryStore::applyMusicXMLImport(const QList<MusicXMLTrackImport>& tracks,
    const QList<MusicXMLPlaylistImport>& playlists)
{
    // One time for the whole import, so that everything it creates or extends carries the same
    // stamp.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QHash<QString, QUuid> folderIDByExternalID;
    unsigned changes = importTrackValues(tracks);
    changes |= importFolders(playlists, now, folderIDByExternalID);
    changes |= importPlaylists(playlists, now, folderIDByExternalID);
    // An import that alters nothing, such as a repeated one whose values and members are all held
    // already, ends here without a commit.
    if (changes == 0)
        return;
    // Sorting has to wait until here: importPlaylists keeps positions into m_playlists while it
    // works, and reordering the list would make them point at other playlists.
    sortFolders();
    sortPlaylists();
    rebuildTrackIndex();
    commit(changes);
}

// Track values onto the records of the imported files.
unsigned MusicLibraryStore::importTrackValues(const QList<MusicXMLTrackImport>& tracks)
{
    unsigned changes = 0;
    for (const MusicXMLTrackImport& imported : tracks) {
        // Import entries are matched to records by standardized path alone; a file the library
        // does not hold is skipped, not added.
        const qint64 position = indexOf(VeskPaths::standardizedPath(imported.url));
        if (position < 0)
            continue;
        const LibraryTrackRecord& stored = m_tracks[position];
        // The values go onto a copy, so the stored record stays intact for the comparison below.
        LibraryTrackRecord record = stored;
        applyImportedValues(imported, record);
        // Normalizing comes before comparing, so a value that normalization turns back into the
        // stored one does not count as a change.
        record = LibraryNormalization::normalizedRecord(record, LibraryNormalization::fallbackTitle(record.path));
        if (record == stored)
            continue;
        m_tracks.mutableAt(position) = std::move(record);
        m_recordChanges.touch(position);
        changes |= tracksChange;
    }
    return changes;
}

// Folders, parents first: a folder whose parent is not placed yet waits
// for a later pass; those whose parent never comes (missing, dropped, or
// a cycle) end at the top level.
unsigned MusicLibraryStore::importFolders(const QList<MusicXMLPlaylistImport>& playlists, const QDateTime& now,
    QHash<QString, QUuid>& folderIDByExternalID)
{
    unsigned changes = 0;
    // Filled from the back so that the first folder of a place wins.
    QHash<PlaceKey, QUuid> folderByPlace;
    for (auto it = m_folders.crbegin(); it != m_folders.crend(); ++it)
        folderByPlace.insert(placeKey(it->parentID, it->name), it->id);

    // Gives an imported folder a store ID, by reuse or by creation, and records it for its
    // children and playlists. False means that no folder matched and the limit is reached. Reuse
    // is tried first, so a full library still accepts folders it already has.
    const auto placeFolder = [&](const MusicXMLPlaylistImport& imported, const std::optional<QUuid>& parent,
                                 bool mayReuse) {
        const QString name = LibraryNormalization::normalizedName(imported.name, QStringLiteral("Folder"), kMaxFolderNameCharacters);
        if (mayReuse) {
            const auto found = folderByPlace.constFind(placeKey(parent, name));
            if (found != folderByPlace.constEnd()) {
                folderIDByExternalID.insert(imported.externalID, *found);
                return true;
            }
        }
        if (m_folders.size() >= kMaxLibraryFolders)
            return false;
        PlaylistFolder folder{makeUuid(), uniqueFolderName(name, parent), parent, now};
        // Keyed by the name the folder really got, which uniqueFolderName may have altered. Both
        // maps are filled before the append, which moves the folder away.
        folderByPlace.insert(placeKey(parent, folder.name), folder.id);
        folderIDByExternalID.insert(imported.externalID, folder.id);
        m_folders.append(std::move(folder));
        changes |= foldersChange;
        return true;
    };
    QList<const MusicXMLPlaylistImport*> pending;
    for (const MusicXMLPlaylistImport& imported : playlists) {
        if (imported.isFolder)
            pending.append(&imported);
    }
    // Folders placed earlier in a pass already count as parents. A, B in A, C in B takes one pass;
    // the reverse order C, B, A takes three, placing A, then B, then C. A pass that places nothing
    // ends the loop, so it cannot run forever.
    while (!pending.isEmpty()) {
        QList<const MusicXMLPlaylistImport*> deferred;
        bool progress = false;
        for (const MusicXMLPlaylistImport* imported : std::as_const(pending)) {
            std::optional<QUuid> parent;
            if (imported->parentExternalID) {
                const auto found = folderIDByExternalID.constFind(*imported->parentExternalID);
                if (found == folderIDByExternalID.constEnd()) {
                    deferred.append(imported);
                    continue;
                }
                parent = *found;
            }
            // A folder refused here is not deferred. It gets no entry in the map, so its children
            // keep waiting and are handled as having no parent.
            if (placeFolder(*imported, parent, true))
                progress = true;
        }
        // Two folders that name each other as parent reach this point together, and both go to the
        // top level.
        if (!progress) {
            for (const MusicXMLPlaylistImport* imported : std::as_const(deferred)) {
                if (m_folders.size() >= kMaxLibraryFolders)
                    continue;
                placeFolder(*imported, std::nullopt, true);
            }
            break;
        }
        pending = std::move(deferred);
    }
    return changes;
}

// Playlists: a manual playlist of the same folder and name is reused.
unsigned MusicLibraryStore::importPlaylists(const QList<MusicXMLPlaylistImport>& playlists, const QDateTime& now,
    const QHash<QString, QUuid>& folderIDByExternalID)
{
    unsigned changes = 0;
    QHash<PlaceKey, qsizetype> manualPlaylistByPlace;
    // Walked from the back, so the first of several playlists with the same place is the one kept.
    // Only manual ones are entered; a playlist of another kind with the same name is never
    // extended.
    for (qsizetype i = m_playlists.size() - 1; i >= 0; --i) {
        const SavedPlaylist& playlist = m_playlists[i];
        if (playlist.kind == SavedPlaylistKind::manual)
            manualPlaylistByPlace.insert(placeKey(playlist.folderID, playlist.name), i);
    }
    for (const MusicXMLPlaylistImport& imported : playlists) {
        if (imported.isFolder)
            continue;
        // Stays empty, meaning the top level, when the parent was not placed or is not in the
        // import.
        std::optional<QUuid> folderID;
        if (imported.parentExternalID) {
            const auto found = folderIDByExternalID.constFind(*imported.parentExternalID);
            if (found != folderIDByExternalID.constEnd())
                folderID = *found;
        }
        const QString name = LibraryNormalization::normalizedName(imported.name, QStringLiteral("Playlist"), kMaxPlaylistNameCharacters);
        const QList<QString> members = existingTrackIDs(imported.trackPaths);
        const auto found = manualPlaylistByPlace.constFind(placeKey(folderID, name));
        if (found != manualPlaylistByPlace.constEnd()) {
            // The user's playlist keeps every member it has, in its order;
            // the imported members it lacks follow.
            SavedPlaylist& playlist = m_playlists[*found];
            // Taken before the append, since afterwards the size no longer tells where the new
            // members begin.
            const qsizetype held = playlist.trackIDs.size();
            if (addMissingMembers(playlist, members)) {
                playlistMembers().add(playlist, held);
                // Reached only if the playlist grew; one that already has all the members keeps
                // its modification time.
                playlist.modifiedAt = now;
                changes |= playlistsChange;
            }
            continue;
        }
        // Skips this entry instead of ending the loop, because later entries may still match
        // existing playlists and extend them. Below the limit a playlist is created even if none
        // of its members are found.
        if (m_playlists.size() >= kMaxLibraryPlaylists)
            continue;
        SavedPlaylist playlist;
        playlist.id = makeUuid();
        playlist.name = uniquePlaylistName(name, folderID);
        playlist.folderID = folderID;
        playlist.kind = SavedPlaylistKind::manual;
        playlist.trackIDs = members;
        playlist.matchesAllRules = true;
        playlist.createdAt = now;
        playlist.modifiedAt = now;
        // The size before the append is the position the new playlist will take. Entering it lets
        // a later import entry with the same folder and name add to this playlist instead of
        // creating a second one.
        manualPlaylistByPlace.insert(placeKey(folderID, playlist.name), m_playlists.size());
        playlistMembers().add(playlist);
        m_playlists.append(std::move(playlist));
        changes |= playlistsChange;
    }
    return changes;
}

} // namespace vesk
