// Lays out what bench-real-program starts the program on: a scratch home
// whose watched ~/Music holds `size` small real files and a library of one
// record per file, as the program would have noted them, with plays,
// ratings, favourites and manual playlists, a saved queue of 2,000 songs,
// and outside ~/Music the albums the benchmark copies in.
//
//   real_program_fixture <root> <size>
//
// The program's data, configuration and cache folders are <root>/data,
// <root>/config and <root>/cache and its home is <root>/home; the script
// starts the program with the same environment. Every song is a WAV file
// of 200 silent frames whose name, title, artist and album say which song
// it is, so that a record on the wrong file shows.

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
#include <QUuid>

#include <cstdio>
#include <cstdlib>
#include <random>

using namespace vesk;

namespace {

constexpr int kSongsPerAlbum = 10;
constexpr int kQueueEntries = 2000;
constexpr int kArrivingAlbums = 60;
constexpr int kManualPlaylists = 40;
constexpr int kPlaylistSize = 250;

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
    const QString artist = QStringLiteral("%1Artist %2%3")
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
            r.playCount = random() % 3 == 0 ? 0 : qint64(random() % 200);
            r.dateAdded = base.addSecs(qint64(random() % (86400LL * 3000)));
            if (r.playCount > 0)
                r.lastPlayed = r.dateAdded.addSecs(qint64(random() % (86400LL * 300)));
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
    for (int p = 0; p < kManualPlaylists; ++p) {
        SavedPlaylist playlist;
        playlist.id = QUuid::createUuid();
        playlist.name = QStringLiteral("Playlist %1").arg(p + 1);
        playlist.kind = SavedPlaylistKind::manual;
        for (int k = 0; k < kPlaylistSize; ++k)
            playlist.trackIDs.append(snapshot.tracks[qsizetype(random() % snapshot.tracks.size())].id);
        playlist.createdAt = created;
        playlist.modifiedAt = created;
        snapshot.playlists.append(std::move(playlist));
    }
    SavedPlaylist smart;
    smart.id = QUuid::createUuid();
    smart.name = QStringLiteral("Rated Rock");
    smart.kind = SavedPlaylistKind::smart;
    smart.rules = {{QUuid::createUuid(), SmartPlaylistField::genre, SmartPlaylistComparison::contains,
                       QStringLiteral("rock")},
        {QUuid::createUuid(), SmartPlaylistField::rating, SmartPlaylistComparison::greaterThan, QStringLiteral("3")}};
    smart.createdAt = created;
    smart.modifiedAt = created;
    snapshot.playlists.append(std::move(smart));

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
    std::printf("%d records in %s\n", int(snapshot.tracks.size()), qPrintable(music));
    return 0;
}
