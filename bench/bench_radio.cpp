// The station list's hot paths: loading a file of 10,000 stations, adding
// 100 stations one at a time to a long list (each add re-sorts it, as adding
// a directory selection does), and parsing a playlist of 100,000 lines.
//
// The files are written to VESK_BENCH_RADIO_DIR (default: a fresh folder in
// the system's temporary folder), where bench/compare-radio reads the same
// files with Python for the comparison.

#include "platform/VeskPreferences.h"
#include "radio/InternetRadioStore.h"
#include "radio/RadioPlaylistStations.h"
#include "radio/RadioStationFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace vesk;

namespace {

constexpr int kListStations = 10'000;
constexpr int kAddedStations = 100;
constexpr int kPlaylistLines = 100'000;
// The streams written by BenchData are all absolute http addresses, so this base is only the
// second argument the parser asks for.
const QUrl kPlaylistBase(QStringLiteral("http://lists.example.org/radio/"));

// Twelve words, three of them accented, so names and tags carry text outside ASCII through the
// files and the sorting.
const QStringList kWords = {QStringLiteral("Jazz"), QStringLiteral("Radio"), QStringLiteral("Blue"),
    QStringLiteral("Nord"), QStringLiteral("Café"), QStringLiteral("Élan"), QStringLiteral("Deep"),
    QStringLiteral("Wave"), QStringLiteral("Zürich"), QStringLiteral("Ambient"), QStringLiteral("FM"),
    QStringLiteral("Classic")};

// Wraps round the list, so word(14) is "Blue", the same as word(2). The index must not be
// negative, as the remainder would then be negative too.
QString word(int i)
{
    return kWords[i % kWords.size()];
}

// Builds a station from its index alone, so each run gets the same data. Index 1 gives "Wave Café
// 1", tags Radio, Deep and FM, MP3 at 96. The index ends the name and is part of the stream
// address, which keeps both distinct within a list.
InternetRadioStation benchStation(int i, const QString& host)
{
    const QString name = word(i * 7) + QLatin1Char(' ') + word(i * 3 + 1) + QLatin1Char(' ') + QString::number(i);
    auto station = InternetRadioStation::fromLiteral(name,
        QStringLiteral("https://%1/stream/%2?sid=1").arg(host).arg(i), QUrl(QStringLiteral("https://%1/").arg(host)),
        QStringLiteral("Country %1").arg(i % 40), {word(i), word(i + 5), word(i + 9)},
        i % 2 ? QStringLiteral("MP3") : QStringLiteral("AAC"), 64 + (i % 4) * 32);
    // Among indexes 0 to 9999 this marks 104 favorites, the last being 9991. Presets 1 to 9 go to
    // the first nine indexes, so the added stations, numbered from 10000, never claim one.
    station->isFavorite = i % 97 == 0;
    if (i < 9)
        station->presetNumber = i + 1;
    return *station;
}

// Holds the input the benchmarks share. The constructor writes the two station files and the
// playlist, while the stations to add stay in memory only.
class BenchData {
public:
    BenchData()
    {
        const QByteArray chosen = qgetenv("VESK_BENCH_RADIO_DIR");
        // An unset variable and an empty one both lead to the temporary folder. A chosen folder is
        // created if needed and keeps its files after the run.
        if (chosen.isEmpty()) {
            m_temporary = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vesk-bench-XXXXXX"));
            m_folder = m_temporary->path();
        } else {
            m_folder = QString::fromLocal8Bit(chosen);
            QDir().mkpath(m_folder);
        }
        QList<InternetRadioStation> stations;
        for (int i = 0; i < kListStations; ++i)
            stations << benchStation(i, QStringLiteral("s%1.radio.example.org").arg(i % 300));
        (void)RadioStationFile::write(stations, fullListPath());
        // The short list is the first 9,900 stations of the full one, so adding the 100 others
        // brings it to 10,000.
        stations.resize(kListStations - kAddedStations);
        (void)RadioStationFile::write(stations, shortListPath());
        // Indexes go on from 10000 and the host is another one, so no added station shares a name
        // or stream address with the short list.
        for (int i = 0; i < kAddedStations; ++i)
            m_added << benchStation(kListStations + i, QStringLiteral("added.example.org"));

        // Groups of ten lines: a title, its stream, and eight lines that
        // yield nothing (comments, blanks, a refused address, PLS key lines).
        QByteArray playlist = "#EXTM3U\n";
        // Counting starts at 1 because the header is already a line. The loop appends 99,999 more:
        // 9,999 whole groups, then a tenth-thousandth without its closing blank line, which makes
        // 10,000 streams in all.
        for (int line = 1, i = 0; line < kPlaylistLines; ++i) {
            const QByteArray group[] = {
                "#EXTINF:-1," + word(i).toUtf8() + ", " + word(i + 1).toUtf8() + " " + QByteArray::number(i),
                "http://stream" + QByteArray::number(i % 50) + ".example.org:8000/live/" + QByteArray::number(i)
                    + "?type=.mp3&sid=1",
                "ftp://files.example.org/" + QByteArray::number(i),
                "# comment " + QByteArray::number(i),
                "#EXTVLCOPT:network-caching=1000",
                "",
                "[playlist]",
                "NumberOfEntries=1",
                "Title1=" + word(i).toUtf8(),
                "",
            };
            for (const QByteArray& text : group) {
                // Compares before it increments, so the line numbered 99,999 is still written and
                // the next one ends the group and, through the outer condition, the loop.
                if (line++ >= kPlaylistLines)
                    break;
                playlist += text + '\n';
            }
        }
        QFile file(playlistPath());
        if (file.open(QIODevice::WriteOnly))
            file.write(playlist);
    }

    QString fullListPath() const { return m_folder + QStringLiteral("/stations-10000.json"); }
    QString shortListPath() const { return m_folder + QStringLiteral("/stations-9900.json"); }
    QString playlistPath() const { return m_folder + QStringLiteral("/playlist-100000.m3u"); }
    QString preferencesPath() const { return m_folder + QStringLiteral("/preferences.json"); }
    const QList<InternetRadioStation>& added() const { return m_added; }

private:
    // Null when the folder came from the environment. Otherwise it owns the folder, which is
    // removed when this object is destroyed.
    std::unique_ptr<QTemporaryDir> m_temporary;
    QString m_folder;
    QList<InternetRadioStation> m_added;
};

// Built on the first call, which main makes after the application object exists, and kept until
// the program exits.
BenchData& data()
{
    static BenchData instance;
    return instance;
}

void BM_LoadStationFile(benchmark::State& state)
{
    const QString path = data().fullListPath();
    qsizetype loaded = 0;
    for (auto _ : state) {
        const QList<InternetRadioStation> stations = RadioStationFile::load(path);
        loaded = stations.size();
        benchmark::DoNotOptimize(stations.constData());
    }
    state.counters["stations"] = double(loaded);
}
BENCHMARK(BM_LoadStationFile)->Unit(benchmark::kMillisecond);

// Times only the 100 add calls. Making the store, reading its size and destroying it happen while
// the clock is stopped.
void BM_Add100(benchmark::State& state)
{
    VeskPreferences preferences(data().preferencesPath());
    // Must be set before the first store is made, since each store is handed these preferences at
    // construction.
    preferences.setInteger(InternetRadioStore::kSeedVersionKey, InternetRadioStore::kSettledSeedVersion);
    const QString path = data().shortListPath();
    const QByteArray original = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    qsizetype count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<InternetRadioStore>(path, preferences);
        state.ResumeTiming();
        for (const InternetRadioStation& station : data().added())
            store->add(station);
        state.PauseTiming();
        count = store->stations().size();
        // Destroyed here by hand: left to the end of the scope, the store would go after the clock
        // resumes and its destruction would be timed.
        store.reset();
        state.ResumeTiming();
    }
    state.counters["stations"] = double(count);
}
BENCHMARK(BM_Add100)->Unit(benchmark::kMillisecond);

// The file is read and decoded to a QString once, before the loop, so the time is that of parsing
// alone.
void BM_ParsePlaylist(benchmark::State& state)
{
    QFile file(data().playlistPath());
    const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    qsizetype parsed = 0;
    for (auto _ : state) {
        const QList<InternetRadioStation> stations = RadioPlaylistStations::parse(text, kPlaylistBase);
        parsed = stations.size();
        benchmark::DoNotOptimize(stations.constData());
    }
    state.counters["stations"] = double(parsed);
}
BENCHMARK(BM_ParsePlaylist)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The store's delayed save needs an event dispatcher on this thread.
    QCoreApplication application(argc, argv);
    // Takes the library's own flags out of the arguments, so whatever remains is unknown and ends
    // the program before any file is written.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Writes the files up front, so they are there for the comparison even when a filter selects
    // no benchmark.
    data();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
