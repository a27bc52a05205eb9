// Feed parsing: a generated RSS feed of 5,000 items (about 10 MB, with
// iTunes tags, CDATA HTML descriptions and an audio enclosure on every third
// item) read by the podcast feed parser. The file is written to
// $VESK_BENCH_FEEDS_DIR (or a temporary folder) so that another reader can
// time the same document; peak_mb is the process's peak resident size.

#include <podcasts/PodcastFeedParser.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

// Builds one synthetic RSS document in memory, saves a copy to disk, and times the parser over the
// in-memory bytes. The benchmark asks for the bytes before its timed loop, and the first request
// generates and writes them, so neither step counts towards the parse time. Function-local statics
// keep the folder and the bytes for the whole process, so repeated benchmark runs share one
// document.
constexpr int kItems = 5000;

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in kilobytes, so 204800 becomes 200 MB. It is a high-water mark that
    // never falls, and so also covers building the feed.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

QString feedPath()
{
    static const QString folder = [] {
        const QByteArray chosen = qgetenv("VESK_BENCH_FEEDS_DIR");
        if (!chosen.isEmpty())
            return QString::fromLocal8Bit(chosen);
        // Static so that the folder outlives this lambda; a local QTemporaryDir would delete it on
        // return, before the feed is written.
        static QTemporaryDir temporary;
        return temporary.path();
    }();
    return folder + QStringLiteral("/feed.xml");
}

QByteArray generatedFeed()
{
    QByteArray feed;
    // Reserved up front so that the appends do not repeatedly reallocate and copy a growing
    // buffer, which could also raise the reported peak.
    feed.reserve(11 * 1024 * 1024);
    feed += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<rss version=\"2.0\" xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\">\n<channel>\n"
            "<title>Generated Show</title><itunes:author>Bench Author</itunes:author>"
            "<itunes:image href=\"https://cdn.example/art.jpg\"/>\n";
    QByteArray paragraph;
    for (int i = 0; i < 12; ++i)
        paragraph += "<p>Notes on the <b>episode</b> &amp; its <a href=\"https://example.org/x\">links</a>, with "
                     "words enough to fill a line of text.</p>";
    for (int i = 0; i < kItems; ++i) {
        const QByteArray n = QByteArray::number(i);
        // The guid is unique per item, while the minute wraps: item 65 gets 10:05 and a duration
        // of 665.
        feed += "<item><title>Episode " + n + ": a title of ordinary length</title>"
            "<guid isPermaLink=\"false\">urn:bench:episode:" + n + "</guid>"
            "<pubDate>Mon, 07 Dec 2026 10:" + QByteArray::number(i % 60).rightJustified(2, '0')
            + ":00 +0000</pubDate><itunes:duration>" + QByteArray::number(600 + i) + "</itunes:duration>"
            "<itunes:episode>" + n + "</itunes:episode><itunes:explicit>false</itunes:explicit>"
            "<itunes:summary>Summary of episode " + n + ", a sentence or two long for the list.</itunes:summary>"
            "<description><![CDATA[" + paragraph + "]]></description>";
        if (i % 3 == 0)
            feed += "<enclosure url=\"https://cdn.example/media/" + n
                + ".mp3\" length=\"12345678\" type=\"audio/mpeg\"/>";
        feed += "</item>\n";
    }
    feed += "</channel>\n</rss>\n";
    return feed;
}

const QByteArray& feedBytes()
{
    static const QByteArray bytes = [] {
        QByteArray feed = generatedFeed();
        QFile file(feedPath());
        if (file.open(QIODevice::WriteOnly))
            file.write(feed);
        return feed;
    }();
    return bytes;
}

void BM_ParseFeed(benchmark::State& state)
{
    const QByteArray& bytes = feedBytes();
    const QUrl base(QStringLiteral("https://feeds.example/show.xml"));
    qsizetype episodes = 0;
    for (auto _ : state) {
        // The result is destroyed at the end of each pass, so freeing the episodes is timed too.
        auto parsed = vesk::PodcastFeedParser::parse(bytes, base);
        if (!parsed) {
            state.SkipWithError("the generated feed did not parse");
            return;
        }
        episodes = parsed->episodes.size();
        // Keeps the compiler from discarding the parse as unused work.
        benchmark::DoNotOptimize(parsed);
    }
    state.counters["episodes"] = double(episodes);
    state.counters["feed_mb"] = double(bytes.size()) / (1024.0 * 1024.0);
    state.counters["peak_mb"] = peakMegabytes();
}
BENCHMARK(BM_ParseFeed)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
