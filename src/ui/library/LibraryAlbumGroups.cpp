/*
 * Gathers records into album cards in a single pass: artist and album names fold into a key, and a
 * hash from key to list position finds the group a record joins. Positions stay valid because
 * groups are appended and not moved afterwards.
 */
#include "ui/library/LibraryAlbumGroups.h"

#include "library/LibraryTextFolding.h"
#include "ui/library/LibraryWindowTexts.h"

#include <QHash>

namespace vesk::LibraryAlbumGroups {

namespace {

QString artistName(const LibraryTrackRecord& record)
{
    const QString artist = record.displayAlbumArtist();
    return artist.isEmpty() ? QStringLiteral("Unknown Artist") : artist;
}

QString albumName(const LibraryTrackRecord& record)
{
    return record.album.isEmpty() ? QStringLiteral("Unknown Album") : record.album;
}

} // namespace

QList<LibraryAlbumGroup> groups(const LibraryTrackRecordView& records)
{
    QHash<QString, qsizetype> positionOfKey;
    QList<LibraryAlbumGroup> result;
    for (const LibraryTrackRecord& record : records) {
        const QString artist = artistName(record);
        const QString album = albumName(record);
        // The separator keeps name pairs apart: without it "AB" with "C" and "A" with "BC" would
        // share one key.
        const QString key = LibraryTextFolding::fold(artist + QChar(0x1F) + album);
        auto found = positionOfKey.constFind(key);
        if (found == positionOfKey.cend()) {
            found = positionOfKey.insert(key, result.size());
            result.append({key, album, artist, {}});
        }
        result[*found].records.append(record);
    }
    return result;
}

QString trackCount(qint64 count)
{
    return LibraryWindowTexts::trackCount(count);
}

} // namespace vesk::LibraryAlbumGroups
