// The classic attacks on XML readers, through the one reader of outside XML
// and the feed reader on top of it: time stays linear in the input, and a
// cancelled task returns at once.
//   BM_FeedWithManyAttributes   a feed of N attributes, all on one start tag
//                               (arg 1: refused at its 512 KB) or spread over
//                               items of 20 each (arg 0: read); attributes
//                               per second (items_per_second) stay level
//                               as N grows.
//   BM_LongTokenInSmallBlocks   a 500 KB attribute fed 1 KiB at a time, as a
//                               slow network or file reader may hand it on.
//   BM_CancelledFeed            a feed at the 16 MiB download limit: one tag
//                               of attributes, near 100,000 attribute names
//                               over many tags, or many small elements,
//                               cancelled 10 to 900 ms into the parse;
//                               cancel_ms is the longest the parse took to
//                               return after the cancel (goal: under 100).

#include <core/VeskTaskContext.h>
#include <core/xml/VeskXmlStreamParser.h>
#include <podcasts/PodcastFeedParser.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <future>
#include <stop_token>
#include <thread>

namespace {

using namespace vesk;

const QUrl kBase(QStringLiteral("https://feeds.example.com/rss.xml"));
constexpr qint64 kDownloadLimit = 16 * 1024 * 1024;

QByteArray attributes(qsizetype from, qsizetype count)
{
    QByteArray list;
    for (qsizetype i = from; i < from + count; ++i)
        list += " a" + QByteArray::number(i) + "=\"\"";
    return list;
}

QByteArray feedWithOneTag(qsizetype count)
{
    return "<rss><channel><item><enclosure url=\"https://a.example.com/1.mp3\"" + attributes(0, count)
        + "/></item></channel></rss>";
}

// Items of 20 attributes; the names repeat every `namesPerCycle` attributes.
QByteArray feedWithSpreadAttributes(qsizetype count, qsizetype namesPerCycle)
{
    QByteArray feed = "<rss><channel>";
    for (qsizetype i = 0; i < count; i += 20)
        feed += "<item><x" + attributes(i % namesPerCycle, 20) + "/></item>";
    return feed + "</channel></rss>";
}

QByteArray feedWithElements(qint64 bytes)
{
    const QByteArray element = "<item><title>t &amp; u</title><x a=\"1\" b=\"2\"/></item>";
    QByteArray feed = "<rss><channel>";
    feed.reserve(bytes + 64);
    while (feed.size() + element.size() < bytes)
        feed += element;
    return feed + "</channel></rss>";
}

void BM_FeedWithManyAttributes(benchmark::State& state)
{
    const qsizetype count = state.range(0);
    const QByteArray feed = state.range(1) ? feedWithOneTag(count) : feedWithSpreadAttributes(count, 100);
    for (auto _ : state) {
        auto parsed = PodcastFeedParser::parse(feed, kBase);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["mb"] = static_cast<double>(feed.size()) / 1e6;
}
BENCHMARK(BM_FeedWithManyAttributes)
    ->ArgsProduct({{50'000, 200'000, 1'400'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

class Ignore final : public VeskXmlHandler {
public:
    void startElement(std::string_view, const VeskXmlAttributes&) override { }
    void endElement(std::string_view) override { }
    void characters(std::string_view) override { }
};

void BM_LongTokenInSmallBlocks(benchmark::State& state)
{
    const QByteArray document = "<t a=\"" + QByteArray(500'000, 'v') + "\"/>";
    constexpr qsizetype kBlock = 1024;
    for (auto _ : state) {
        Ignore handler;
        VeskXmlStreamParser parser(handler);
        for (qsizetype at = 0; at < document.size(); at += kBlock)
            benchmark::DoNotOptimize(parser.feed(document.constData() + at, std::min(kBlock, document.size() - at), false));
        benchmark::DoNotOptimize(parser.feed(nullptr, 0, true));
    }
}
BENCHMARK(BM_LongTokenInSmallBlocks)->Unit(benchmark::kMillisecond);

void BM_CancelledFeed(benchmark::State& state)
{
    const QByteArray feed = state.range(0) == 0 ? feedWithOneTag(1'400'000)
        : state.range(0) == 1                   ? feedWithSpreadAttributes(1'200'000, 99'980)
                                                : feedWithElements(kDownloadLimit);
    double worstMilliseconds = 0;
    // Into decoding, into the parse, and deep into it.
    const int delays[] = {10, 60, 150, 400, 900};
    int run = 0;
    for (auto _ : state) {
        std::stop_source stop;
        auto parse = std::async(std::launch::async, [&] {
            VeskTaskContext::Scope scope(stop.get_token());
            return PodcastFeedParser::parse(feed, kBase);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(delays[run++ % 5]));
        const auto cancelled = std::chrono::steady_clock::now();
        stop.request_stop();
        parse.wait();
        const std::chrono::duration<double, std::milli> late = std::chrono::steady_clock::now() - cancelled;
        worstMilliseconds = std::max(worstMilliseconds, late.count());
        benchmark::DoNotOptimize(parse.get());
    }
    state.counters["cancel_ms"] = worstMilliseconds;
    state.counters["mb"] = static_cast<double>(feed.size()) / 1e6;
    const char* const kinds[] = {"one tag of attributes", "near 100,000 attribute names", "many elements"};
    state.SetLabel(kinds[state.range(0)]);
}
BENCHMARK(BM_CancelledFeed)->DenseRange(0, 2)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
