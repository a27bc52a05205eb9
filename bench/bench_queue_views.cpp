// The Artists and Albums views of a 250,000-track queue: the rows in the
// user's language order (collation keys made on several cores, then sorted).
// Goal: well under a second, as the views are arranged again after each
// change of the queue.

#include <state/queue/TrackGrouping.h>

#include "BenchQueue.h"

#include <benchmark/benchmark.h>

using namespace vesk;

namespace {

constexpr int kTrackCount = 250000;

const QList<Track>& queue()
{
    static const QList<Track> tracks = bench::makeQueue({.trackCount = kTrackCount, .seed = 17});
    return tracks;
}

void BM_QueueViewArtists(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(groupTracks(queue(), PlaylistViewMode::artists));
}

void BM_QueueViewAlbums(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(groupTracks(queue(), PlaylistViewMode::albums));
}

} // namespace

BENCHMARK(BM_QueueViewArtists)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueueViewAlbums)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
