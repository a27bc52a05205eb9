/*
 * Builds sample records, folders, rules and playlists for the library tests, with two helpers that
 * write and read whole files. Dates and most texts are fixed, while folders, rules and playlists
 * get a random UUID on creation, so two calls with equal arguments give unequal values; a test
 * that needs equal ones must copy.
 */
#pragma once

#include <library/LibraryTrackRecord.h>
#include <library/MusicLibrarySnapshot.h>
#include <library/PlaylistFolder.h>
#include <library/SavedPlaylist.h>

#include <QDateTime>
#include <QFile>
#include <QTimeZone>

namespace vesk::test {

// The default time is noon: utc(2024, 1, 2) is 2024-01-02T12:00:00Z. Whole seconds matter, since
// the JSON writer drops milliseconds and a finer date would not survive a round trip.
inline QDateTime utc(int y, int mo, int d, int h = 12, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// A plain record with every required field set.
inline LibraryTrackRecord makeRecord(const QString& path, const QString& title = QStringLiteral("Song"),
    const QString& artist = QStringLiteral("Artist"))
{
    LibraryTrackRecord r;
    // The id doubles as the path, so a CUE track, whose id has a suffix, needs its path set again
    // afterwards.
    r.id = path;
    r.path = path;
    r.title = title;
    r.artist = artist;
    r.album = QStringLiteral("Album");
    r.genre = QStringLiteral("Rock");
    r.composer = QStringLiteral("");
    r.work = QStringLiteral("");
    r.movement = QStringLiteral("");
    r.fileFormat = QStringLiteral("FLAC");
    r.dateAdded = utc(2024, 1, 2);
    return r;
}

inline PlaylistFolder makeFolder(const QString& name, std::optional<QUuid> parent = std::nullopt)
{
    return {QUuid::createUuid(), name, parent, utc(2024, 3, 4)};
}

inline SavedPlaylist makeManual(const QString& name, QList<QString> ids, std::optional<QUuid> folder = std::nullopt)
{
    SavedPlaylist p;
    p.id = QUuid::createUuid();
    p.name = name;
    p.folderID = folder;
    p.kind = SavedPlaylistKind::manual;
    p.trackIDs = std::move(ids);
    p.createdAt = utc(2024, 5, 6);
    p.modifiedAt = utc(2024, 5, 7);
    return p;
}

inline SmartPlaylistRule makeRule(SmartPlaylistField field, SmartPlaylistComparison comparison, const QString& value)
{
    return {QUuid::createUuid(), field, comparison, value};
}

inline SavedPlaylist makeSmart(const QString& name, QList<SmartPlaylistRule> rules, bool all = true)
{
    SavedPlaylist p = makeManual(name, {});
    p.kind = SavedPlaylistKind::smart;
    p.rules = std::move(rules);
    p.matchesAllRules = all;
    return p;
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty bytes, just as an empty file does.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace vesk::test
