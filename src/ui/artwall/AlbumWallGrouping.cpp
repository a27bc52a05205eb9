/*
 * Turns a flat list of track records into sorted albums. makeAlbums goes over the records once to
 * gather index lists by key, then puts each list in play order and copies its records out, and
 * last sorts the albums. An empty result can mean no match or a requested stop, so the caller has
 * to tell the two apart by its own state.
 */
#include "ui/artwall/AlbumWallGrouping.h"


#include <QCollator>
#include <QHash>

#include <algorithm>

namespace vesk {

namespace {

constexpr qsizetype kRecordsPerStopCheck = 128;
constexpr qsizetype kAlbumsPerStopCheck = 64;
constexpr QChar kKeySeparator(0x1F);

const QString& artistOf(const LibraryTrackRecord& record)
{
    return record.albumArtist ? *record.albumArtist : record.artist;
}

bool matches(const LibraryTrackRecord& record, const QString& query)
{
    // The album artist is not searched. Each record is tested by itself, so an album can come out
    // with only its matching tracks.
    return record.title.contains(query, Qt::CaseInsensitive) || record.artist.contains(query, Qt::CaseInsensitive)
        || record.album.contains(query, Qt::CaseInsensitive);
}

} // namespace

void sortAlbumRecords(VeskAlbumWallAlbum& album, const LibraryAlbumPlayOrder::TagTrackNumbers& tags)
{
    QList<qsizetype> indexes;
    indexes.reserve(album.records.size());
    for (qsizetype i = 0; i < album.records.size(); ++i)
        indexes.append(i);
    // Sorts indexes rather than records, so each record is copied once, straight to its final
    // place.
    LibraryAlbumPlayOrder::sortIndexes(album.records, indexes, tags);
    QList<LibraryTrackRecord> sorted;
    sorted.reserve(indexes.size());
    for (const qsizetype index : std::as_const(indexes))
        sorted.append(album.records[index]);
    album.records = std::move(sorted);
}

QString albumWallKey(const LibraryTrackRecord& record)
{
    return artistOf(record) + kKeySeparator + record.album;
}

QList<VeskAlbumWallAlbum> makeAlbums(const LibraryRecordList& records, const QString& query,
    std::stop_token stop, const LibraryAlbumPlayOrder::TagTrackNumbers& tags)
{
    // Keys in first-seen order, so the result does not depend on hashing.
    // The albums gather record indexes first, so that each album's records
    // are copied once into a list of exactly their number: a library's
    // records take tens of megabytes, and lists grown by appending would
    // take about twice that.
    QHash<QString, qsizetype> slotOfKey;
    QList<QString> keys;
    QList<QList<qsizetype>> members;
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (i % kRecordsPerStopCheck == 0 && stop.stop_requested())
            return {};
        const LibraryTrackRecord& record = records[i];
        if (!query.isEmpty() && !matches(record, query))
            continue;
        QString key = albumWallKey(record);
        auto found = slotOfKey.constFind(key);
        if (found == slotOfKey.cend()) {
            // The slot is the position the two appends below fill, which keeps keys and members in
            // step: records of albums A, B, A give members {0, 2} and {1}. The key is copied here
            // before it is moved into keys.
            found = slotOfKey.insert(key, members.size());
            keys.append(std::move(key));
            members.append(QList<qsizetype>());
        }
        members[*found].append(i);
    }
    if (stop.stop_requested())
        return {};

    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const auto before = [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; };
    QList<VeskAlbumWallAlbum> albums;
    albums.reserve(members.size());
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (i % kAlbumsPerStopCheck == 0 && stop.stop_requested())
            return {};
        QList<qsizetype>& indexes = members[i];
        LibraryAlbumPlayOrder::sortIndexes(records, indexes, tags);
        QList<LibraryTrackRecord> list;
        list.reserve(indexes.size());
        for (const qsizetype index : std::as_const(indexes))
            list.append(records[index]);
        // Frees the index list as soon as its records are copied, rather than at the end of the
        // whole run.
        indexes = QList<qsizetype>();
        const LibraryTrackRecord& first = list.front();
        // The braces are evaluated left to right, so artist and title are copied from the first
        // record before its list is moved away. The list is not empty, since a slot is made only
        // when a record needs it.
        albums.append({keys[i], artistOf(first), first.album, std::move(list)});
    }
    // The sort itself cannot be interrupted, so a stop is looked for just before and just after
    // it.
    if (stop.stop_requested())
        return {};
    std::sort(albums.begin(), albums.end(), [&](const VeskAlbumWallAlbum& a, const VeskAlbumWallAlbum& b) {
        const int byArtist = collator.compare(a.artist, b.artist);
        if (byArtist != 0)
            return byArtist < 0;
        return before(a.album, b.album);
    });
    if (stop.stop_requested())
        return {};
    return albums;
}

} // namespace vesk
