// Opening a folder tree into the queue: 10,000 small audio files in 500
// folders, with 50 playlists and 20 CUE sheets among them.
//
// One iteration is one open, timed from the request until the main thread
// has applied the final batch (the queue holds every track). The scan runs on
// the thread pool and hands each batch to the main thread, waiting until it
// is applied, as the application does. The title cache lives in the work
// folder: BM_IntakeFirstOpen opens the tree as a folder never opened before
// (no cached titles), BM_IntakeAgain opens it again with the 10,000 titles
// the previous open cached. The tree lands in $VESK_BENCH_INTAKE_DIR/tree when that is set
// (bench/compare-intake lists the same tree with find), else in a private
// temporary folder.

#include <state/intake/QueueScan.h>

#include <core/VeskTaskContext.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>

using namespace vesk;

namespace {

constexpr int kArtists = 50;
constexpr int kAlbumsPerArtist = 10;
constexpr int kTracksPerAlbum = 20;
constexpr int kPlaylists = 50;
constexpr int kEntriesPerPlaylist = 100;
constexpr int kCueSheets = 20;
constexpr int kTracksPerSheet = 12;

const char* const kExtensions[] = {"mp3", "flac", "m4a", "ogg", "opus"};

struct State {
    std::unique_ptr<QTemporaryDir> temporary;
    QString folder;
    QString tree() const { return folder + QStringLiteral("/tree"); }
    qsizetype expectedTracks = 0;
};

State& state()
{
    static State s;
    return s;
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        std::abort();
}

QString albumFolder(int artist, int album)
{
    return state().tree() + QStringLiteral("/Artist %1/Album %2").arg(artist, 3, 10, QLatin1Char('0')).arg(album);
}

QString trackName(int artist, int album, int track)
{
    return QStringLiteral("%1 Song of %2-%3.%4")
        .arg(track + 1, 2, 10, QLatin1Char('0'))
        .arg(artist)
        .arg(album)
        .arg(QLatin1String(kExtensions[(artist + album + track) % std::size(kExtensions)]));
}

QString cueSheet(const QString& audioName)
{
    QString text = QStringLiteral("PERFORMER \"Bench Artist\"\nTITLE \"Bench Album\"\nFILE \"%1\" WAVE\n").arg(audioName);
    for (int track = 1; track <= kTracksPerSheet; ++track) {
        text += QStringLiteral("  TRACK %1 AUDIO\n    TITLE \"Part %1\"\n    INDEX 01 %2:00:00\n")
                    .arg(track, 2, 10, QLatin1Char('0'))
                    .arg((track - 1) * 4, 2, 10, QLatin1Char('0'));
    }
    return text;
}

// The playlists name files across the tree with relative, absolute and
// file: references; every file they name is in the tree already.
QByteArray playlist(int index, const QString& playlistFolder)
{
    const bool pls = index % 3 == 2;
    QString text = pls ? QStringLiteral("[playlist]\n") : QStringLiteral("#EXTM3U\n");
    for (int entry = 0; entry < kEntriesPerPlaylist; ++entry) {
        const int n = (index * 997 + entry * 31) % (kArtists * kAlbumsPerArtist * kTracksPerAlbum);
        const int artist = n / (kAlbumsPerArtist * kTracksPerAlbum);
        const int album = n / kTracksPerAlbum % kAlbumsPerArtist;
        const QString path = albumFolder(artist, album) + QLatin1Char('/') + trackName(artist, album, n % kTracksPerAlbum);
        QString reference;
        switch (entry % 3) {
        case 0: reference = QDir(playlistFolder).relativeFilePath(path); break;
        case 1: reference = path; break;
        default: reference = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded); break;
        }
        text += pls ? QStringLiteral("File%1=%2\n").arg(entry + 1).arg(reference)
                    : QStringLiteral("#EXTINF:200,Song\n%1\n").arg(reference);
    }
    return text.toUtf8();
}

void generateTree()
{
    int sheets = 0;
    for (int artist = 0; artist < kArtists; ++artist) {
        for (int album = 0; album < kAlbumsPerArtist; ++album) {
            const QString folder = albumFolder(artist, album);
            QDir().mkpath(folder);
            for (int track = 0; track < kTracksPerAlbum; ++track)
                writeFile(folder + QLatin1Char('/') + trackName(artist, album, track), QByteArray(64, '\0'));
            if (album == 0 && sheets < kCueSheets && artist % 2 == 0) {
                // The sheet cuts the album's first file into segments.
                writeFile(folder + QStringLiteral("/album.cue"), cueSheet(trackName(artist, album, 0)).toUtf8());
                ++sheets;
            }
            writeFile(folder + QStringLiteral("/cover.jpg"), QByteArray("\xFF\xD8\xFF\xE0", 4));
        }
    }
    const QString lists = state().tree() + QStringLiteral("/Playlists");
    QDir().mkpath(lists);
    for (int index = 0; index < kPlaylists; ++index) {
        const char* extension = index % 3 == 0 ? "m3u" : index % 3 == 1 ? "m3u8" : "pls";
        writeFile(lists + QStringLiteral("/list %1.%2").arg(index).arg(QLatin1String(extension)), playlist(index, lists));
    }
}

// Lives on the main thread and takes the batches there, as the queue does.
class Queue : public QObject {
public:
    QList<Track> tracks;
    bool finished = false;
};

void forgetCachedTitles()
{
    const QString folder = state().folder + QStringLiteral("/data/Vesk/");
    QFile::remove(folder + QStringLiteral("TrackMetadataCache-v1.json"));
    QFile::remove(folder + QStringLiteral(".TrackMetadataCache-v1.json.backup"));
}

void runOpens(benchmark::State& s, bool withCachedTitles)
{
    QThreadPool pool;
    for (auto _ : s) {
        if (!withCachedTitles)
            forgetCachedTitles();
        Queue queue;
        QEventLoop loop;
        QueueScan::Request request;
        request.urls = {QUrl::fromLocalFile(state().tree())};
        QElapsedTimer timer;
        timer.start();
        pool.start([&] {
            std::stop_source stop;
            VeskTaskContext::Scope scope(stop.get_token());
            QueueScan::scanTracks(request, [&](OpenScanBatch batch) {
                QMetaObject::invokeMethod(&queue, [&, batch = std::move(batch)] {
                    queue.tracks += batch.tracks;
                    if (batch.isFinal) {
                        queue.finished = true;
                        loop.quit();
                    }
                }, Qt::BlockingQueuedConnection);
            });
        });
        loop.exec();
        s.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        pool.waitForDone();  // the title cache merge, after the final batch
        if (!queue.finished)
            s.SkipWithError("the scan ended without a final batch");
        s.counters["tracks"] = static_cast<double>(queue.tracks.size());
    }
}

void BM_IntakeFirstOpen(benchmark::State& s)
{
    runOpens(s, false);
}

void BM_IntakeAgain(benchmark::State& s)
{
    runOpens(s, true);
}

} // namespace

BENCHMARK(BM_IntakeFirstOpen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_IntakeAgain)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString folder = qEnvironmentVariable("VESK_BENCH_INTAKE_DIR");
    if (folder.isEmpty()) {
        state().temporary = std::make_unique<QTemporaryDir>();
        state().folder = state().temporary->path();
    } else {
        state().folder = folder;
    }
    // The title cache of this run, never the user's.
    setenv("XDG_DATA_HOME", QFile::encodeName(state().folder + QStringLiteral("/data")).constData(), 1);
    generateTree();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
