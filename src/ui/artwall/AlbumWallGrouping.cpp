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
    return record.title.contains(query, Qt::CaseInsensitive) || record.artist.contains(query, Qt::CaseInsensitive)
        || record.album.contains(query, Qt::CaseInsensitive);
}

} // namespace

QString albumWallKey(const LibraryTrackRecord& record)
{
    return artistOf(record) + kKeySeparator + record.album;
}

QList<VeskAlbumWallAlbum> makeAlbums(const QList<LibraryTrackRecord>& records, const QString& query,
    std::stop_token stop)
{
    // Keys in first-seen order, so the result does not depend on hashing.
    QHash<QString, qsizetype> slotOfKey;
    QList<QString> keys;
    QList<QList<LibraryTrackRecord>> lists;
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (i % kRecordsPerStopCheck == 0 && stop.stop_requested())
            return {};
        const LibraryTrackRecord& record = records[i];
        if (!query.isEmpty() && !matches(record, query))
            continue;
        QString key = albumWallKey(record);
        auto found = slotOfKey.constFind(key);
        if (found == slotOfKey.cend()) {
            found = slotOfKey.insert(key, lists.size());
            keys.append(std::move(key));
            lists.append(QList<LibraryTrackRecord>());
        }
        lists[*found].append(record);
    }
    if (stop.stop_requested())
        return {};

    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const auto before = [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; };
    QList<VeskAlbumWallAlbum> albums;
    albums.reserve(lists.size());
    for (qsizetype i = 0; i < lists.size(); ++i) {
        if (i % kAlbumsPerStopCheck == 0 && stop.stop_requested())
            return {};
        QList<LibraryTrackRecord>& list = lists[i];
        std::stable_sort(list.begin(), list.end(), [&](const LibraryTrackRecord& a, const LibraryTrackRecord& b) {
            const qint64 numberA = a.trackNumber ? *a.trackNumber : 0;
            const qint64 numberB = b.trackNumber ? *b.trackNumber : 0;
            if (numberA != numberB)
                return numberA < numberB;
            return before(a.title, b.title);
        });
        const LibraryTrackRecord& first = list.front();
        albums.append({keys[i], artistOf(first), first.album, std::move(list)});
    }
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
