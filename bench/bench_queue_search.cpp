// Playlist search over a 100,000-track queue: the work done once the search
// text is applied after the typing pause. Warm is the usual case (the search
// entries are reused while the queue's content is unchanged: only the query
// is parsed and matched); Cold builds the entries first, as the first search
// after a change of the queue does. Goal: a search under 50 ms.

#include <state/search/PlaylistSearch.h>
#include <state/search/PlaylistSearchIndex.h>

#include "BenchQueue.h"

#include <benchmark/benchmark.h>

using namespace vesk;

namespace {

constexpr int kTrackCount = 100000;
constexpr int kArtistCount = 3000;

const QList<Track>& queue()
{
    static const QList<Track> tracks = bench::makeQueue({.trackCount = kTrackCount,
        .seed = 13,
        .artistCount = kArtistCount,
        .foldedTitles = true,
        .someUnavailable = true});
    return tracks;
}

const QList<PlaylistTrackSearchEntry>& builtEntries()
{
    static const QList<PlaylistTrackSearchEntry> entries = *PlaylistSearchIndex::buildEntries(queue(), {});
    return entries;
}

void runSearch(benchmark::State& state, const QString& text, bool reuse)
{
    const QList<PlaylistTrackSearchEntry> reusable = reuse ? builtEntries() : QList<PlaylistTrackSearchEntry>();
    qsizetype matches = 0;
    for (auto _ : state) {
        PlaylistSearchRequest request;
        request.query = PlaylistSearchQuery::parse(text);
        request.tracks = queue();
        request.reusableEntries = reusable;
        const std::optional<PlaylistSearchResult> result = searchPlaylist(request);
        matches = result ? result->matches.size() : -1;
        benchmark::DoNotOptimize(matches);
    }
    state.counters["matches"] = double(matches);
}

void BM_QueueSearchWarm_OneWord(benchmark::State& state)
{
    runSearch(state, QStringLiteral("midnight"), true);
}

void BM_QueueSearchWarm_Filters(benchmark::State& state)
{
    runSearch(state, QStringLiteral("artist:velvet album:rain noir missing:no"), true);
}

void BM_QueueSearchCold_OneWord(benchmark::State& state)
{
    runSearch(state, QStringLiteral("midnight"), false);
}

} // namespace

BENCHMARK(BM_QueueSearchWarm_OneWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueueSearchWarm_Filters)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueueSearchCold_OneWord)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
