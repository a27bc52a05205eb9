/*
 * Derives sortable text columns and a standard order from one snapshot of the library's records,
 * each built on first use and then kept. follow() takes a new snapshot and drops all that was
 * derived from the old one, so it has to run before the others whenever the records change.
 * standardOrder() is itself built on column(), combining three text columns with the disc and
 * track numbers.
 */
#include "ui/library/LibraryRecordColumns.h"

#include "ui/library/LibraryFileLocations.h"

#include <algorithm>
#include <numeric>

namespace vesk {

void LibraryRecordColumns::follow(qint64 revision, const QList<LibraryTrackRecord>& records)
{
    // QList shares its data between copies, so equal data pointers and sizes mean the same list
    // without comparing records. The copy held in m_records keeps that buffer alive, so its
    // address cannot be reused for a different list. The same revision with another buffer still
    // counts as a change.
    if (revision == m_revision && records.constData() == m_records.constData() && records.size() == m_records.size())
        return;
    m_revision = revision;
    m_records = records;
    // Destroys the columns, so references obtained from column() before this call must not be used
    // after it.
    for (auto& column : m_columns)
        column.reset();
    m_standardOrder.clear();
    // A separate flag, because an empty library has an empty order that is nonetheless complete.
    m_hasStandardOrder = false;
}

QString LibraryRecordColumns::textOf(const LibraryTrackRecord& record, Text text)
{
    switch (text) {
    case Text::title: return record.title;
    case Text::artist: return record.artist;
    case Text::albumArtist: return *record.albumArtist;
    case Text::album: return record.album;
    case Text::genre: return record.genre;
    case Text::composer: return record.composer;
    case Text::lyricist: return *record.lyricist;
    case Text::work: return record.work;
    case Text::movement: return record.movement;
    case Text::comment: return *record.comment;
    case Text::lyrics: return *record.lyrics;
    case Text::originalReleaseDate: return *record.originalReleaseDate;
    case Text::barcode: return *record.barcode;
    case Text::fileFormat: return record.fileFormat;
    case Text::path: return record.path;
    case Text::sortTitle: return record.effectiveSortTitle();
    case Text::sortArtist: return record.effectiveSortArtist();
    case Text::sortAlbum: return record.effectiveSortAlbum();
    case Text::displayAlbumArtist: return record.displayAlbumArtist();
    case Text::folder: return LibraryFileLocations::folderOfFile(record.path);
    }
    return {};
}

LibraryTextColumn& LibraryRecordColumns::column(Text text)
{
    auto& slot = m_columns[size_t(text)];
    if (!slot) {
        slot = std::make_unique<LibraryTextColumn>();
        const LibraryTrackRecord* records = m_records.constData();
        // The callback returns a reference, so the fields listed here are read without a copy. The
        // rest go through textOf() into the caller's scratch string, since a reference to the
        // temporary itself would dangle. A new Text value works through the default branch once
        // textOf() has a case for it.
        slot->update(m_records.size(), nullptr, [records, text](qsizetype i, QString& scratch) -> const QString& {
            const LibraryTrackRecord& r = records[i];
            switch (text) {
            case Text::title: return r.title;
            case Text::artist: return r.artist;
            case Text::album: return r.album;
            case Text::genre: return r.genre;
            case Text::composer: return r.composer;
            case Text::work: return r.work;
            case Text::movement: return r.movement;
            case Text::fileFormat: return r.fileFormat;
            case Text::path: return r.path;
            default: scratch = textOf(r, text); return scratch;
            }
        });
    }
    return *slot;
}

const QList<qint64>& LibraryRecordColumns::standardOrder()
{
    if (m_hasStandardOrder)
        return m_standardOrder;
    // Each column sits in its own allocation, so building the later ones leaves these references
    // valid.
    const auto& artistCodes = column(Text::sortArtist).codes();
    const auto& artistRanks = column(Text::sortArtist).ranks();
    const auto& albumCodes = column(Text::sortAlbum).codes();
    const auto& albumRanks = column(Text::sortAlbum).ranks();
    const auto& titleCodes = column(Text::sortTitle).codes();
    const auto& titleRanks = column(Text::sortTitle).ranks();
    const LibraryTrackRecord* records = m_records.constData();
    // Ascending with an absent number after every present one.
    const auto compareNumber = [](LibraryOptionalInteger a, LibraryOptionalInteger b) {
        if (a.has_value() != b.has_value())
            return a ? -1 : 1;
        // Both sides agree on having a number here, so testing one is enough. Two absent numbers
        // count as equal and let the next key decide.
        if (!a || *a == *b)
            return 0;
        return *a < *b ? -1 : 1;
    };
    m_standardOrder.resize(m_records.size());
    // The order is a list of row indexes, starting as 0, 1, 2 and so on; the records themselves
    // are never moved.
    std::iota(m_standardOrder.begin(), m_standardOrder.end(), qint64(0));
    // Stable, so rows equal in every key keep their library order. Within one album, disc 1 track
    // 3 comes before disc 1 track 10, then disc 1 without a track number, then disc 2 track 1.
    std::stable_sort(m_standardOrder.begin(), m_standardOrder.end(), [&](qint64 a, qint64 b) {
        // A row's code indexes the ranks, so comparing two artists takes integer lookups instead
        // of a string comparison. Equal ranks fall through to the album.
        if (const quint32 x = artistRanks[artistCodes[a]], y = artistRanks[artistCodes[b]]; x != y)
            return x < y;
        if (const quint32 x = albumRanks[albumCodes[a]], y = albumRanks[albumCodes[b]]; x != y)
            return x < y;
        if (const int c = compareNumber(records[a].discNumber, records[b].discNumber); c != 0)
            return c < 0;
        if (const int c = compareNumber(records[a].trackNumber, records[b].trackNumber); c != 0)
            return c < 0;
        // Titles decide only between rows with the same disc and track, such as an album without
        // any numbers.
        return titleRanks[titleCodes[a]] < titleRanks[titleCodes[b]];
    });
    m_hasStandardOrder = true;
    return m_standardOrder;
}

} // namespace vesk
