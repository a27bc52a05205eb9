// The Artists and Albums views of a 250,000-track queue: the rows in the
// user's language order (collation keys made on several cores, then sorted).
// Goal: well under a second, as the views are arranged again after each
// change of the queue.

#include <state/queue/TrackGrouping.h>

#include "BenchWords.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace vesk;

namespace {

constexpr int kTrackCount = 250000;
constexpr int kTracksPerAlbum = 11;

const QList<Track>& queue()
{
    static const QList<Track> tracks = [] {
        std::mt19937 random(17);
        QList<Track> result;
        result.reserve(kTrackCount);
        QString artist;
        QString album;
        for (int i = 0; i < kTrackCount; ++i) {
            if (i % (kTracksPerAlbum * 4) == 0)
                artist = bench::words(random, 2);
            if (i % kTracksPerAlbum == 0)
                album = bench::words(random, 3);
            Track track;
            track.title = bench::words(random, 3);
            const QString path = QStringLiteral("/home/user/Music/%1/%2/%3 %4.flac")
                                     .arg(artist, album)
                                     .arg(i % kTracksPerAlbum + 1, 2, 10, QLatin1Char('0'))
                                     .arg(track.title);
            track.id = path;
            track.url = QUrl::fromLocalFile(path);
            track.subtitle = album;
            result.append(track);
        }
        return result;
    }();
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
