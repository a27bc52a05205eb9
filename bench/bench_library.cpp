// Library load, save and smart-playlist evaluation at 250,000 records.
//
// The benchmarks run in order over one generated library: Build makes it,
// Save writes it as "MusicLibrary.json", Load reads that file into a store
// (the start-up path: read, parse, sanitize, index), and the smart-playlist
// benchmarks evaluate rules over the loaded records. The library holds, like
// a real one, texts beyond ASCII, manual playlists in nested folders, and a
// mix of smart playlists (folded text rules, dates relative to the newest
// record and absolute ones, folder rules, numbers, sorts and limits) that
// the sidebar counts. The peak resident memory of the process is reported as
// the counter peak_mb; memory a benchmark frees (the generated library, an
// earlier load's store) is handed back before the next one, as a program
// that loads its library once never holds it. The file lands in $VESK_BENCH_LIBRARY_DIR when set
// (bench/compare-library uses it), else in a private temporary folder.

#include <library/JSONMusicLibraryRepository.h>
#include <library/LibraryLimits.h>
#include <library/LibraryPlaylistMembershipResolver.h>
#include <library/LibraryTimestamp.h>
#include <library/MusicLibraryStore.h>

#include <core/VeskMemoryAdvice.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimeZone>

#include "BenchMemory.h"
#include "BenchWords.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <sys/resource.h>

using namespace vesk;
using vesk::bench::kWords;
using vesk::bench::words;

namespace {

constexpr int kRecordCount = 250000;
constexpr int kTracksPerAlbum = 11;
constexpr int kArtistCount = 6000;

constexpr int kFolderCount = 40;
constexpr int kManualPlaylistCount = 400;
constexpr int kSmartPlaylistCount = 125;

const char* const kGenres[] = {"Rock", "Pop", "Jazz", "Electronic", "Hip-Hop", "Classical", "Folk", "Blues",
    "Metal", "Soul", "Country", "Reggae", "Ambient", "Punk", "Indie Rock", "R&B", "Soundtrack", "Latin"};

struct State {
    QString folder;
    std::unique_ptr<QTemporaryDir> temporary;
    std::unique_ptr<MusicLibrarySnapshot> generated;
    std::unique_ptr<MusicLibraryStore> store;

    QString path() const { return folder + QStringLiteral("/MusicLibrary.json"); }
};

State& state()
{
    static State s;
    return s;
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

SavedPlaylist smartPlaylist(QList<SmartPlaylistRule> rules, std::optional<SmartPlaylistSortField> sort = {},
    std::optional<qint64> limit = {})
{
    SavedPlaylist p;
    p.id = QUuid::createUuid();
    p.name = QStringLiteral("Smart");
    p.kind = SavedPlaylistKind::smart;
    p.rules = std::move(rules);
    p.smartSortField = sort;
    p.smartSortAscending = false;
    p.smartLimit = limit;
    return p;
}

SmartPlaylistRule rule(SmartPlaylistField field, SmartPlaylistComparison comparison, const QString& value)
{
    return {QUuid::createUuid(), field, comparison, value};
}

SmartPlaylistRule rule(SmartPlaylistField field, SmartPlaylistComparison comparison, const char* value)
{
    return rule(field, comparison, QString::fromUtf8(value));
}

// Folders two levels deep holding manual playlists of 50 to 1,500 records,
// and the smart playlists of the mix.
void addPlaylists(MusicLibrarySnapshot& snapshot, std::mt19937& random)
{
    const QDateTime created(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < kFolderCount; ++i) {
        std::optional<QUuid> parent;
        if (i >= 8)
            parent = snapshot.folders[i % 8].id;
        snapshot.folders.append({QUuid::createUuid(), words(random, 1) + QStringLiteral(" %1").arg(i), parent, created});
    }
    for (int i = 0; i < kManualPlaylistCount; ++i) {
        SavedPlaylist p;
        p.id = QUuid::createUuid();
        p.name = words(random, 2);
        p.kind = SavedPlaylistKind::manual;
        if (i % 5 != 0)
            p.folderID = snapshot.folders[static_cast<qsizetype>(random() % kFolderCount)].id;
        const int size = 50 + static_cast<int>(random() % 1450);
        for (int k = 0; k < size; ++k)
            p.trackIDs.append(snapshot.tracks[static_cast<qsizetype>(random() % snapshot.tracks.size())].id);
        p.createdAt = created;
        p.modifiedAt = created;
        snapshot.playlists.append(std::move(p));
    }
    using F = SmartPlaylistField;
    using C = SmartPlaylistComparison;
    const QDateTime newest(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    const QList<F> textFields{F::title, F::artist, F::album, F::genre, F::comment, F::albumArtist};
    const QList<SmartPlaylistSortField> sorts{SmartPlaylistSortField::title, SmartPlaylistSortField::artist,
        SmartPlaylistSortField::album, SmartPlaylistSortField::playCount, SmartPlaylistSortField::lastPlayed,
        SmartPlaylistSortField::rating, SmartPlaylistSortField::year, SmartPlaylistSortField::dateAdded};
    for (int i = 0; i < kSmartPlaylistCount; ++i) {
        const QString word = QString::fromUtf8(kWords[random() % std::size(kWords)]).toLower();
        const QString recent = QString::fromLatin1(
            LibraryTimestamp::format(newest.addDays(-static_cast<qint64>(30 + random() % 700))));
        QList<SmartPlaylistRule> rules;
        switch (i % 6) {
        case 0: rules = {rule(textFields[i / 6 % textFields.size()], C::contains, word)}; break;
        case 1: rules = {rule(F::lastPlayed, C::after, recent), rule(F::rating, C::greaterThan, "2")}; break;
        case 2: rules = {rule(F::dateAdded, C::before, QStringLiteral("20%1-06-01").arg(16 + i % 9)),
                    rule(F::genre, C::doesNotContain, "rock")}; break;
        case 3: rules = {rule(F::playlistFolder, C::contains, word), rule(F::favorite, C::isFalse, "")}; break;
        case 4: rules = {rule(F::title, C::contains, word), rule(F::artist, C::contains, word),
                    rule(F::year, C::lessThan, "1990")}; break;
        default: rules = {rule(F::playCount, C::greaterThan, QString::number(i % 50)),
                    rule(F::album, C::notEquals, word)}; break;
        }
        SavedPlaylist p = smartPlaylist(rules, i % 3 == 0 ? std::nullopt : std::optional(sorts[i % sorts.size()]),
            i % 4 == 0 ? std::optional<qint64>(25 + i) : std::nullopt);
        p.matchesAllRules = i % 5 != 4;
        p.name = QStringLiteral("Smart %1").arg(i);
        p.createdAt = created;
        p.modifiedAt = created;
        snapshot.playlists.append(std::move(p));
    }
}

// A library shaped like a real collection: albums of eleven tracks by a few
// thousand artists, paths under a music folder, a share of played,
// rated and compilation tracks.
MusicLibrarySnapshot generateLibrary()
{
    std::mt19937 random(20260101);
    QList<QString> artists;
    for (int i = 0; i < kArtistCount; ++i)
        artists << words(random, 1 + static_cast<int>(random() % 3)) + (i % 7 == 0 ? QStringLiteral(" & The Band") : QString());
    MusicLibrarySnapshot snapshot;
    const QDateTime base(QDate(2015, 1, 1), QTime(0, 0), Qt::UTC);
    QString artist, album, genre, folder;
    qint64 year = 0;
    for (int i = 0; i < kRecordCount; ++i) {
        const int trackNumber = i % kTracksPerAlbum + 1;
        if (trackNumber == 1) {
            artist = artists[static_cast<qsizetype>(random() % artists.size())];
            album = words(random, 1 + static_cast<int>(random() % 4));
            genre = QLatin1StringView(kGenres[random() % std::size(kGenres)]);
            year = 1960 + static_cast<qint64>(random() % 65);
            folder = QStringLiteral("/home/listener/Music/%1/%2 (%3)").arg(artist, album).arg(year);
        }
        LibraryTrackRecord r;
        r.title = words(random, 1 + static_cast<int>(random() % 5));
        r.path = QStringLiteral("%1/%2 %3.flac").arg(folder).arg(trackNumber, 2, 10, QLatin1Char('0')).arg(r.title);
        r.id = r.path;
        r.artist = artist;
        r.album = album;
        r.genre = genre;
        r.composer = random() % 5 == 0 ? artist : QStringLiteral("");
        r.work = QStringLiteral("");
        r.movement = QStringLiteral("");
        if (random() % 10 == 0)
            r.albumArtist = QStringLiteral("Various Artists");
        r.year = year;
        r.trackNumber = trackNumber;
        r.trackCount = kTracksPerAlbum;
        r.discNumber = 1;
        r.discCount = 1;
        r.rating = static_cast<qint64>(random() % 6);
        r.playCount = random() % 3 == 0 ? 0 : static_cast<qint64>(random() % 200);
        r.dateAdded = base.addSecs(static_cast<qint64>(random() % (86400LL * 3650)));
        if (r.playCount > 0)
            r.lastPlayed = r.dateAdded.addSecs(static_cast<qint64>(random() % (86400LL * 365)));
        r.fileFormat = QStringLiteral("FLAC");
        r.isFavorite = random() % 20 == 0;
        if (random() % 15 == 0)
            r.isCompilation = true;
        if (random() % 8 == 0)
            r.comment = words(random, 3);
        snapshot.tracks.append(std::move(r));
    }
    addPlaylists(snapshot, random);
    return snapshot;
}


double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096.0 / (1024.0 * 1024.0) : 0;
}

void reportPeak(benchmark::State& s)
{
    s.counters["peak_mb"] = peakMegabytes();
    s.counters["rss_mb"] = residentMegabytes();
}

void BM_Build(benchmark::State& s)
{
    for (auto _ : s) {
        state().generated.reset();
        state().generated = std::make_unique<MusicLibrarySnapshot>(generateLibrary());
    }
    s.counters["records"] = static_cast<double>(state().generated->tracks.size());
    reportPeak(s);
}

void BM_Save(benchmark::State& s)
{
    for (auto _ : s) {
        const VeskStatus saved = JSONMusicLibraryRepository::save(*state().generated, state().path(), kMaxLibraryFileBytes);
        if (!saved.ok())
            s.SkipWithError(saved.error().message.toUtf8().constData());
    }
    QFile file(state().path());
    s.counters["file_mb"] = static_cast<double>(file.size()) / (1024.0 * 1024.0);
    reportPeak(s);
    state().generated.reset(); // the application holds one library, not two
    returnFreedMemory();
}

// The process's peak resident memory since the last resetPeakResident
// (VmHWM), in MB; 0 where the system does not say.
double residentPeakMegabytes()
{
    return vesk::bench::statusMegabytes("VmHWM:");
}

// Starts a new peak at what the process holds now, so that a load's peak is
// not hidden by the generated library's.
void resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

void BM_Load(benchmark::State& s)
{
    auto repository = std::make_shared<JSONMusicLibraryRepository>(state().path(), kMaxLibraryFileBytes);
    double loadPeak = 0;
    double pathIndexWait = 0;
    for (auto _ : s) {
        s.PauseTiming();
        state().store.reset();
        // Each load starts as at a program's start: the previous store's
        // memory, freed, is not left in the heap to add to this peak.
        returnFreedMemory();
        resetPeakResident();
        s.ResumeTiming();
        state().store = std::make_unique<MusicLibraryStore>(repository);
        s.PauseTiming();
        // The path index is finished off the main thread: the first look-up
        // by path right after the load waits for what is left of it.
        const auto lookup = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(state().store->positionsAtPath(QStringLiteral("/")));
        pathIndexWait = std::max(pathIndexWait,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - lookup).count());
        loadPeak = std::max(loadPeak, residentPeakMegabytes());
        s.ResumeTiming();
    }
    s.counters["records"] = static_cast<double>(state().store->tracks().size());
    // The highest resident memory of the process while it loaded the
    // library into the store and indexed it (what a start holds at most
    // for it).
    s.counters["load_peak_mb"] = loadPeak;
    s.counters["path_index_wait_ms"] = pathIndexWait;
    reportPeak(s);
}

void runSmart(benchmark::State& s, const SavedPlaylist& playlist)
{
    const MusicLibraryStore& store = *state().store;
    qsizetype found = 0;
    for (auto _ : s) {
        const auto members = LibraryPlaylistMembershipResolver::members(
            playlist, store.tracks(), store.trackIndexByID(), {}, false);
        found = members->size();
        benchmark::DoNotOptimize(found);
    }
    s.counters["members"] = static_cast<double>(found);
    reportPeak(s);
}

// Text and number rules over every record, no sort: the common smart playlist.
void BM_SmartPlaylist(benchmark::State& s)
{
    runSmart(s, smartPlaylist({rule(SmartPlaylistField::genre, SmartPlaylistComparison::contains, "rock"),
                    rule(SmartPlaylistField::rating, SmartPlaylistComparison::greaterThan, "2")}));
}

void BM_SmartPlaylistSortedByArtist(benchmark::State& s)
{
    runSmart(s, smartPlaylist({rule(SmartPlaylistField::title, SmartPlaylistComparison::contains, "love")},
                    SmartPlaylistSortField::artist));
}

void BM_SmartPlaylistMostPlayed(benchmark::State& s)
{
    runSmart(s, smartPlaylist({rule(SmartPlaylistField::lastPlayed, SmartPlaylistComparison::after, "2016-01-01")},
                    SmartPlaylistSortField::playCount, 100));
}

QList<SavedPlaylist> smartPlaylists(const MusicLibraryStore& store)
{
    QList<SavedPlaylist> smart;
    for (const SavedPlaylist& p : store.playlists()) {
        if (p.kind == SavedPlaylistKind::smart)
            smart.append(p);
    }
    return smart;
}

// A play changes the library: the counts are dropped and the columns must
// follow the new revision.
void notePlay(MusicLibraryStore& store, int round)
{
    store.updateRecord(store.tracks()[round % store.tracks().size()].id, QDateTime::currentDateTimeUtc());
}

// The sidebar's counts of every smart playlist after a change. The first
// count after loading, which makes the columns that later changes only
// bring up to date, is reported on its own as first_ms.
void BM_SmartAllCounts(benchmark::State& s)
{
    MusicLibraryStore& store = *state().store;
    const QList<SavedPlaylist> smart = smartPlaylists(store);
    auto countAll = [&] {
        qint64 total = 0;
        for (const SavedPlaylist& p : smart)
            total += store.recordCount(p);
        return total;
    };
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(countAll());
    const double first = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    int round = 0;
    for (auto _ : s) {
        s.PauseTiming();
        notePlay(store, round++);
        s.ResumeTiming();
        benchmark::DoNotOptimize(countAll());
    }
    s.counters["playlists"] = static_cast<double>(smart.size());
    s.counters["first_ms"] = first;
    reportPeak(s);
}

// The slowest single smart playlist: its count and its records, each
// playlist timed right after a change (a play), once every playlist's
// columns exist.
void BM_SmartWorstPlaylist(benchmark::State& s)
{
    MusicLibraryStore& store = *state().store;
    const QList<SavedPlaylist> smart = smartPlaylists(store);
    double worst = 0;
    double worstCount = 0;
    double worstRecords = 0;
    int round = 0;
    // Columns are made on first use; what is timed is their upkeep.
    for (const SavedPlaylist& p : smart)
        benchmark::DoNotOptimize(store.records(p).size());
    for (auto _ : s) {
        for (const SavedPlaylist& p : smart) {
            notePlay(store, round++);
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(store.recordCount(p));
            const auto counted = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(store.records(p).size());
            const auto listed = std::chrono::steady_clock::now();
            worstCount = std::max(worstCount, std::chrono::duration<double, std::milli>(counted - start).count());
            worstRecords = std::max(worstRecords, std::chrono::duration<double, std::milli>(listed - counted).count());
            worst = std::max(worst, std::chrono::duration<double, std::milli>(listed - start).count());
        }
    }
    s.counters["worst_ms"] = worst;
    s.counters["worst_count_ms"] = worstCount;
    s.counters["worst_records_ms"] = worstRecords;
    reportPeak(s);
}

} // namespace

BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SmartPlaylist)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SmartPlaylistSortedByArtist)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SmartPlaylistMostPlayed)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SmartAllCounts)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SmartWorstPlaylist)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString folder = qEnvironmentVariable("VESK_BENCH_LIBRARY_DIR");
    if (folder.isEmpty()) {
        state().temporary = std::make_unique<QTemporaryDir>();
        state().folder = state().temporary->path();
    } else {
        state().folder = folder;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    state().store.reset();
    return 0;
}
