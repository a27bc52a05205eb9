// Library load, save and smart-playlist evaluation at 250,000 records.
//
// The benchmarks run in order over one generated library: Build makes it,
// Save writes it as "MusicLibrary.json", Load reads that file into a store
// (the start-up path: read, parse, sanitize, index), and the smart-playlist
// benchmarks evaluate rules over the loaded records. The peak resident memory
// of the process is reported as the counter peak_mb. The file lands in
// $VESK_BENCH_LIBRARY_DIR when set (bench/compare-library uses it), else in a
// private temporary folder.

#include <library/JSONMusicLibraryRepository.h>
#include <library/LibraryLimits.h>
#include <library/LibraryPlaylistMembershipResolver.h>
#include <library/MusicLibraryStore.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimeZone>

#include "BenchWords.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <sys/resource.h>

using namespace vesk;
using vesk::bench::words;

namespace {

constexpr int kRecordCount = 250000;
constexpr int kTracksPerAlbum = 11;
constexpr int kArtistCount = 6000;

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
    snapshot.tracks.reserve(kRecordCount);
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
        snapshot.tracks.append(std::move(r));
    }
    return snapshot;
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

SmartPlaylistRule rule(SmartPlaylistField field, SmartPlaylistComparison comparison, const char* value)
{
    return {QUuid::createUuid(), field, comparison, QString::fromLatin1(value)};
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
}

void BM_Load(benchmark::State& s)
{
    auto repository = std::make_shared<JSONMusicLibraryRepository>(state().path(), kMaxLibraryFileBytes);
    for (auto _ : s) {
        state().store.reset();
        state().store = std::make_unique<MusicLibraryStore>(repository);
    }
    s.counters["records"] = static_cast<double>(state().store->tracks().size());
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

} // namespace

BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SmartPlaylist)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SmartPlaylistSortedByArtist)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SmartPlaylistMostPlayed)->Unit(benchmark::kMillisecond)->Iterations(5);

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
