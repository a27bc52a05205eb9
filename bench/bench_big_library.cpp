// The main thread's longest stall while the state follows what happens to
// the files of a large library: at 25,000 and at 250,000 library records,
// with a saved queue of 2,000 entries, favourites, Up Next and manual and
// smart playlists, through the whole application state as the program runs
// it (its library store and file, the saved queue and preferences, the
// journal of moved files, the watched folder with the program's own inotify
// watcher).
//
// Each user action runs once the state has settled from the one before, and
// its stall is measured from the action until everything it set off has
// ended: what it changed is applied, the scans it started are over, the
// library, the saved queue and the favourites are on disk and the journal
// of moved files holds nothing any more.
//
//  rename_ms           an album folder of 10 queued songs renamed in the
//                      watched folder (a real rename(), seen by the watcher;
//                      the worst of 3)
//  album_arrival_ms    an album of 10 new songs copied into the watched
//                      folder (the worst of 3)
//  thousand_arrival_ms 100 albums, 1,000 new songs, copied in at once
//  relink_ms           "Relink Missing Files…" over the folder the 1,000
//                      missing queued songs were moved to
//  organize_follow_ms  an Organize Move of every record of the library: on a
//                      thread of its own, as the organizer's run, the files
//                      that exist are moved while the watched folder is held,
//                      the records, queue and favourites follow the run's
//                      pairs as its relinker has them follow
//                      (worked out on the run's thread, taken in by the main
//                      thread, naming the run's manifest)
//                      and the hold is let go; the watcher's batches held
//                      meanwhile, which report every record's rename (those
//                      of records whose files are not there as the watcher
//                      would have reported them), are applied then
//  undo_follow_ms      its Undo the same way: files moved back, the reverse
//                      pairs followed (a whole undo names the run's manifest too)
//  journal_max_bytes   the largest FileMoves.json seen during the whole run
//
// The library starts with 1,030 records fewer than the size, so that the
// songs that arrive take it to the size itself; records of files that no
// action touches name files that do not exist.
//
// Goals at 250,000 records: rename and album arrival ≤ 16 ms each; 1,000
// arriving ≤ 50 ms; the relink of 1,000 ≤ 100 ms; organize and undo follows
// ≤ 100 ms each; the journal under 1 MB throughout; from 25,000 to 250,000
// records the first four grow by at most 1.5×.
//
// Everything lands in $VESK_BENCH_BIG_LIBRARY_DIR when that is set, else in
// a private temporary folder; the program's data, configuration and cache
// folders point there too. --benchmark_filter=BM_BigLibrary/25000/ runs one
// size alone.

#include "BenchStallWatch.h"

#include <state/appstate/AppState.h>
#include <state/appstate/StateServices.h>
#include <state/intake/MonitorFolderWatcher.h>
#include <state/intake/WatchedFolders.h>
#include <state/moves/FileMoveJournal.h>
#include <state/queue/QueuePreferences.h>
#include <state/saved/FileMoves.h>
#include <state/saved/SavedPlaybackState.h>

#include <library/JSONMusicLibraryRepository.h>
#include <library/LibraryLimits.h>
#include <library/MusicLibraryRepository.h>
#include <library/MusicLibrarySnapshot.h>
#include <library/MusicLibraryStore.h>

#include <core/VeskMemoryAdvice.h>
#include <platform/VeskPreferences.h>

#include "support/WavFiles.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace vesk;

namespace {

constexpr int kSongsPerAlbum = 10;
// The saved queue: 99 albums of songs that are there, the album renamed,
// and 100 albums whose files were moved out of the watched folder.
constexpr int kQueuedAlbums = 99;
constexpr int kMissingAlbums = 100;
constexpr int kQueueEntries = (kQueuedAlbums + 1 + kMissingAlbums) * kSongsPerAlbum;
constexpr int kRenames = 3;
constexpr int kAlbumArrivals = 3;
constexpr int kThousandAlbums = 100;
constexpr int kArrivingSongs = (kAlbumArrivals + kThousandAlbums) * kSongsPerAlbum;
constexpr int kManualPlaylists = 40;
constexpr int kPlaylistSize = 250;
constexpr int kFavoriteEvery = 10;
// Nothing of the state changed on disk or in memory for this long: the
// saves an action set off (the library 0.35 s after a change, the queue
// 0.65 s, the preferences 0.25 s after that, the journal's rewrite 1 s
// after a forget) have all come.
constexpr qint64 kQuietMs = 1500;
constexpr qint64 kActionDeadlineMs = 240'000;

const char* const kGenres[] = {"Rock", "Pop", "Jazz", "Electronic", "Classical", "Folk", "Blues", "Soul"};

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString scratchRoot()
{
    static std::unique_ptr<QTemporaryDir> temporary;
    static QString root;
    if (root.isEmpty()) {
        root = qEnvironmentVariable("VESK_BENCH_BIG_LIBRARY_DIR");
        if (root.isEmpty()) {
            temporary = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vesk-bench-big-library-XXXXXX"));
            root = temporary->path();
        }
        QDir().mkpath(root);
        root = QFileInfo(root).canonicalFilePath();
    }
    return root;
}

// ---- Watching the state's files from a thread of their own ----

// Polls the files the state writes, every millisecond: when any last
// changed, the largest the journal of moved files grew, and whether that
// journal holds no move.
class StateFileWatch {
public:
    StateFileWatch(QStringList paths, QString journalPath)
        : m_paths(std::move(paths))
        , m_journalPath(std::move(journalPath))
    {
        m_lastChangeNs = steadyNs();
        m_thread = std::thread([this] { run(); });
    }
    ~StateFileWatch()
    {
        m_stop = true;
        m_thread.join();
    }

    qint64 lastChangeNs() const { return m_lastChangeNs.load(); }
    qint64 journalMaxBytes() const { return m_journalMax.load(); }
    void resetJournalMax() { m_journalMax = 0; }
    bool journalEmpty() const { return m_journalEmpty.load(); }

private:
    struct Seen {
        bool exists = false;
        qint64 size = 0;
        qint64 mtimeNs = 0;
        quint64 inode = 0;
        friend bool operator==(const Seen&, const Seen&) = default;
    };

    static Seen look(const QByteArray& path)
    {
        struct stat info {};
        if (::stat(path.constData(), &info) != 0)
            return {};
        return {true, qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
            quint64(info.st_ino)};
    }

    void run()
    {
        QList<QByteArray> native;
        for (const QString& path : m_paths)
            native.append(QFile::encodeName(path));
        const QByteArray journal = QFile::encodeName(m_journalPath);
        QList<Seen> seen(native.size());
        Seen journalSeen;
        bool first = true;
        while (!m_stop) {
            for (qsizetype i = 0; i < native.size(); ++i) {
                const Seen now = look(native[i]);
                if (!(now == seen[i])) {
                    seen[i] = now;
                    m_lastChangeNs = steadyNs();
                }
            }
            const Seen now = look(journal);
            if (now.size > m_journalMax.load())
                m_journalMax = now.size;
            if (first || !(now == journalSeen)) {
                journalSeen = now;
                m_lastChangeNs = steadyNs();
                m_journalEmpty = holdsNoMove(now);
            }
            first = false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    bool holdsNoMove(const Seen& now) const
    {
        if (!now.exists)
            return true;
        // A journal that holds one move of a few files is far smaller.
        if (now.size > 64 * 1024)
            return false;
        QFile file(m_journalPath);
        if (!file.open(QIODevice::ReadOnly))
            return true;
        const VeskResult<FileMoveJournal::Contents> contents = FileMoveJournal::decode(file.readAll());
        return contents.ok() && contents->entries.isEmpty();
    }

    QStringList m_paths;
    QString m_journalPath;
    std::atomic<bool> m_stop = false;
    std::atomic<qint64> m_lastChangeNs = 0;
    std::atomic<qint64> m_journalMax = 0;
    std::atomic<bool> m_journalEmpty = true;
    std::thread m_thread;
};

// ---- The program's own parts, watched ----

// The library file as the program keeps it, telling whether a snapshot
// handed to its writer is still being written.
class WatchedLibraryRepository final : public MusicLibraryRepository {
public:
    explicit WatchedLibraryRepository(const QString& path)
        : m_inner(path, StateServices::kLibraryByteLimit)
    {
    }
    MusicLibraryLoadResult load() override { return m_inner.load(); }
    void enqueue(const MusicLibrarySnapshot& snapshot, const QUuid& token) override
    {
        ++m_handed;
        m_inner.enqueue(snapshot, token);
        m_inner.afterQueuedWrites([written = m_written](bool) { ++*written; });
    }
    bool writeSynchronously(const MusicLibrarySnapshot& snapshot, const QUuid& token) override
    {
        return m_inner.writeSynchronously(snapshot, token);
    }
    void setWriteFailureObserver(std::function<void(const VeskError&)> observer) override
    {
        m_inner.setWriteFailureObserver(std::move(observer));
    }
    void afterQueuedWrites(std::function<void(bool saved)> done) override { m_inner.afterQueuedWrites(std::move(done)); }

    bool writing() const { return m_handed != m_written->load(); }

private:
    JSONMusicLibraryRepository m_inner;
    quint64 m_handed = 0;
    std::shared_ptr<std::atomic<quint64>> m_written = std::make_shared<std::atomic<quint64>>(0);
};

// The program's watcher of the watched folders, noting the paths it told
// of, so that the benchmark knows when its watches stand.
class WatchedFolderWatcher final : public FolderWatcher {
public:
    void startWatchingFolders(const QStringList& paths, ChangeHandler onChange) override
    {
        m_onChange = onChange;
        m_inner.startWatchingFolders(paths, [told = m_told, onChange](const WatchedFolderPathChanges& changes) {
            {
                const std::lock_guard lock(told->mutex);
                for (const WatchedFolderPathChange& change : changes)
                    told->paths.insert(change.path);
            }
            onChange(changes);
        });
    }
    // Hands `changes` on as a batch of the watcher, from the calling thread
    // (as from the watcher's own).
    void report(const WatchedFolderPathChanges& changes) const
    {
        if (m_onChange)
            m_onChange(changes);
    }
    void updateWatchedFolders(const QStringList& paths) override { m_inner.updateWatchedFolders(paths); }
    void setWatchedFolderNoticeHandler(NoticeHandler onNotice) override
    {
        m_inner.setWatchedFolderNoticeHandler(std::move(onNotice));
    }
    void setWatchedFolderShortfallHandler(ShortfallHandler onShortfall) override
    {
        m_inner.setWatchedFolderShortfallHandler(std::move(onShortfall));
    }
    void stopWatchingFolders() override { m_inner.stopWatchingFolders(); }
    void handleWatchedFolderChanges(WatchedFolders& folders, const WatchedFolderPathChanges& changes) override
    {
        m_inner.handleWatchedFolderChanges(folders, changes);
    }

    bool told(const QString& path) const
    {
        const std::lock_guard lock(m_told->mutex);
        return m_told->paths.contains(path);
    }
    void forgetTold()
    {
        const std::lock_guard lock(m_told->mutex);
        m_told->paths.clear();
    }

private:
    struct Told {
        std::mutex mutex;
        QSet<QString> paths;
    };
    MonitorFolderWatcher m_inner;
    ChangeHandler m_onChange;
    std::shared_ptr<Told> m_told = std::make_shared<Told>();
};

// ---- The files ----

QByteArray silentWav()
{
    static const QByteArray bytes = test::wavBytes(test::WavSampleFormat::int16, 1, 8000, QByteArray(200, '\0'));
    return bytes;
}

void writeSong(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(silentWav()) != silentWav().size()) {
        std::fprintf(stderr, "bench_big_library: cannot write %s\n", qPrintable(path));
        std::abort();
    }
}

struct Album {
    QString folder;
    QStringList songs;
};

Album album(const QString& folder, const QString& songName, int number)
{
    Album a{folder, {}};
    for (int s = 0; s < kSongsPerAlbum; ++s)
        a.songs.append(QStringLiteral("%1/%2 %3 %4.wav")
                           .arg(folder)
                           .arg(s + 1, 2, 10, QLatin1Char('0'))
                           .arg(songName)
                           .arg(number * kSongsPerAlbum + s, 4, 10, QLatin1Char('0')));
    return a;
}

// Where the organizer's template puts a file: its artist, album and name
// under one folder of the watched one.
QString organizedPath(const QString& music, const QString& path)
{
    const QStringList parts = path.split(QLatin1Char('/'));
    return music + QStringLiteral("/Organized/") + parts.mid(parts.size() - 3).join(QLatin1Char('/'));
}

// Copies files on a thread of its own, as a file manager beside the program.
class Copier {
public:
    explicit Copier(QList<QPair<QString, QString>> files)
        : m_thread([this, files = std::move(files)] {
            for (const auto& [from, to] : files) {
                QDir().mkpath(QFileInfo(to).path());
                if (!QFile::copy(from, to))
                    std::fprintf(stderr, "bench_big_library: cannot copy %s\n", qPrintable(from));
            }
            m_done = true;
        })
    {
    }
    ~Copier() { m_thread.join(); }
    bool done() const { return m_done.load(); }

private:
    std::atomic<bool> m_done = false;
    std::thread m_thread;
};

QList<QPair<QString, QString>> copies(const Album& from, const QString& toFolder)
{
    QList<QPair<QString, QString>> files;
    for (const QString& song : from.songs)
        files.append({song, toFolder + song.mid(from.folder.size())});
    return files;
}

// ---- One size ----

struct Results {
    double renameMs = 0;
    double albumArrivalMs = 0;
    double thousandArrivalMs = 0;
    double relinkMs = 0;
    double organizeMs = 0;
    double undoMs = 0;
    qint64 journalMaxBytes = 0;
    qsizetype records = 0;
    bool complete = true;
};

class BigLibrary {
public:
    explicit BigLibrary(int size)
        : m_size(size)
        , m_root(scratchRoot())
        , m_files(m_root + QStringLiteral("/files"))
        , m_music(m_files + QStringLiteral("/Music"))
        , m_elsewhere(m_files + QStringLiteral("/Elsewhere"))
        , m_source(m_files + QStringLiteral("/Source"))
    {
    }
    ~BigLibrary()
    {
        m_state.reset();
        m_services.reset();
        m_preferences.reset();
        m_stateFiles.reset();
        QDir(m_files).removeRecursively();
        for (const char* name : {"data", "config", "cache"})
            QDir(m_root + QLatin1Char('/') + QLatin1String(name)).removeRecursively();
    }

    Results run();

private:
    void makeFiles();
    void writeLibrary();
    void writePreferences();
    void start();
    bool settled() const;
    void settle(const char* what);
    void waitForWatches();
    // Runs `action` and measures the main thread's longest stall until
    // `done` holds and the state has settled. Prints a line for it.
    double measure(const char* name, const std::function<void()>& action, const std::function<bool()>& done);
    // The organizer's run (or undo) over `pairs`: on a thread of its own,
    // holding the watched folders, the files that exist move, then the
    // records follow on the main thread through the relinker's call, which
    // it waits for, and the hold goes.
    double organize(const char* name, const QList<QPair<QString, QString>>& pairs, const QString& manifest,
        const QStringList& removedFolders);
    bool noteActivity();

    const int m_size;
    const QString m_root;
    const QString m_files;
    const QString m_music;
    const QString m_elsewhere;
    const QString m_source;

    QList<Album> m_queuedAlbums;
    Album m_renamed;
    QList<Album> m_missingAlbums; // their records' places
    QList<Album> m_movedAlbums;   // where their files are
    QList<Album> m_arrivals;
    QList<Album> m_thousand;
    QStringList m_queue;
    QList<qsizetype> m_renamedIndexes;

    std::unique_ptr<StateFileWatch> m_stateFiles;
    std::unique_ptr<VeskPreferences> m_preferences;
    std::shared_ptr<WatchedLibraryRepository> m_repository;
    WatchedFolderWatcher* m_watcher = nullptr;
    std::unique_ptr<StateServices> m_services;
    std::unique_ptr<AppState> m_state;
    qint64 m_lastActivityNs = 0;
    bool m_complete = true;
};

void BigLibrary::makeFiles()
{
    std::mt19937 random(20260301);
    for (int q = 0; q < kQueuedAlbums; ++q) {
        m_queuedAlbums.append(album(QStringLiteral("%1/Queue/Queued Artist %2/Queued Album %3")
                                        .arg(m_music)
                                        .arg(q % 33, 2, 10, QLatin1Char('0'))
                                        .arg(q, 2, 10, QLatin1Char('0')),
            QStringLiteral("Queued Song"), q));
        for (const QString& song : m_queuedAlbums.last().songs)
            writeSong(song);
    }
    m_renamed = album(m_music + QStringLiteral("/Renamed Artist/Renamed Album"), QStringLiteral("Renamed Song"), 0);
    for (const QString& song : m_renamed.songs)
        writeSong(song);
    for (int m = 0; m < kMissingAlbums; ++m) {
        const QString place = QStringLiteral("Moved Artist %1/Moved Album %2")
                                  .arg(m % 40, 2, 10, QLatin1Char('0'))
                                  .arg(m, 3, 10, QLatin1Char('0'));
        m_missingAlbums.append(album(m_music + QStringLiteral("/Lost/") + place, QStringLiteral("Moved Song"), m));
        m_movedAlbums.append(album(m_elsewhere + QLatin1Char('/') + place, QStringLiteral("Moved Song"), m));
        for (const QString& song : m_movedAlbums.last().songs)
            writeSong(song);
    }
    for (int a = 0; a < kAlbumArrivals; ++a) {
        m_arrivals.append(album(m_source + QStringLiteral("/Arrival Album %1").arg(a + 1),
            QStringLiteral("Arriving Song"), a));
        for (const QString& song : m_arrivals.last().songs)
            writeSong(song);
    }
    for (int t = 0; t < kThousandAlbums; ++t) {
        m_thousand.append(album(QStringLiteral("%1/Thousand/Arriving Artist %2/Arriving Album %3")
                                    .arg(m_source)
                                    .arg(t % 50, 2, 10, QLatin1Char('0'))
                                    .arg(t, 3, 10, QLatin1Char('0')),
            QStringLiteral("New Song"), t));
        for (const QString& song : m_thousand.last().songs)
            writeSong(song);
    }
    QDir().mkpath(m_music + QStringLiteral("/Incoming"));

    // The queue, album by album in a mixed order.
    QList<const Album*> order;
    for (const Album& a : std::as_const(m_queuedAlbums))
        order.append(&a);
    order.append(&m_renamed);
    for (const Album& a : std::as_const(m_missingAlbums))
        order.append(&a);
    std::shuffle(order.begin(), order.end(), random);
    for (const Album* a : std::as_const(order)) {
        for (const QString& song : a->songs) {
            if (a == &m_renamed)
                m_renamedIndexes.append(m_queue.size());
            m_queue.append(song);
        }
    }
}

void BigLibrary::writeLibrary()
{
    std::mt19937 random(20260302);
    const QDateTime base(QDate(2016, 1, 1), QTime(0, 0), Qt::UTC);
    MusicLibrarySnapshot snapshot;
    const auto add = [&](const QString& path, const QString& artist, const QString& album, int number,
                         const QString& format) {
        LibraryTrackRecord r;
        r.id = path;
        r.path = path;
        r.title = QFileInfo(path).completeBaseName().mid(3);
        r.artist = artist;
        r.album = album;
        r.genre = QLatin1StringView(kGenres[random() % std::size(kGenres)]);
        r.composer = QString();
        r.work = QString();
        r.movement = QString();
        r.year = 1960 + qint64(random() % 65);
        r.trackNumber = number;
        r.trackCount = kSongsPerAlbum;
        r.discNumber = 1;
        r.discCount = 1;
        r.rating = qint64(random() % 6);
        r.playCount = random() % 3 == 0 ? 0 : qint64(random() % 200);
        r.dateAdded = base.addSecs(qint64(random() % (86400LL * 3000)));
        if (r.playCount > 0)
            r.lastPlayed = r.dateAdded.addSecs(qint64(random() % (86400LL * 300)));
        r.fileFormat = format;
        snapshot.tracks.append(std::move(r));
    };
    for (const QString& path : std::as_const(m_queue)) {
        const QStringList parts = path.split(QLatin1Char('/'));
        add(path, parts[parts.size() - 3], parts[parts.size() - 2], parts.last().left(2).toInt(), QStringLiteral("WAV"));
    }
    // The rest of the collection: albums of eleven songs that no action
    // touches but the organizer's run, of files not on disk.
    const int others = m_size - kArrivingSongs - kQueueEntries;
    for (int i = 0; i < others; ++i) {
        const int albumNumber = i / 11;
        const QString artist = QStringLiteral("Artist %1").arg(albumNumber % 4000, 4, 10, QLatin1Char('0'));
        const QString albumName = QStringLiteral("Album %1").arg(albumNumber, 6, 10, QLatin1Char('0'));
        const QString path = QStringLiteral("%1/Library/%2/%3/%4 Song %5.flac")
                                 .arg(m_music, artist, albumName)
                                 .arg(i % 11 + 1, 2, 10, QLatin1Char('0'))
                                 .arg(i, 6, 10, QLatin1Char('0'));
        add(path, artist, albumName, i % 11 + 1, QStringLiteral("FLAC"));
    }
    const QDateTime created(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    for (int p = 0; p < kManualPlaylists; ++p) {
        SavedPlaylist playlist;
        playlist.id = QUuid::createUuid();
        playlist.name = QStringLiteral("Playlist %1").arg(p + 1);
        playlist.kind = SavedPlaylistKind::manual;
        for (int k = 0; k < kPlaylistSize; ++k)
            playlist.trackIDs.append(snapshot.tracks[qsizetype(random() % snapshot.tracks.size())].id);
        // Some of the queued songs too, the renamed album's and the missing ones among them.
        playlist.trackIDs.append(m_queue[qsizetype(random() % m_queue.size())]);
        playlist.trackIDs.append(m_renamed.songs[p % kSongsPerAlbum]);
        playlist.createdAt = created;
        playlist.modifiedAt = created;
        snapshot.playlists.append(std::move(playlist));
    }
    const QList<QList<SmartPlaylistRule>> smart{
        {{QUuid::createUuid(), SmartPlaylistField::genre, SmartPlaylistComparison::contains, QStringLiteral("rock")}},
        {{QUuid::createUuid(), SmartPlaylistField::rating, SmartPlaylistComparison::greaterThan, QStringLiteral("3")}},
        {{QUuid::createUuid(), SmartPlaylistField::artist, SmartPlaylistComparison::contains, QStringLiteral("moved")}},
        {{QUuid::createUuid(), SmartPlaylistField::year, SmartPlaylistComparison::lessThan, QStringLiteral("1980")},
            {QUuid::createUuid(), SmartPlaylistField::playCount, SmartPlaylistComparison::greaterThan,
                QStringLiteral("10")}},
    };
    for (qsizetype s = 0; s < smart.size(); ++s) {
        SavedPlaylist playlist;
        playlist.id = QUuid::createUuid();
        playlist.name = QStringLiteral("Smart %1").arg(s + 1);
        playlist.kind = SavedPlaylistKind::smart;
        playlist.rules = smart[s];
        playlist.createdAt = created;
        playlist.modifiedAt = created;
        snapshot.playlists.append(std::move(playlist));
    }
    const VeskStatus saved = JSONMusicLibraryRepository::save(
        snapshot, JSONMusicLibraryRepository::defaultStoragePath(), kMaxLibraryFileBytes);
    if (!saved.ok()) {
        std::fprintf(stderr, "bench_big_library: %s\n", qPrintable(saved.error().message));
        std::abort();
    }
}

void BigLibrary::writePreferences()
{
    m_preferences = std::make_unique<VeskPreferences>(VeskPreferences::standardFilePath());
    PersistedPlaybackState saved;
    saved.trackPaths = m_queue;
    const qsizetype current = m_queue.indexOf(m_queuedAlbums.first().songs.first());
    saved.currentIndex = current;
    saved.currentTrackPath = m_queue[current];
    saved.progress = 42;
    saved.duration = 200;
    saved.volume = 0.8f;
    saved.repeatMode = QStringLiteral("all");
    const std::optional<QByteArray> data = saved.encodeWithinLimit();
    if (!data)
        std::abort();
    m_preferences->setData(QueuePreferences::kSavedPlaybackStateKey, *data);
    m_preferences->setArray(QueuePreferences::kWatchedFolderPathsKey, {m_music});
    if (!m_preferences->flush().ok())
        std::abort();
}

void BigLibrary::start()
{
    StateServices::Options options;
    options.preferences = m_preferences.get();
    m_repository = std::make_shared<WatchedLibraryRepository>(JSONMusicLibraryRepository::defaultStoragePath());
    options.libraryRepository = m_repository;
    m_services = std::make_unique<StateServices>(std::move(options));
    AppState::Dependencies dependencies = m_services->stateDependencies();
    auto watcher = std::make_unique<WatchedFolderWatcher>();
    m_watcher = watcher.get();
    dependencies.folderWatcher = std::move(watcher);
    m_state = std::make_unique<AppState>(std::move(dependencies));

    const auto touched = [this] { m_lastActivityNs = steadyNs(); };
    QObject::connect(&m_services->library(), &MusicLibraryStore::revisionChanged, m_state.get(), touched);
    QObject::connect(m_state.get(), &AppState::tracksChanged, m_state.get(), touched);
    QObject::connect(m_state.get(), &AppState::playlistRevisionChanged, m_state.get(), touched);
    QObject::connect(m_state.get(), &AppState::isScanningChanged, m_state.get(), touched);
    QObject::connect(m_state.get(), &AppState::favoriteTrackIDsChanged, m_state.get(), touched);
}

bool BigLibrary::settled() const
{
    AppState& state = *m_state;
    AppStateOperations& operations = state.operations();
    if (state.isScanning() || state.isRestorePending() || operations.open.isRunning()
        || operations.cueQueueBuild.isRunning() || operations.relinkMissingFiles.isRunning()
        || operations.playbackStateSave.isRunning() || operations.favoritePersistence.isRunning()
        || m_repository->writing() || !m_stateFiles->journalEmpty())
        return false;
    const qint64 last = std::max(m_lastActivityNs, m_stateFiles->lastChangeNs());
    return steadyNs() - last >= kQuietMs * 1'000'000;
}

void BigLibrary::settle(const char* what)
{
    if (!bench::turnUntil([this] { return settled(); }, kActionDeadlineMs)) {
        std::fprintf(stderr, "bench_big_library: the state did not settle after %s\n", what);
        m_complete = false;
    }
}

void BigLibrary::waitForWatches()
{
    // A file of no interest to the queue: once the watcher told of it, its
    // watches stand.
    const QString probe = m_music + QStringLiteral("/watch-probe.txt");
    QElapsedTimer sinceWritten;
    const bool watching = bench::turnUntil([&] {
        if (m_watcher->told(probe))
            return true;
        if (!sinceWritten.isValid() || sinceWritten.hasExpired(500)) {
            QFile file(probe);
            if (file.open(QIODevice::WriteOnly))
                file.write("probe");
            sinceWritten.start();
        }
        return false;
    });
    if (!watching) {
        std::fprintf(stderr, "bench_big_library: the watched folder is not watched\n");
        std::abort();
    }
    m_watcher->forgetTold();
    QFile::remove(probe);
    bench::turnUntil([&] { return m_watcher->told(probe); });
}

double BigLibrary::measure(const char* name, const std::function<void()>& action, const std::function<bool()>& done)
{
    m_stateFiles->resetJournalMax();
    bench::StallWatch watch;
    watch.start();
    watch.turn();
    action();
    watch.turn();
    const bool finished = bench::turnUntil(done, kActionDeadlineMs);
    const double doneMs = watch.elapsedMs();
    const bool quiet = bench::turnUntil([this] { return settled(); }, kActionDeadlineMs);
    const double stall = watch.stop();
    if (!finished || !quiet) {
        std::fprintf(stderr, "bench_big_library: %s at %d records did not %s within %lld s\n", name, m_size,
            finished ? "settle" : "finish", static_cast<long long>(kActionDeadlineMs / 1000));
        m_complete = false;
    }
    std::printf("  %-18s stall %8.2f ms (main thread's processor %7.2f ms), done after %8.1f ms, journal max %lld bytes\n",
        name, stall, watch.longestCpuMs(), doneMs, static_cast<long long>(m_stateFiles->journalMaxBytes()));
    std::fflush(stdout);
    return stall;
}

double BigLibrary::organize(const char* name, const QList<QPair<QString, QString>>& pairs, const QString& manifest,
    const QStringList& removedFolders)
{
    // What the organizer moves on disk: the files that are there. The
    // renames of the records whose files are not there are reported as the
    // watcher would report them were they there, so that the batches held
    // back until the run lets go hold a whole library's renames.
    QList<QPair<QString, QString>> real;
    QList<QPair<QString, QString>> reportedOnly;
    for (const auto& pair : pairs)
        (QFileInfo::exists(pair.first) ? real : reportedOnly).append(pair);
    WatchedFolderWatcher* watcher = m_watcher;
    const std::function<WatchedFolders::ChangeHold()> holder = m_state->watchedFolders().changeHolder();
    const QPointer<AppState> state(m_state.get());
    std::atomic<bool> finished = false;
    std::atomic<bool> saved = false;
    std::unique_ptr<std::thread> run;
    const double stall = measure(name,
        [&] {
            run = std::make_unique<std::thread>([&, pairs] {
                WatchedFolders::ChangeHold hold = holder();
                for (const auto& [from, to] : std::as_const(real)) {
                    hold->renaming(from, to);
                    QDir().mkpath(QFileInfo(to).path());
                    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
                        std::fprintf(stderr, "bench_big_library: cannot move %s\n", qPrintable(from));
                }
                WatchedFolderPathChanges batch;
                for (const auto& [from, to] : std::as_const(reportedOnly)) {
                    hold->renaming(from, to);
                    batch.append({from, false, false});
                    batch.append({to, true, false, from});
                    batch.moves.append({from, to});
                    // About what the watcher gathers in its 0.35 s at the
                    // organizer's pace.
                    if (batch.moves.size() == 5'000) {
                        std::sort(batch.begin(), batch.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
                        watcher->report(std::exchange(batch, {}));
                    }
                }
                if (!batch.moves.isEmpty()) {
                    std::sort(batch.begin(), batch.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
                    watcher->report(batch);
                }
                for (const QString& folder : removedFolders)
                    ::rmdir(QFile::encodeName(folder).constData());
                // The relinker, as the program's: what the follow needs is
                // taken on the main thread, the follow is worked out on the
                // run's thread, and the main thread takes it in and saves;
                // the run waits.
                auto based = std::make_shared<std::promise<std::optional<TrackRelinking::MoveBase>>>();
                std::future<std::optional<TrackRelinking::MoveBase>> base = based->get_future();
                QMetaObject::invokeMethod(QCoreApplication::instance(), [state, based] {
                    based->set_value(state ? std::optional(state->fileMoves().relinking().moveBase()) : std::nullopt);
                }, Qt::QueuedConnection);
                std::optional<TrackRelinking::MoveBase> taken = base.get();
                std::shared_ptr<TrackRelinking::PreparedMove> prepared;
                if (taken)
                    prepared = TrackRelinking::prepareMovedFiles(*taken, pairs, manifest);
                taken.reset();
                auto outcome = std::make_shared<std::promise<bool>>();
                std::future<bool> followed = outcome->get_future();
                QMetaObject::invokeMethod(QCoreApplication::instance(), [state, prepared, outcome] {
                    if (!state || !prepared) {
                        outcome->set_value(false);
                        return;
                    }
                    (void)state->fileMoves().relinkPreparedMovedFilesAndSave(
                        *prepared, [outcome](bool saved) { outcome->set_value(saved); });
                }, Qt::QueuedConnection);
                if (followed.wait_for(std::chrono::milliseconds(kActionDeadlineMs)) == std::future_status::ready)
                    saved = followed.get();
                hold.reset();
                finished = true;
            });
        },
        [&] { return finished.load(); });
    run->join();
    if (!saved) {
        std::fprintf(stderr, "bench_big_library: %s was not saved\n", name);
        m_complete = false;
    }
    return stall;
}

Results BigLibrary::run()
{
    Results results;
    QDir(m_files).removeRecursively();
    for (const char* name : {"data", "config", "cache"})
        QDir(m_root + QLatin1Char('/') + QLatin1String(name)).removeRecursively();
    makeFiles();
    writeLibrary();
    returnFreedMemory();
    writePreferences();
    m_stateFiles = std::make_unique<StateFileWatch>(
        QStringList{JSONMusicLibraryRepository::defaultStoragePath(), VeskPreferences::standardFilePath()},
        FileMoveJournal::defaultPath());
    start();
    AppState& state = *m_state;
    MusicLibraryStore& library = m_services->library();

    // The launch: the saved queue comes back; favourites and Up Next as a
    // listener leaves them.
    state.scheduleRestoreSavedPlaybackState(false);
    if (!bench::turnUntil([&] { return !state.isRestorePending() && state.tracks().size() == kQueueEntries; },
            kActionDeadlineMs)) {
        std::fprintf(stderr, "bench_big_library: the saved queue did not come back\n");
        std::abort();
    }
    QSet<QString> favorites;
    for (qsizetype i = 0; i < m_queue.size(); i += kFavoriteEvery)
        favorites.insert(m_queue[i]);
    for (const QString& song : std::as_const(m_renamed.songs).mid(0, 3))
        favorites.insert(song);
    state.setFavoriteTrackIDs(favorites);
    for (const qsizetype index : {m_renamedIndexes[1], qsizetype(5), qsizetype(500), qsizetype(1500)})
        state.addToUpNext(index);
    waitForWatches();
    settle("the launch");
    std::printf("%d records (%lld at start), queue of %lld, %s missing\n", m_size,
        static_cast<long long>(library.tracks().size()), static_cast<long long>(state.tracks().size()),
        state.hasMissingTracks() ? "some" : "none");
    std::fflush(stdout);
    qint64 journalMax = 0;
    const auto keepJournalMax = [&] { journalMax = std::max(journalMax, m_stateFiles->journalMaxBytes()); };

    // 1. The album folder renamed, again and again.
    QString folder = m_renamed.folder;
    for (int r = 0; r < kRenames; ++r) {
        const QString to = m_renamed.folder + QStringLiteral(" (Take %1)").arg(r + 1);
        const auto renamed = [&, to] {
            const QList<Track>& tracks = state.tracks();
            for (const qsizetype index : std::as_const(m_renamedIndexes))
                if (!tracks[index].id.startsWith(to + QLatin1Char('/')))
                    return false;
            return true;
        };
        results.renameMs = std::max(results.renameMs, measure("rename", [&] {
            if (::rename(QFile::encodeName(folder).constData(), QFile::encodeName(to).constData()) != 0)
                std::abort();
        }, renamed));
        keepJournalMax();
        folder = to;
    }

    // 2. Albums of new songs copied in.
    for (const Album& arriving : std::as_const(m_arrivals)) {
        const qsizetype before = state.tracks().size();
        std::unique_ptr<Copier> copier;
        results.albumArrivalMs = std::max(results.albumArrivalMs, measure("album arrival", [&] {
            copier = std::make_unique<Copier>(
                copies(arriving, m_music + QStringLiteral("/Incoming/") + QFileInfo(arriving.folder).fileName()));
        }, [&] { return copier->done() && state.tracks().size() >= before + kSongsPerAlbum; }));
        keepJournalMax();
    }

    // 3. A thousand songs at once.
    {
        QList<QPair<QString, QString>> files;
        for (const Album& arriving : std::as_const(m_thousand))
            files += copies(arriving, m_music + QStringLiteral("/Incoming") + arriving.folder.mid(m_source.size()));
        const qsizetype before = state.tracks().size();
        std::unique_ptr<Copier> copier;
        results.thousandArrivalMs = measure("thousand arrival", [&] { copier = std::make_unique<Copier>(files); },
            [&] { return copier->done() && state.tracks().size() >= before + kThousandAlbums * kSongsPerAlbum; });
        keepJournalMax();
    }

    // 4. Relink Missing Files… over the folder the missing songs went to.
    results.relinkMs = measure("relink", [&] { state.fileMoves().relinking().relinkMissingFiles(QUrl::fromLocalFile(m_elsewhere)); },
        [&] { return !state.hasMissingTracks() && !state.operations().relinkMissingFiles.isRunning(); });
    keepJournalMax();
    if (state.hasMissingTracks()) {
        std::fprintf(stderr, "bench_big_library: the relink left tracks missing\n");
        m_complete = false;
    }

    // 5. An Organize Move of the whole library, and its Undo.
    results.records = library.tracks().size();
    QList<QPair<QString, QString>> moves;
    moves.reserve(library.tracks().size());
    QSet<QString> destinations;
    QStringList createdFolders;
    for (const LibraryTrackRecord& record : library.tracks()) {
        const QString to = organizedPath(m_music, record.path);
        if (destinations.contains(to)) {
            std::fprintf(stderr, "bench_big_library: two records organized to %s\n", qPrintable(to));
            std::abort();
        }
        destinations.insert(to);
        moves.append({record.path, to});
    }
    destinations.clear();
    QList<QPair<QString, QString>> back;
    back.reserve(moves.size());
    QSet<QString> madeFolders;
    for (auto it = moves.crbegin(); it != moves.crend(); ++it) {
        back.append({it->second, it->first});
        if (QFileInfo::exists(it->first)) {
            const QString album = QFileInfo(it->second).path();
            if (!madeFolders.contains(album)) {
                madeFolders.insert(album);
                createdFolders.append(album);
            }
        }
    }
    // The folders the run made go once the undo has emptied them, the
    // deepest first.
    QStringList artists;
    for (const QString& made : std::as_const(createdFolders)) {
        const QString artist = QFileInfo(made).path();
        if (!artists.contains(artist))
            artists.append(artist);
    }
    createdFolders += artists;
    createdFolders.append(m_music + QStringLiteral("/Organized"));
    const QString manifest = m_music + QStringLiteral("/Vesk-Organization-Manifest-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".json");
    results.organizeMs = organize("organize follow", moves, manifest, {});
    keepJournalMax();
    // A whole undo is named by the run's manifest too.
    results.undoMs = organize("undo follow", back, manifest, createdFolders);
    keepJournalMax();
    results.journalMaxBytes = journalMax;
    results.complete = m_complete;
    return results;
}

void BM_BigLibrary(benchmark::State& s)
{
    const int size = static_cast<int>(s.range(0));
    Results results;
    for (auto _ : s) {
        BigLibrary bench(size);
        results = bench.run();
    }
    s.counters["records"] = double(results.records);
    s.counters["rename_ms"] = results.renameMs;
    s.counters["album_arrival_ms"] = results.albumArrivalMs;
    s.counters["thousand_arrival_ms"] = results.thousandArrivalMs;
    s.counters["relink_ms"] = results.relinkMs;
    s.counters["organize_follow_ms"] = results.organizeMs;
    s.counters["undo_follow_ms"] = results.undoMs;
    s.counters["journal_max_bytes"] = double(results.journalMaxBytes);
    s.counters["complete"] = results.complete ? 1 : 0;
    std::printf("records=%d rename_ms=%.2f album_arrival_ms=%.2f thousand_arrival_ms=%.2f relink_ms=%.2f "
                "organize_follow_ms=%.2f undo_follow_ms=%.2f journal_max_bytes=%lld%s\n",
        size, results.renameMs, results.albumArrivalMs, results.thousandArrivalMs, results.relinkMs,
        results.organizeMs, results.undoMs, static_cast<long long>(results.journalMaxBytes),
        results.complete ? "" : " (incomplete)");
    std::fflush(stdout);
}

} // namespace

BENCHMARK(BM_BigLibrary)->Arg(25'000)->Arg(250'000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // State of this run, never the user's.
    const QString root = scratchRoot();
    for (const auto& [variable, name] : {std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CONFIG_HOME", "config"},
             std::pair{"XDG_CACHE_HOME", "cache"}}) {
        const QString dir = root + QLatin1Char('/') + QLatin1String(name);
        QDir().mkpath(dir);
        setenv(variable, QFile::encodeName(dir).constData(), 1);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
