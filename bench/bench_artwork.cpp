// Fills the artwork of a folder of albums as the album grid would: each
// lookup followed by a 384-pixel thumbnail, four at a time. "Cold" starts a
// new provider on an empty cache, so every picture comes from the files'
// tags; "warm" starts another new provider on the cache the cold run filled.
//
// VESK_BENCH_ARTWORK_DIR names a folder of album folders, each holding one
// audio file with a picture (bench/compare-artwork makes them).
// Counters: ms_per_album, found (albums with artwork), peak_mb (the process's
// peak resident size so far).

#include "artwork/ArtworkProvider.h"
#include "core/Track.h"
#include "state/artwork/ArtworkImages.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace vesk;

namespace {

constexpr int kParallelLookups = 4;
constexpr int kThumbnailPixels = 384;

std::vector<Track> g_tracks;
QString g_cacheFolder;

double peakResidentMB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

std::vector<Track> albumTracks(const QString& root)
{
    std::vector<Track> tracks;
    QDirIterator files(root, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QFileInfo file = files.nextFileInfo();
        Track track;
        track.id = file.absoluteFilePath();
        track.url = QUrl::fromLocalFile(track.id);
        track.title = file.completeBaseName();
        track.isAvailable = true;
        tracks.push_back(std::move(track));
    }
    std::sort(tracks.begin(), tracks.end(), [](const Track& a, const Track& b) { return a.id < b.id; });
    return tracks;
}

void fillAlbums(benchmark::State& state)
{
    std::atomic<int> found = 0;
    for (auto _ : state) {
        ArtworkProvider provider(g_cacheFolder);
        std::atomic<size_t> next = 0;
        std::vector<std::thread> workers;
        for (int i = 0; i < kParallelLookups; ++i) {
            workers.emplace_back([&] {
                for (size_t index = next++; index < g_tracks.size(); index = next++) {
                    const auto bytes = provider.artwork(g_tracks[index], false).wait();
                    const auto thumbnail = makeArtworkThumbnail(bytes, kThumbnailPixels);
                    if (thumbnail)
                        ++found;
                }
            });
        }
        for (std::thread& worker : workers)
            worker.join();
    }
    state.counters["found"] = found.load();
    state.counters["peak_mb"] = peakResidentMB();
    state.counters["albums"] = double(g_tracks.size());
}

void BM_ColdAlbums(benchmark::State& state) { fillAlbums(state); }
void BM_WarmAlbums(benchmark::State& state) { fillAlbums(state); }

// Cold first: it fills the cache the warm run reads.
BENCHMARK(BM_ColdAlbums)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_WarmAlbums)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString root = qEnvironmentVariable("VESK_BENCH_ARTWORK_DIR");
    if (root.isEmpty()) {
        std::fprintf(stderr, "VESK_BENCH_ARTWORK_DIR is not set (run bench/compare-artwork)\n");
        return 2;
    }
    g_tracks = albumTracks(root);
    QTemporaryDir cache;
    g_cacheFolder = cache.path() + QStringLiteral("/ArtworkCache-v2");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
