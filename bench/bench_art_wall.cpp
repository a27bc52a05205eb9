// The album art wall over 5,000 albums of 10 tracks, offscreen at
// 1120 x 720. Every track is a hard link to one short FLAC, every album
// folder holds a cover.jpg (hard links to 200 distinct 500 x 500 images),
// and the artwork cache starts empty. The library is written as
// "MusicLibrary.json" and loaded by the application state before any clock
// starts.
//   first_screen_ms  from the wall's opening to the first screen of covers
//                    shown (every tile on screen has its cover)
//   group_ms         from a library change to the new albums published
//   frame_p99_ms     a scroll from top to bottom, one screen per 100 ms:
//   frame_max_ms     the time of each scroll step with its paint
//   peak_mb          peak resident memory above the loaded library
// With --keep DIR, DIR keeps wall.png, the first screen with its covers. The
// last line reads "first_screen_ms= group_ms= frame_p99_ms= frame_max_ms=
// peak_mb=".

#include <library/JSONMusicLibraryRepository.h>
#include <library/MusicLibraryStore.h>
#include <state/appstate/AppState.h>
#include <state/appstate/StateServices.h>
#include <ui/artwall/AlbumArtWallView.h>
#include <ui/artwall/AlbumWallGridView.h>
#include <ui/artwall/VeskAlbumArtWallImageCache.h>
#include <ui/artwall/VeskAlbumArtWallModel.h>
#include <ui/artwall/VeskLibraryArtworkTile.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace vesk;

namespace {

constexpr int kAlbumCount = 5000;
constexpr int kTracksPerAlbum = 10;
constexpr int kDistinctCovers = 200;
constexpr int kCoverSidePx = 500;
constexpr int kScreenIntervalMs = 100;

double elapsedMs(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// Resident memory in kB ("VmRSS" or "VmHWM" of /proc/self/status).
qint64 memoryKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field)) + 1).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

// Starts the peak over from the current resident size.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

QImage coverImage(int index)
{
    QImage image(kCoverSidePx, kCoverSidePx, QImage::Format_RGB32);
    const QColor colour = QColor::fromHsv((index * 37) % 360, 90 + index % 120, 120 + (index * 7) % 120);
    image.fill(colour);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int ring = 0; ring < 6; ++ring) {
        painter.setBrush(colour.darker(110 + ring * 15 + index % 30));
        painter.setPen(Qt::NoPen);
        const int inset = 30 + ring * 35;
        painter.drawEllipse(QRect(inset, inset, kCoverSidePx - 2 * inset, kCoverSidePx - 2 * inset));
    }
    painter.setPen(Qt::white);
    painter.setFont(QFont(QStringLiteral("Sans"), 48, QFont::Bold));
    painter.drawText(image.rect(), Qt::AlignCenter, QString::number(index));
    return image;
}

// The album folders with their linked tracks and covers; the records in
// library order.
MusicLibrarySnapshot makeMusic(const QString& root)
{
    const QString flac = root + QStringLiteral("/tone.flac");
    QProcess::execute(QStringLiteral("ffmpeg"), {QStringLiteral("-loglevel"), QStringLiteral("error"),
        QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("sine=frequency=440:duration=0.2"), flac});
    QStringList covers;
    for (int i = 0; i < kDistinctCovers; ++i) {
        covers << root + QStringLiteral("/cover-%1.jpg").arg(i);
        coverImage(i).save(covers.back(), "JPEG", 85);
    }
    MusicLibrarySnapshot snapshot;
    const QDateTime added(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    for (int album = 0; album < kAlbumCount; ++album) {
        const QString artist = QStringLiteral("Artist %1").arg(album / 5, 4, 10, QLatin1Char('0'));
        const QString title = QStringLiteral("Album %1").arg(album, 4, 10, QLatin1Char('0'));
        const QString folder = root + QStringLiteral("/music/%1/%2").arg(artist, title);
        QDir().mkpath(folder);
        ::link(QFile::encodeName(covers[album % kDistinctCovers]).constData(),
            QFile::encodeName(folder + QStringLiteral("/cover.jpg")).constData());
        for (int track = 1; track <= kTracksPerAlbum; ++track) {
            LibraryTrackRecord r;
            r.title = QStringLiteral("Song %1").arg(track);
            r.path = folder + QStringLiteral("/%1 %2.flac").arg(track, 2, 10, QLatin1Char('0')).arg(r.title);
            ::link(QFile::encodeName(flac).constData(), QFile::encodeName(r.path).constData());
            r.id = r.path;
            r.artist = artist;
            r.album = title;
            r.trackNumber = track;
            r.fileFormat = QStringLiteral("FLAC");
            r.dateAdded = added;
            snapshot.tracks.append(std::move(r));
        }
    }
    return snapshot;
}

// Whether every cover on screen has finished loading (found or not).
bool screenSettled(AlbumWallGridView& grid)
{
    if (grid.tiles().isEmpty())
        return false;
    for (const VeskLibraryArtworkTile* tile : grid.tiles()) {
        if (tile->isLoading())
            return false;
    }
    return true;
}

void paintNow(AlbumArtWallView& view)
{
    QCoreApplication::processEvents();
    view.grid()->viewport()->repaint();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QString keep;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--keep")
            keep = QString::fromLocal8Bit(argv[i + 1]);
    }
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + QStringLiteral("/cache")));
    QApplication app(argc, argv);

    {
        const MusicLibrarySnapshot library = makeMusic(home.path());
        const QString folder = home.path() + QStringLiteral("/data/Vesk");
        QDir().mkpath(folder);
        JSONMusicLibraryRepository(folder + QStringLiteral("/MusicLibrary.json"), qint64(1) << 31)
            .writeSynchronously(library, QUuid::createUuid());
    }
    StateServices services;
    AppState state(services.stateDependencies());
    std::printf("library: %lld records\n", qlonglong(services.library().tracks().size()));
    QCoreApplication::processEvents();
    const qint64 baseKb = memoryKb("VmRSS:");
    resetPeak();

    LibraryArtworkSource artwork;
    // Wired as the program wires the wall: a tile that leaves the view
    // withdraws its request.
    artwork.request = [&state](const LibraryTrackRecord& record, int size, std::stop_token stop,
                          LibraryArtworkSource::Done done) {
        state.artwork(record, size, std::move(done), std::move(stop));
    };
    artwork.revision = [&state] { return state.libraryArtworkRevision(); };

    QElapsedTimer openTimer;
    openTimer.start();
    VeskAlbumArtWallImageCache covers;
    AlbumArtWallView view(state, services.library(), artwork, covers);
    view.resize(AlbumArtWallView::kWindowWidth, AlbumArtWallView::kWindowHeight);
    view.show();
    while (view.model().albums().isEmpty() || !screenSettled(*view.grid()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    paintNow(view);
    const double firstScreenMs = elapsedMs(openTimer);
    std::printf("first screen: %lld albums, %lld covers on screen, %.1f ms\n", qlonglong(view.model().albums().size()),
        qlonglong(view.grid()->tiles().size()), firstScreenMs);
    if (!keep.isEmpty()) {
        QDir().mkpath(keep);
        view.grab().save(keep + QStringLiteral("/wall.png"));
    }

    // A library change: one record's title edited.
    LibraryTrackRecord edited = services.library().tracks().first();
    edited.title += QStringLiteral(" (Live)");
    bool published = false;
    QObject::connect(&view.model(), &VeskAlbumArtWallModel::albumsChanged, [&published] { published = true; });
    QElapsedTimer groupTimer;
    groupTimer.start();
    services.library().applyEditedRecords({edited});
    while (!published)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const double groupMs = elapsedMs(groupTimer);
    paintNow(view);

    QScrollBar* bar = view.grid()->verticalScrollBar();
    std::vector<double> frames;
    QElapsedTimer frameTimer;
    while (bar->value() < bar->maximum()) {
        QElapsedTimer screen;
        screen.start();
        frameTimer.start();
        bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep()));
        paintNow(view);
        frames.push_back(elapsedMs(frameTimer));
        // Covers arrive meanwhile, as they would while a user looks.
        while (screen.elapsed() < kScreenIntervalMs) {
            frameTimer.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            const double busy = elapsedMs(frameTimer);
            // Work on the main thread between scroll steps stalls frames too.
            if (busy > 1.0)
                frames.push_back(busy);
        }
    }
    std::sort(frames.begin(), frames.end());
    const double p99 = frames.empty() ? 0 : frames[std::min(frames.size() - 1, size_t(frames.size() * 0.99))];
    const double max = frames.empty() ? 0 : frames.back();
    const double peakMb = double(std::max<qint64>(0, memoryKb("VmHWM:") - baseKb)) / 1024.0;
    std::printf("scroll: %zu frames, median %.2f ms; cache %lld covers, %.1f MB\n", frames.size(),
        frames.empty() ? 0 : frames[frames.size() / 2], qlonglong(covers.count()),
        covers.totalCost() / 1048576.0);
    std::printf("first_screen_ms=%.1f group_ms=%.1f frame_p99_ms=%.2f frame_max_ms=%.2f peak_mb=%.1f\n", firstScreenMs,
        groupMs, p99, max, peakMb);
    return 0;
}
