// Lays out what bench-real-program starts the program on: a scratch home
// whose watched ~/Music holds `size` small real files and a library of one
// record per file, as the program would have noted them, with plays, a
// last-played date, a comment, ratings and favourites; 20 manual
// playlists of 100 to 20,000 songs at 250,000 records (fewer in a smaller
// library, in proportion), 5 smart ones, a saved queue of 2,000 songs,
// and outside ~/Music the albums the benchmark copies in. One artist has
// an album in every 50 (5,000 songs at 250,000), for a batch edit of one
// artist's songs.
//
//   real_program_fixture <root> <size>
//
// The program's data, configuration and cache folders are <root>/data,
// <root>/config and <root>/cache and its home is <root>/home; the script
// starts the program with the same environment. Every song is a WAV file
// of 200 silent frames whose name, title, artist and album say which song
// it is, so that a record on the wrong file shows. <root>/fixture.json
// tells the script the names it drives the windows by and albums of the
// biggest playlist. The songs, plays and playlists are the same at every
// run of a size.

#include <library/JSONMusicLibraryRepository.h>
#include <library/LibraryFileIdentity.h>
#include <library/LibraryLimits.h>
#include <library/MusicLibrarySnapshot.h>

#include <platform/VeskPreferences.h>
#include <state/queue/QueuePreferences.h>
#include <state/saved/SavedPlaybackState.h>

#include "support/WavFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUuid>

#include <cstdio>
#include <cstdlib>
#include <random>

using namespace vesk;

namespace {

constexpr int kSongsPerAlbum = 10;
constexpr int kQueueEntries = 2000;
constexpr int kArrivingAlbums = 60;
// The manual playlists' sizes at 250,000 records, biggest first (113,900
// songs in all); a smaller library has them in proportion.
constexpr int kPlaylistSizes[] = {20000, 15000, 12000, 10000, 9000, 8000, 7000, 6000, 5000, 4500, 4000, 3500,
    3000, 2500, 1500, 1200, 800, 500, 300, 100};
constexpr int kPlaylistSizesAt = 250000;
// Every 50th album is the batch-edited artist's.
constexpr int kBatchArtistEvery = 50;
constexpr int kBatchArtistAlbum = 7;
const QString kBatchArtist = QStringLiteral("The Prolific Ensemble");

const char* const kGenres[] = {"Rock", "Pop", "Jazz", "Electronic", "Classical", "Folk", "Blues", "Soul"};

[[noreturn]] void fail(const QString& what)
{
    std::fprintf(stderr, "real_program_fixture: %s\n", qPrintable(what));
    std::exit(1);
}

QByteArray silentWav()
{
    static const QByteArray bytes = test::wavBytes(test::WavSampleFormat::int16, 1, 8000, QByteArray(400, '\0'));
    return bytes;
}

void writeSong(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(silentWav()) != silentWav().size())
        fail(QStringLiteral("cannot write %1").arg(path));
}

struct Song {
    QString path;
    QString artist;
    QString album;
    QString title;
    int number = 0;
};

// Albums of ten songs under Artist/Album; every 400th artist's name and
// every 7th title carry letters outside ASCII, as a real collection does.
QList<Song> album(const QString& root, int albumNumber, const QString& prefix)
{
    const int artistNumber = albumNumber / 6;
    const QString artist = prefix.isEmpty() && albumNumber % kBatchArtistEvery == kBatchArtistAlbum
        ? kBatchArtist
        : QStringLiteral("%1Artist %2%3")
              .arg(prefix)
              .arg(artistNumber, 4, 10, QLatin1Char('0'))
              .arg(artistNumber % 400 == 0 ? QStringLiteral(" Ö") : QString());
    const QString albumName = QStringLiteral("%1Album %2").arg(prefix).arg(albumNumber, 6, 10, QLatin1Char('0'));
    QList<Song> songs;
    for (int s = 0; s < kSongsPerAlbum; ++s) {
        const int songNumber = albumNumber * kSongsPerAlbum + s;
        Song song;
        song.artist = artist;
        song.album = albumName;
        song.number = s + 1;
        song.title = QStringLiteral("%1%2 %3")
                         .arg(prefix, songNumber % 7 == 0 ? QStringLiteral("Sóng") : QStringLiteral("Song"))
                         .arg(songNumber, 6, 10, QLatin1Char('0'));
        song.path = QStringLiteral("%1/%2/%3/%4 %5.wav")
                        .arg(root, artist, albumName)
                        .arg(s + 1, 2, 10, QLatin1Char('0'))
                        .arg(song.title);
        songs.append(song);
    }
    return songs;
}

// Ids the same at every run, so that the fixture is too.
QUuid fixedId(const QString& what)
{
    return QUuid::createUuidV5(QUuid(), what);
}

// A comment as taggers and shops leave them: most are one of a few, some
// name the song.
QString comment(int songNumber, std::mt19937& random)
{
    static const QString common[] = {QStringLiteral("Ripped with care"), QStringLiteral("Bought on vinyl, 2009"),
        QStringLiteral("Remastered edition"), QStringLiteral("From the box set"), QStringLiteral("Live recording")};
    if (random() % 3 == 0)
        return QStringLiteral("Store song ID: %1").arg(100000000 + songNumber);
    return common[random() % std::size(common)];
}

SmartPlaylistRule rule(const QString& name, SmartPlaylistField field, SmartPlaylistComparison comparison,
    const QString& value)
{
    return {fixedId(QStringLiteral("rule ") + name), field, comparison, value};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        fail(QStringLiteral("usage: real_program_fixture <root> <size>"));
    const QString root = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const int size = std::atoi(argv[2]);
    if (size < kQueueEntries + kSongsPerAlbum)
        fail(QStringLiteral("the size must be at least %1").arg(kQueueEntries + kSongsPerAlbum));
    for (const auto& [variable, name] : {std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CONFIG_HOME", "config"},
             std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"HOME", "home"}}) {
        const QString dir = root + QLatin1Char('/') + QLatin1String(name);
        QDir().mkpath(dir);
        setenv(variable, QFile::encodeName(dir).constData(), 1);
    }
    const QString music = root + QStringLiteral("/home/Music");
    const QString incoming = root + QStringLiteral("/incoming");

    std::mt19937 random(20261218);
    const QDateTime base(QDate(2016, 1, 1), QTime(0, 0), Qt::UTC);
    MusicLibrarySnapshot snapshot;
    const int albums = size / kSongsPerAlbum;
    for (int a = 0; a < albums; ++a) {
        const QList<Song> songs = album(music, a, QString());
        QDir().mkpath(QFileInfo(songs.first().path).path());
        for (const Song& song : songs) {
            writeSong(song.path);
            LibraryTrackRecord r;
            r.id = song.path;
            r.path = song.path;
            r.title = song.title;
            r.artist = song.artist;
            r.album = song.album;
            r.genre = QLatin1StringView(kGenres[random() % std::size(kGenres)]);
            r.year = 1960 + qint64(random() % 65);
            r.trackNumber = song.number;
            r.trackCount = kSongsPerAlbum;
            r.rating = qint64(random() % 6);
            r.playCount = 1 + qint64(random() % 200);
            r.dateAdded = base.addSecs(qint64(random() % (86400LL * 3000)));
            r.lastPlayed = r.dateAdded.addSecs(qint64(random() % (86400LL * 300)));
            r.comment = comment(a * kSongsPerAlbum + song.number - 1, random);
            r.isFavorite = random() % 10 == 0;
            r.fileFormat = QStringLiteral("WAV");
            r.fileIdentity = LibraryFileIdentity::at(song.path);
            r.notedByWatchedFolder = true;
            snapshot.tracks.append(std::move(r));
        }
    }
    for (int a = 0; a < kArrivingAlbums; ++a) {
        const QList<Song> songs = album(incoming, a, QStringLiteral("New "));
        QDir().mkpath(QFileInfo(songs.first().path).path());
        for (const Song& song : songs)
            writeSong(song.path);
    }

    const QDateTime created(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    // Manual playlists as users make them: mostly whole albums, in the
    // order they were added, and some songs on their own.
    QJsonArray bigPlaylistAlbums;
    for (qsizetype p = 0; p < qsizetype(std::size(kPlaylistSizes)); ++p) {
        const int wanted = std::max(1, int(qint64(kPlaylistSizes[p]) * size / kPlaylistSizesAt));
        SavedPlaylist playlist;
        playlist.id = fixedId(QStringLiteral("playlist %1").arg(p));
        playlist.name = QStringLiteral("Playlist %1").arg(p + 1, 2, 10, QLatin1Char('0'));
        playlist.kind = SavedPlaylistKind::manual;
        QSet<int> taken;
        const int wholeAlbums = std::min(albums / 2, wanted * 7 / 10 / kSongsPerAlbum);
        while (taken.size() < wholeAlbums) {
            const int a = int(random() % albums);
            if (taken.contains(a))
                continue;
            taken.insert(a);
            for (int s = 0; s < kSongsPerAlbum; ++s)
                playlist.trackIDs.append(snapshot.tracks[qsizetype(a) * kSongsPerAlbum + s].id);
            if (p == 0 && bigPlaylistAlbums.size() < 40)
                bigPlaylistAlbums.append(QFileInfo(snapshot.tracks[qsizetype(a) * kSongsPerAlbum].path).path());
        }
        while (playlist.trackIDs.size() < wanted)
            playlist.trackIDs.append(snapshot.tracks[qsizetype(random() % snapshot.tracks.size())].id);
        playlist.createdAt = created;
        playlist.modifiedAt = created;
        snapshot.playlists.append(std::move(playlist));
    }
    QJsonArray smartNames;
    const auto addSmart = [&](const QString& name, QList<SmartPlaylistRule> rules,
                              std::optional<SmartPlaylistSortField> sort, bool ascending,
                              std::optional<qint64> limit) {
        SavedPlaylist smart;
        smart.id = fixedId(QStringLiteral("smart ") + name);
        smart.name = name;
        smart.kind = SavedPlaylistKind::smart;
        smart.rules = std::move(rules);
        smart.smartSortField = sort;
        if (sort)
            smart.smartSortAscending = ascending;
        smart.smartLimit = limit;
        smart.createdAt = created;
        smart.modifiedAt = created;
        snapshot.playlists.append(std::move(smart));
        smartNames.append(name);
    };
    addSmart(QStringLiteral("Added Lately"),
        {rule(QStringLiteral("added"), SmartPlaylistField::dateAdded, SmartPlaylistComparison::after,
            QStringLiteral("2023-07-01"))},
        SmartPlaylistSortField::dateAdded, false, std::nullopt);
    addSmart(QStringLiteral("Top 100"),
        {rule(QStringLiteral("played"), SmartPlaylistField::playCount, SmartPlaylistComparison::greaterThan,
            QStringLiteral("0"))},
        SmartPlaylistSortField::playCount, false, 100);
    addSmart(QStringLiteral("Four Stars and Up"),
        {rule(QStringLiteral("stars"), SmartPlaylistField::rating, SmartPlaylistComparison::greaterThan,
            QStringLiteral("3"))},
        std::nullopt, true, std::nullopt);
    addSmart(QStringLiteral("No Karaoke"),
        {rule(QStringLiteral("karaoke"), SmartPlaylistField::title, SmartPlaylistComparison::doesNotContain,
            QStringLiteral("Karaoke"))},
        std::nullopt, true, std::nullopt);
    addSmart(QStringLiteral("Rated Rock"),
        {rule(QStringLiteral("rock"), SmartPlaylistField::genre, SmartPlaylistComparison::contains,
             QStringLiteral("rock")),
            rule(QStringLiteral("rated"), SmartPlaylistField::rating, SmartPlaylistComparison::greaterThan,
                QStringLiteral("3"))},
        std::nullopt, true, std::nullopt);

    // The saved queue: 2,000 songs of albums spread over the library, the
    // current one paused 42 s in.
    PersistedPlaybackState saved;
    const int queuedAlbums = kQueueEntries / kSongsPerAlbum;
    for (int q = 0; q < queuedAlbums; ++q) {
        const qsizetype first = qsizetype(q) * (albums / queuedAlbums) * kSongsPerAlbum;
        for (int s = 0; s < kSongsPerAlbum; ++s)
            saved.trackPaths.append(snapshot.tracks[first + s].path);
    }
    saved.currentIndex = 0;
    saved.currentTrackPath = saved.trackPaths.first();
    saved.progress = 0;
    saved.duration = 0;
    saved.volume = 0.8f;
    saved.repeatMode = QStringLiteral("all");

    const VeskStatus written = JSONMusicLibraryRepository::save(
        snapshot, JSONMusicLibraryRepository::defaultStoragePath(), kMaxLibraryFileBytes);
    if (!written.ok())
        fail(written.error().message);
    VeskPreferences preferences(VeskPreferences::standardFilePath());
    const std::optional<QByteArray> data = saved.encodeWithinLimit();
    if (!data)
        fail(QStringLiteral("the saved queue does not fit"));
    preferences.setData(QueuePreferences::kSavedPlaybackStateKey, *data);
    preferences.setArray(QueuePreferences::kWatchedFolderPathsKey, {music});
    if (!preferences.flush().ok())
        fail(QStringLiteral("cannot write the preferences"));
    int batchSongs = 0;
    for (const LibraryTrackRecord& r : snapshot.tracks)
        batchSongs += r.artist == kBatchArtist ? 1 : 0;
    QJsonObject hints;
    hints[QStringLiteral("records")] = int(snapshot.tracks.size());
    hints[QStringLiteral("bigPlaylist")] = snapshot.playlists.first().name;
    hints[QStringLiteral("bigPlaylistSongs")] = int(snapshot.playlists.first().trackIDs.size());
    hints[QStringLiteral("bigPlaylistAlbums")] = bigPlaylistAlbums;
    hints[QStringLiteral("smartPlaylists")] = smartNames;
    hints[QStringLiteral("batchArtist")] = kBatchArtist;
    hints[QStringLiteral("batchArtistSongs")] = batchSongs;
    QFile hintFile(root + QStringLiteral("/fixture.json"));
    if (!hintFile.open(QIODevice::WriteOnly) || hintFile.write(QJsonDocument(hints).toJson()) < 0)
        fail(QStringLiteral("cannot write %1").arg(hintFile.fileName()));
    std::printf("%d records in %s\n", int(snapshot.tracks.size()), qPrintable(music));
    return 0;
}
