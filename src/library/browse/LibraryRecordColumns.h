#pragma once

#include "library/LibraryRecordChanges.h"
#include "library/LibraryTextColumn.h"
#include "library/LibraryRecordList.h"
#include "library/LibraryTrackRecord.h"
#include "library/PlaylistFolder.h"
#include "library/SavedPlaylist.h"

#include <QHash>
#include <QUuid>

#include <QList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vesk {

class MusicLibraryStore;

// The texts the library window sorts, searches and groups by, one column
// per text over every record of one library revision: each distinct text is
// folded and ranked once, so that a sort compares integers and a search
// looks at each distinct text once. Built lazily, a column at a time. A
// change of a few records (a play, an edit, a relink, an addition, a
// removal) is followed at those records;
// any other change of the records drops the columns whole. Main thread
// only; the heavy steps run on all cores inside the calls.
class LibraryRecordColumns {
public:
    enum class Text {
        // The fifteen texts a search looks at, in joining order.
        title,
        artist,
        albumArtist,
        album,
        genre,
        composer,
        lyricist,
        work,
        movement,
        comment,
        lyrics,
        originalReleaseDate,
        barcode,
        fileFormat,
        path,
        // Texts derived from a record.
        sortTitle,
        sortArtist,
        sortAlbum,
        displayAlbumArtist,
        // The record's folder: its path standardized, less its last part.
        folder,
    };
    static constexpr int kTextCount = int(Text::folder) + 1;
    static constexpr int kSearchedTextCount = int(Text::path) + 1;

    // Follows the records of `revision`; a new revision drops every column.
    // `stamp` is the library's change stamp of these records (0 when not
    // known), from which a later `follow` of the library goes on.
    void follow(qint64 revision, const LibraryRecordList& records, quint64 stamp = 0);
    // Follows the library's current records. When they differ from those
    // followed only in a few records changed in place (a relinked one too),
    // added at the end or removed, the columns built so far drop the
    // removed records and are brought up to date at just the changed ones,
    // the standard order is kept or mended, and the smart members are kept
    // for the playlists that read the same from each changed record as
    // before (and lost no member they would replace). Returns that account
    // (empty when nothing changed). Any other change drops everything, as a
    // new revision does, and returns none at all.
    std::optional<LibraryRecordChanges::Delta> follow(const MusicLibraryStore& library);
    // The most changed records followed one by one.
    static constexpr qsizetype kMostFollowedChanges = 4096;
    qint64 revision() const { return m_revision; }
    quint64 stamp() const { return m_stamp; }
    const LibraryRecordList& records() const { return m_records; }

    // Takes the columns `other` built for the same records that this one
    // has not built yet (columns prepared on another thread).
    void adopt(LibraryRecordColumns&& other);
    // Copies from `other`, which follows the same records, the columns of
    // `texts` it has built and the smart members it holds, so that work on
    // another thread goes on from them instead of building them again. The
    // copies share their texts with `other`'s.
    void copyBuilt(const LibraryRecordColumns& other, const QList<Text>& texts);
    // Builds the columns of these texts with their derived values (folded
    // texts for the searched ones, ranks for the others), a few side by
    // side, stopping early when asked (`stopRequested` is called on several
    // threads).
    void prepare(const QList<Text>& texts, const std::function<bool()>& stopRequested);

    // Members of the smart playlists, worked out aside for the followed
    // records with the library's own rule engine; none for a playlist not
    // worked out (the caller asks the library then).
    const QList<qint64>* smartMembers(const QUuid& playlistID) const
    {
        const auto found = m_smartMembers.constFind(playlistID);
        return found == m_smartMembers.cend() ? nullptr : &found->positions;
    }
    // The same while they still hold for the playlist as it is now in a
    // library of these folders and playlists: it picks the same records as
    // when worked out, and, when its rules read the playlist folders, the
    // lists are the very ones it was worked out with.
    const QList<qint64>* smartMembers(const SavedPlaylist& playlist, const QList<PlaylistFolder>& folders,
        const QList<SavedPlaylist>& playlists) const;
    // Works out the members of every smart playlist of `playlists` (a copy
    // of the library's lists that the followed records belong to) that has
    // none holding yet.
    void prepareSmartMembers(const QList<PlaylistFolder>& folders, const QList<SavedPlaylist>& playlists,
        const std::function<bool()>& stopRequested);
    // Whether the column of `text` is built.
    bool hasColumn(Text text) const { return m_columns[size_t(text)] != nullptr; }
    bool hasStandardOrder() const { return m_hasStandardOrder; }
    bool hasAlbumNumbers() const { return m_hasAlbumNumbers; }

    // The column of `text` over the followed records, built on first use.
    LibraryTextColumn& column(Text text);
    // Record i's text of the kind, as the column holds it.
    static QString textOf(const LibraryTrackRecord& record, Text text);
    // Whether a record changed from `before` to `after` takes another place
    // in the standard order.
    static bool movesInStandardOrder(const LibraryTrackRecord& before, const LibraryTrackRecord& after);

    // Each record's number in its album, as the album plays and is named
    // (LibraryAlbumPlayOrder::playNumber) from what the record holds
    // without its file being read: its own track number, its CUE track's,
    // its file name's leading digits, else 0. Built on first use, so that
    // sorting compares integers.
    const std::vector<qint64>& albumNumbers();

    // Positions of every record in the library's standard order (sort
    // artist, sort album, disc number with absent ones last, then the
    // album's play order: the number above, ties as
    // LibraryAlbumPlayOrder::compareEqualNumbers puts them), equal records
    // in library order.
    const QList<qint64>& standardOrder();
    // Whether record a comes before record b in the standard order; valid
    // while the columns follow the same records.
    std::function<bool(qint64, qint64)> standardOrderComparison();

private:
    // Builds both columns with their ranks, side by side when neither exists.
    void buildRanked(Text first, Text second);
    // Brings what is built up to date with the records now followed, which
    // differ from those followed before (`before`) as `delta` says.
    void followChanges(const LibraryRecordList& before, const LibraryRecordChanges::Delta& delta);
    void followRemovals(const LibraryRecordChanges::Delta& delta);
    // Puts the records at `moved` (dropped from the standard order) back in
    // their places.
    void mendStandardOrder(const std::vector<qsizetype>& moved);

    qint64 m_revision = -1;
    quint64 m_stamp = 0;
    LibraryRecordList m_records;
    std::array<std::unique_ptr<LibraryTextColumn>, kTextCount> m_columns;
    QList<qint64> m_standardOrder;
    std::vector<qint64> m_albumNumbers;
    bool m_hasAlbumNumbers = false;
    struct SmartMembers {
        SavedPlaylist playlist;
        QList<qint64> positions;
        // The lists they were worked out with (shared copies: the same data
        // means the same lists, as a change in the store detaches its own).
        QList<PlaylistFolder> folders;
        QList<SavedPlaylist> playlists;
    };
    QHash<QUuid, SmartMembers> m_smartMembers;
    bool m_hasStandardOrder = false;
};

} // namespace vesk
