// The library window over a 250,000-record library, offscreen: 20,000
// albums in as many folders, 2,000 playlists (100 smart) in 200 playlist
// folders. The library is written as "MusicLibrary.json" and loaded by the
// application state before any clock starts; every measure ends when the
// track list has painted its rows.
//   open_ms               the window made, shown and painted; what it works
//                         out aside (see below) is awaited before the rest,
//                         but for the early search
//   early_search_stall_ms a search started 100 ms after the window opened,
//                         while the texts are still worked out aside: the
//                         longest main-thread stall until its rows show
//   switch_ms             the slowest change of sidebar row (each kind once)
//   sort_ms               the slowest sort option, either way, on All Songs
//   search_ms             the slower of a one- and a three-word search
//   scroll_frame_p99_ms   a scroll through the table by screenfuls, p99
//   change_stall_ms       a playlist and a folder made through the toolbar's
//                         sheets with the window open: the longest
//                         main-thread stall until both show and the library
//                         has been handed to its writer
//   record_edit_stall_ms  one record's play count saved from the track
//                         editor, on All Songs in the default order and
//                         sorted by play count, each once the library file
//                         written before has landed: the longest
//                         main-thread stall until the row shows the new
//                         count and the library has been handed to its
//                         writer
//   rename_follow_ms      an album folder's 12 or 13 records relinked to a
//                         renamed folder with the window open on All Songs
//                         (the slowest of 3): from the store's relink (timed
//                         apart) until the rows are painted
//   rename_follow_search_ms the same with a search typed: the album's artist
//                         (a few dozen rows, the album's among them), and
//                         "love" (some tens of thousands); the slower
//   removal_follow_ms     an album's 12 or 13 records removed from the
//                         library with the window open on All Songs, one of
//                         them selected (the slowest of 3, albums near the
//                         start, middle and end): from the store's removal
//                         (timed apart) until the rows are painted
//   removal_follow_search_ms the same with a search typed (the album's
//                         artist, and "love") and sorted by title; the
//                         slowest
//   relink_all_stall_ms   every record relinked in one change (an organizer's
//                         move of the whole library) with the window open on
//                         All Songs sorted by title and a row selected: the
//                         longest main-thread stall from the store's change
//                         (timed apart) until the rows of the records now
//                         show with the selected record's row selected
//   batch_edit_stall_ms   the same for 5,000 records' genre edited in one
//                         change
//   play_all_stall_ms     Play pressed on All Songs in the default order,
//                         nothing selected, every record's file on disk:
//                         the longest main-thread stall until the queue
//                         holds the first 100,000 rows and its open is done
// and, in MB of resident memory (the allocator's own account of what it
// holds in use and freed is printed beside each):
//   window_open_mb        the window open on All Songs, its work aside done
//   after_changes_mb      after ten renames of an album folder (its 12 or 13
//                         records relinked) with the window open, each
//                         settled before the next: it stays near
//                         window_open_mb, as a change leaves nothing behind
//                         that it replaced
//   window_closed_mb      the window closed at the end
// With --keep DIR, DIR keeps MusicLibrary.json and title-asc.txt (record
// ids as the table showed All Songs sorted by title, ascending). With
// --memory only the memory is measured: the window opened, changed and
// closed, and the last line reads "loaded_mb= window_open_mb=
// after_changes_mb= window_closed_mb=" (loaded_mb: the library loaded, no
// window open). Otherwise the last line reads "open_ms= switch_ms= sort_ms=
// search_ms= scroll_frame_p99_ms= early_search_stall_ms= change_stall_ms=
// record_edit_stall_ms= play_all_stall_ms= rename_follow_ms=
// rename_follow_search_ms= removal_follow_ms= removal_follow_search_ms=
// relink_all_stall_ms= batch_edit_stall_ms= window_open_mb=
// after_changes_mb= window_closed_mb=".

#include <library/JSONMusicLibraryRepository.h>
#include <library/MusicLibraryStore.h>
#include <state/appstate/AppState.h>
#include <state/appstate/StateServices.h>
#include <state/intake/LibrarySelectionTracks.h>
#include <ui/common/UtilityWindowOpener.h>
#include <ui/library/LibraryManagerView.h>
#include <ui/library/LibraryNameEntryView.h>
#include <ui/library/LibrarySidebarModel.h>
#include <ui/library/LibraryTrackTableModel.h>
#include <ui/library/TrackLibraryEditorView.h>

#include "BenchMemory.h"
#include "BenchStallWatch.h"
#include "BenchWords.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>

#include <malloc.h>
#include <unistd.h>

using namespace vesk;
using vesk::bench::words;

namespace {

constexpr int kRecordCount = 250000;
constexpr int kAlbumCount = 20000;
constexpr int kArtistCount = 5000;
constexpr int kPlaylistCount = 2000;
constexpr int kSmartPlaylistCount = 100;
constexpr int kPlaylistFolderCount = 200;
constexpr int kScrollFrames = 300;

const char* const kGenres[] = {"Rock", "Jazz", "Classical", "Electronic", "Folk", "Hip-Hop", "Pop", "Soul", "Blues",
    "Ambient", "Metal", "Reggae"};

// `musicFolder` holds the albums; their files are made only for the play
// measure, which needs them on disk.
MusicLibrarySnapshot generateLibrary(const QString& musicFolder)
{
    std::mt19937 random(20261213);
    QStringList artists;
    for (int i = 0; i < kArtistCount; ++i)
        artists << words(random, 1 + int(random() % 3)) + QStringLiteral(" %1").arg(i);
    MusicLibrarySnapshot snapshot;
    const QDateTime base(QDate(2015, 1, 1), QTime(0, 0), Qt::UTC);
    for (int album = 0; album < kAlbumCount; ++album) {
        const int first = int(qint64(album) * kRecordCount / kAlbumCount);
        const int next = int(qint64(album + 1) * kRecordCount / kAlbumCount);
        const QString artist = artists[album % kArtistCount];
        const QString albumName = words(random, 1 + int(random() % 4));
        const QString genre = QString::fromLatin1(kGenres[random() % std::size(kGenres)]);
        const qint64 year = 1960 + qint64(random() % 65);
        const QString folder = QStringLiteral("%1/%2/%3 (%4) %5").arg(musicFolder, artist, albumName).arg(year).arg(album);
        const QDateTime added = base.addSecs(qint64(random() % (86400LL * 3650)));
        for (int i = first; i < next; ++i) {
            const int trackNumber = i - first + 1;
            LibraryTrackRecord r;
            r.title = words(random, 1 + int(random() % 5));
            r.path = QStringLiteral("%1/%2 %3.flac").arg(folder).arg(trackNumber, 2, 10, QLatin1Char('0')).arg(r.title);
            r.id = r.path;
            r.artist = artist;
            r.album = albumName;
            r.genre = genre;
            r.composer = random() % 5 == 0 ? artist : QString();
            if (random() % 10 == 0)
                r.albumArtist = QStringLiteral("Various Artists");
            r.year = year;
            r.trackNumber = trackNumber;
            r.discNumber = 1;
            r.rating = qint64(random() % 6);
            r.playCount = random() % 3 == 0 ? 0 : qint64(random() % 200);
            r.dateAdded = added;
            if (r.playCount > 0)
                r.lastPlayed = added.addSecs(qint64(random() % (86400LL * 365)));
            r.fileFormat = QStringLiteral("FLAC");
            r.isFavorite = random() % 20 == 0;
            if (random() % 8 == 0)
                r.comment = words(random, 3);
            snapshot.tracks.append(std::move(r));
        }
    }
    const QDateTime created(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < kPlaylistFolderCount; ++i) {
        std::optional<QUuid> parent;
        if (i >= 20)
            parent = snapshot.folders[i % 20].id;
        snapshot.folders.append({QUuid::createUuid(), words(random, 1) + QStringLiteral(" %1").arg(i), parent, created});
    }
    for (int i = 0; i < kPlaylistCount; ++i) {
        SavedPlaylist p;
        p.id = QUuid::createUuid();
        p.name = words(random, 2) + QStringLiteral(" %1").arg(i);
        p.folderID = snapshot.folders[i % kPlaylistFolderCount].id;
        p.createdAt = p.modifiedAt = created;
        if (i < kSmartPlaylistCount) {
            p.kind = SavedPlaylistKind::smart;
            p.rules = {SmartPlaylistRule{QUuid::createUuid(), SmartPlaylistField::title, SmartPlaylistComparison::contains,
                QString::fromUtf8(bench::kWords[i % std::size(bench::kWords)]).toLower()}};
            if (i % 2)
                p.smartSortField = SmartPlaylistSortField::artist;
        } else {
            p.kind = SavedPlaylistKind::manual;
            const int size = 20 + int(random() % 480);
            for (int k = 0; k < size; ++k)
                p.trackIDs.append(snapshot.tracks[qsizetype(random() % snapshot.tracks.size())].id);
        }
        snapshot.playlists.append(std::move(p));
    }
    return snapshot;
}

double elapsedMs(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// Lets the window settle and paints the track list now.
void paintRows(LibraryManagerView& view)
{
    QCoreApplication::processEvents();
    view.trackTable()->viewport()->repaint();
}

using vesk::bench::StallWatch;

// Turns the event loop until `done` holds (or a minute passed).
template <typename Done>
void turnUntil(Done done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void turnFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Fills in the name of the sheet the window just opened and presses its
// action, as a user does.
void createThroughSheet(LibraryManagerView& view, const QString& name)
{
    LibraryNameEntryView* sheet = nullptr;
    for (LibraryNameEntryView* candidate : view.findChildren<LibraryNameEntryView*>()) {
        if (candidate->isVisible())
            sheet = candidate;
    }
    if (!sheet)
        return;
    sheet->nameField()->setText(name);
    sheet->actionButton()->click();
}

template <typename Change>
double timed(LibraryManagerView& view, Change change)
{
    QElapsedTimer timer;
    timer.start();
    change();
    paintRows(view);
    return elapsedMs(timer);
}

// One file under every record's path, each a link to one of a few empty
// files (a file takes so many links only): a quarter of a million names
// cost no more room than their folders.
bool makeLibraryFiles(const LibraryRecordList& records)
{
    constexpr qsizetype kLinksPerFile = 50000;
    QSet<QString> folders;
    QByteArray source;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QString& path = records[i].path;
        const QString folder = QFileInfo(path).path();
        if (!folders.contains(folder)) {
            folders.insert(folder);
            if (!QDir().mkpath(folder)) {
                std::fprintf(stderr, "%s: no folder made\n", qPrintable(folder));
                return false;
            }
        }
        if (i % kLinksPerFile == 0) {
            QFile file(folder + QStringLiteral("/.source-%1").arg(i / kLinksPerFile));
            if (!file.open(QIODevice::WriteOnly)) {
                std::fprintf(stderr, "%s: %s\n", qPrintable(file.fileName()), qPrintable(file.errorString()));
                return false;
            }
            source = QFile::encodeName(file.fileName());
        }
        if (::link(source.constData(), QFile::encodeName(path).constData()) != 0 && errno != EEXIST) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(path), std::strerror(errno));
            return false;
        }
    }
    return true;
}

// Resident memory in MB.
double residentMb()
{
    return vesk::bench::statusMegabytes("VmRSS:");
}

// Resident memory, with what the allocator holds in use and holds freed
// (over all its arenas): resident memory well above the first is freed
// memory not given back.
double printMemory(const char* when)
{
    const double mb = residentMb();
    const struct mallinfo2 heap = ::mallinfo2();
    std::printf("memory %s: resident %.0f MB (allocated %.0f MB, held free %.0f MB)\n", when, mb,
        double(heap.uordblks + heap.hblkhd) / (1 << 20), double(heap.fordblks) / (1 << 20));
    return mb;
}

// Relinks the records of the album folder `from` to the folder `to`, as the
// folder watcher has them follow a renamed folder.
void relinkFolder(MusicLibraryStore& library, const QString& from, const QString& to)
{
    QList<QPair<QString, LibraryTrackSource>> moves;
    for (const qsizetype p : library.positionsAtOrBelow(from)) {
        const LibraryTrackRecord& r = library.tracks().at(p);
        const QString path = to + r.path.mid(from.size());
        moves.append({r.id, LibraryTrackSource{path, QUrl::fromLocalFile(path), r.title, {}, {}, {}, {}}});
    }
    library.relinkRecords(moves);
}

// Lets the window follow, the work it started aside finish, the library be
// saved and what all that freed be handed back, as it is by the time a user
// makes the next change.
void settle(LibraryManagerView& view)
{
    paintRows(view);
    turnUntil([&] { return view.showsState() && !view.isPreparingAside(); });
    turnFor(2000);
    turnUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; });
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QString keep;
    bool memoryOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--keep" && i + 1 < argc)
            keep = QString::fromLocal8Bit(argv[i + 1]);
        memoryOnly = memoryOnly || QByteArray(argv[i]) == "--memory";
    }
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + QStringLiteral("/cache")));
    QApplication app(argc, argv);
    const QString musicFolder = home.path() + QStringLiteral("/Music");

    {
        const MusicLibrarySnapshot library = generateLibrary(musicFolder);
        const QString folder = home.path() + QStringLiteral("/data/Vesk");
        QDir().mkpath(folder);
        JSONMusicLibraryRepository(folder + QStringLiteral("/MusicLibrary.json"), qint64(1) << 31)
            .writeSynchronously(library, QUuid::createUuid());
        if (!keep.isEmpty()) {
            QDir().mkpath(keep);
            QFile::remove(keep + QStringLiteral("/MusicLibrary.json"));
            QFile::copy(folder + QStringLiteral("/MusicLibrary.json"), keep + QStringLiteral("/MusicLibrary.json"));
        }
    }
    StateServices services;
    AppState state(services.stateDependencies());
    MusicLibraryStore& library = services.library();
    std::printf("library: %lld records, %lld playlists, %lld playlist folders\n", qlonglong(library.tracks().size()),
        qlonglong(library.playlists().size()), qlonglong(library.folders().size()));

    turnUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; });
    const double loadedMb = printMemory("loaded");

    QElapsedTimer openTimer;
    openTimer.start();
    std::optional<LibraryManagerView> window;
    window.emplace(state, library, UtilityWindowOpener{});
    LibraryManagerView& view = *window;
    view.resize(980, 620);
    view.show();
    paintRows(view);
    const double openMs = elapsedMs(openTimer);
    std::printf("open_ms %.1f\n", openMs);

    // A search typed while the texts are still worked out aside.
    const QString earlyQuery = QStringLiteral("love");
    turnFor(100);
    StallWatch watch;
    watch.start();
    watch.turn();
    // The figure means something only while the texts are still on their way.
    const bool searchedEarly = view.isPreparingAside();
    view.commitSearch(earlyQuery);
    paintRows(view);
    watch.turn();
    turnUntil([&] { return view.showsState(); });
    paintRows(view);
    const double earlySearchStallMs = watch.stop();
    if (!searchedEarly || !view.showsState()) {
        std::fprintf(stderr, "the early search did not run while the texts were worked out, or never showed\n");
        return 1;
    }
    std::printf("early search \"%s\": longest stall %.1f ms, rows after %.1f ms (%d rows)\n", qPrintable(earlyQuery),
        earlySearchStallMs, elapsedMs(openTimer), view.trackModel()->rowCount());
    view.commitSearch(QString());
    paintRows(view);
    // What the window works out aside (file locations, the texts sorts and
    // searches read) lands while a user looks at the first rows.
    while (view.isPreparingAside())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("prepared aside after %.1f ms\n", elapsedMs(openTimer));

    // Memory with the window open on All Songs, and after ten changes of
    // the records (an album folder renamed, its records relinked), each
    // followed until the window, the work it started aside and the save are
    // done: a change must leave nothing behind that it replaced.
    settle(view);
    const double windowOpenMb = printMemory("window open");
    double afterChangesMb = 0;
    {
        const QString album = QFileInfo(library.tracks().at(kRecordCount / 5).path).path();
        QString from = album;
        for (int take = 1; take <= 10; ++take) {
            const QString to = album + QStringLiteral(" (Renamed %1)").arg(take);
            relinkFolder(library, from, to);
            from = to;
            settle(view);
            afterChangesMb = printMemory(qPrintable(QStringLiteral("after change %1").arg(take)));
        }
        // Back to its name, so that the rows listed below are those of the
        // library file kept, which the compare script reads.
        relinkFolder(library, from, album);
        settle(view);
    }
    // The window closed: what it held goes.
    const auto closedMb = [&] {
        window.reset();
        turnFor(2000);
        turnUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; });
        return printMemory("window closed");
    };
    if (memoryOnly) {
        const double windowClosedMb = closedMb();
        std::printf("loaded_mb=%.0f window_open_mb=%.0f after_changes_mb=%.0f window_closed_mb=%.0f\n", loadedMb,
            windowOpenMb, afterChangesMb, windowClosedMb);
        return 0;
    }

    // Each kind of sidebar row, from All Songs.
    const SavedPlaylist* manual = nullptr;
    const SavedPlaylist* smart = nullptr;
    for (const SavedPlaylist& p : library.playlists()) {
        if (!manual && p.kind == SavedPlaylistKind::manual)
            manual = &p;
        if (!smart && p.kind == SavedPlaylistKind::smart)
            smart = &p;
    }
    const QString someFolder = QFileInfo(library.tracks().at(kRecordCount / 2).path).path();
    const QList<std::pair<const char*, LibrarySidebarSelection>> rows = {
        {"recently added", LibrarySidebarSelection::recentlyAdded()},
        {"most played", LibrarySidebarSelection::mostPlayed()},
        {"favorites", LibrarySidebarSelection::favorites()},
        {"file folder", LibrarySidebarSelection::fileFolder(someFolder)},
        {"music folder", LibrarySidebarSelection::fileFolder(musicFolder)},
        {"playlist folder", LibrarySidebarSelection::folder(library.folders().first().id)},
        {"manual playlist", LibrarySidebarSelection::playlist(manual->id)},
        {"smart playlist", LibrarySidebarSelection::playlist(smart->id)},
        {"all songs", LibrarySidebarSelection::allSongs()},
    };
    double switchMs = 0;
    for (const auto& row : rows) {
        const char* name = row.first;
        const LibrarySidebarSelection& selection = row.second;
        const double ms = timed(view, [&] { view.selectSidebar(selection); });
        std::printf("switch %-16s %.1f ms (%d rows)\n", name, ms, view.trackModel()->rowCount());
        switchMs = std::max(switchMs, ms);
    }

    // One menu choice at a time: the option (ascending), then the direction.
    double sortMs = 0;
    for (const LibrarySortOption option : allLibrarySortOptions()) {
        view.setSortAscending(true);
        paintRows(view);
        const double ascendingMs = timed(view, [&] { view.setSortOption(option); });
        const double descendingMs = timed(view, [&] { view.setSortAscending(false); });
        std::printf("sort %-22s asc %.1f ms, desc %.1f ms\n", qPrintable(rawValue(option)), ascendingMs, descendingMs);
        sortMs = std::max({sortMs, ascendingMs, descendingMs});
    }
    view.setSortOption(LibrarySortOption::title);
    view.setSortAscending(true);
    paintRows(view);
    if (!keep.isEmpty()) {
        QFile out(keep + QStringLiteral("/title-asc.txt"));
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            LibraryTrackTableModel* model = view.trackModel();
            for (int row = 0; row < model->rowCount(); ++row)
                out.write(model->index(row, 0).data(LibraryTrackTableModel::TrackIDRole).toString().toUtf8() + '\n');
        }
    }
    view.setSortOption(LibrarySortOption::defaultOrder);
    paintRows(view);

    double searchMs = 0;
    for (const QString& query : {QStringLiteral("love"), QStringLiteral("night city blue")}) {
        const double ms = timed(view, [&] { view.commitSearch(query); });
        std::printf("search \"%s\" %.1f ms (%d rows)\n", qPrintable(query), ms, view.trackModel()->rowCount());
        searchMs = std::max(searchMs, ms);
        view.commitSearch(QString());
        paintRows(view);
    }

    QScrollBar* bar = view.trackTable()->verticalScrollBar();
    bar->setValue(0);
    paintRows(view);
    std::vector<double> frames;
    for (int i = 0; i < kScrollFrames && bar->value() < bar->maximum(); ++i)
        frames.push_back(timed(view, [&] { bar->setValue(bar->value() + bar->pageStep()); }));
    std::sort(frames.begin(), frames.end());
    const double p99 = frames.empty() ? 0 : frames[std::min(frames.size() - 1, size_t(frames.size() * 0.99))];
    std::printf("scroll %zu frames, median %.2f ms\n", frames.size(), frames.empty() ? 0 : frames[frames.size() / 2]);

    // A playlist and a folder made through the toolbar's sheets; the watch
    // runs until both show and the library's save has been handed over.
    QDateTime lastChange;
    while (view.isPreparingAside())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qsizetype playlistsBefore = library.playlists().size();
    const qsizetype foldersBefore = library.folders().size();
    watch.start();
    for (int step = 0; step < 2; ++step) {
        watch.turn();
        if (step == 0)
            view.presentNewPlaylist();
        else
            view.presentNewFolder();
        watch.turn();
        turnFor(50);
        watch.turn();
        createThroughSheet(view, step == 0 ? QStringLiteral("Benchmark Playlist") : QStringLiteral("Benchmark Folder"));
        lastChange = QDateTime::currentDateTime();
        paintRows(view);
        watch.turn();
        turnFor(50);
    }
    turnUntil([&] { return view.showsState() && !view.isPreparingAside(); });
    turnFor(MusicLibraryStore::kSaveDelayMilliseconds + 250);
    const double changeStallMs = watch.stop();
    const auto shownCount = [&](const QString& prefix) {
        int count = 0;
        for (int row = 0; row < view.sidebarModel()->rowCount(); ++row)
            count += view.sidebarModel()->row(row).title.startsWith(prefix);
        return count;
    };
    std::printf("change: %lld playlists (+%lld), %lld folders (+%lld), shown %d and %d, longest stall %.1f ms\n",
        qlonglong(library.playlists().size()), qlonglong(library.playlists().size() - playlistsBefore),
        qlonglong(library.folders().size()), qlonglong(library.folders().size() - foldersBefore),
        shownCount(QStringLiteral("Benchmark Playlist")), shownCount(QStringLiteral("Benchmark Folder")), changeStallMs);
    if (library.playlists().size() != playlistsBefore + 1 || library.folders().size() != foldersBefore + 1
        || shownCount(QStringLiteral("Benchmark Playlist")) != 1 || shownCount(QStringLiteral("Benchmark Folder")) != 1) {
        std::fprintf(stderr, "the playlist and the folder were not both made and shown: change_stall_ms is void\n");
        return 1;
    }

    // One record's play count saved through the track editor, as a user
    // does it: the row selected, "Edit", the stepper, "Save".
    double recordEditStallMs = 0;
    const QString libraryFile = home.path() + QStringLiteral("/data/Vesk/MusicLibrary.json");
    for (const LibrarySortOption order : {LibrarySortOption::defaultOrder, LibrarySortOption::playCount}) {
        // The library as changed last has been written, and the writer is
        // done with the records.
        turnUntil([&] { return QFileInfo(libraryFile).lastModified() > lastChange; });
        turnFor(200);
        view.selectSidebar(LibrarySidebarSelection::allSongs());
        view.setSortOption(order);
        paintRows(view);
        while (view.isPreparingAside())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        LibraryTrackTableModel* model = view.trackModel();
        const int row = model->rowCount() / 3;
        const QString id = model->index(row, 0).data(LibraryTrackTableModel::TrackIDRole).toString();
        view.setSelectedTrackIDs({id});
        view.trackTable()->scrollTo(model->index(row, 0));
        paintRows(view);
        view.editButton()->click();
        TrackLibraryEditorView* editor = nullptr;
        turnUntil([&] {
            for (TrackLibraryEditorView* candidate : view.findChildren<TrackLibraryEditorView*>()) {
                if (candidate->isVisible())
                    editor = candidate;
            }
            return editor != nullptr;
        });
        if (!editor) {
            std::fprintf(stderr, "the track editor did not open: record_edit_stall_ms is void\n");
            return 1;
        }
        const qint64 plays = library.record(id)->playCount + 1;
        editor->playCountStepper()->setValue(int(plays));
        turnFor(50);
        watch.start();
        watch.turn();
        lastChange = QDateTime::currentDateTime();
        editor->saveButton()->click();
        paintRows(view);
        watch.turn();
        turnUntil([&] { return view.showsState() && !view.isPreparingAside(); });
        paintRows(view);
        watch.turn();
        turnFor(MusicLibraryStore::kSaveDelayMilliseconds + 250);
        const double ms = watch.stop();
        int shownAt = -1;
        for (int r = 0; r < model->rowCount() && shownAt < 0; ++r) {
            if (model->index(r, 0).data(LibraryTrackTableModel::TrackIDRole).toString() == id)
                shownAt = r;
        }
        const QString shownPlays = shownAt < 0
            ? QString()
            : model->index(shownAt, LibraryTrackTableModel::playsColumn).data().toString();
        std::printf("record edit, %-13s longest stall %.1f ms (row %d, then %d; plays %s)\n",
            qPrintable(rawValue(order)), ms, row, shownAt, qPrintable(shownPlays));
        if (library.record(id)->playCount != plays || shownPlays != QString::number(plays)) {
            std::fprintf(stderr, "the edited play count was not stored and shown: record_edit_stall_ms is void\n");
            return 1;
        }
        recordEditStallMs = std::max(recordEditStallMs, ms);
    }

    // An album folder renamed while the window is open (its records
    // relinked in their places, as the folder watcher has them follow), on
    // All Songs in the default order and with a search typed: the time from
    // the relink until the window shows the rows of the library after it.
    double renameFollowMs = 0;
    double renameFollowSearchMs = 0;
    {
        view.selectSidebar(LibrarySidebarSelection::allSongs());
        view.setSortOption(LibrarySortOption::defaultOrder);
        view.setSelectedTrackIDs({});
        paintRows(view);
        turnUntil([&] { return view.showsState() && !view.isPreparingAside(); });
        const QString album = QFileInfo(library.tracks().at(kRecordCount / 3).path).path();
        int take = 0;
        const auto renameOnce = [&] {
            const QString from = take == 0 ? album : album + QStringLiteral(" (Take %1)").arg(take);
            const QString to = album + QStringLiteral(" (Take %1)").arg(++take);
            QList<QPair<QString, LibraryTrackSource>> moves;
            for (const qsizetype p : library.positionsAtOrBelow(from)) {
                const LibraryTrackRecord& r = library.tracks().at(p);
                const QString path = to + r.path.mid(from.size());
                moves.append({r.id, LibraryTrackSource{path, QUrl::fromLocalFile(path), r.title, {}, {}, {}, {}}});
            }
            // The store relinks at once; the window follows on the next
            // turn, which paintRows takes.
            QElapsedTimer timer;
            timer.start();
            library.relinkRecords(moves);
            const double storeMs = elapsedMs(timer);
            timer.restart();
            paintRows(view);
            const double ms = elapsedMs(timer);
            std::printf("  window %.1f ms after the store's %.1f ms\n", ms, storeMs);
            turnUntil([&] { return view.showsState() && !view.isPreparingAside(); });
            return std::pair(ms, moves.size());
        };
        const QString artist = library.tracks().at(kRecordCount / 3).artist;
        for (const QString& search : {QString(), artist, QStringLiteral("love")}) {
            view.commitSearch(search);
            paintRows(view);
            turnUntil([&] { return view.showsState() && !view.isPreparingAside(); });
            double worst = 0;
            qsizetype moved = 0;
            for (int i = 0; i < 3; ++i) {
                const auto [ms, count] = renameOnce();
                worst = std::max(worst, ms);
                moved = count;
            }
            std::printf("rename follow%s: %lld records, slowest of 3 %.1f ms (%d rows)\n",
                search.isEmpty() ? "" : qPrintable(QStringLiteral(", searched \"%1\"").arg(search)),
                qlonglong(moved), worst, view.trackModel()->rowCount());
            if (search.isEmpty())
                renameFollowMs = worst;
            else
                renameFollowSearchMs = std::max(renameFollowSearchMs, worst);
        }
        view.commitSearch(QString());
        paintRows(view);
    }

    // An album's records removed while the window is open (its files gone
    // from a watched folder, or removed from the library), one of them
    // selected: the time from the removal until the window shows the rows
    // of the library after it.
    double removalFollowMs = 0;
    double removalFollowSearchMs = 0;
    {
        struct View {
            QString search;
            LibrarySortOption sort;
        };
        int round = 0;
        for (const View& shown : {View{QString(), LibrarySortOption::defaultOrder},
                 View{QStringLiteral("artist"), LibrarySortOption::title},
                 View{QStringLiteral("love"), LibrarySortOption::title}}) {
            double worst = 0;
            qsizetype removed = 0;
            for (const double at : {0.1, 0.5, 0.9}) {
                // An album near that place, a different one each round.
                const LibraryTrackRecord& some = library.tracks().at(qsizetype(library.tracks().size() * at) + 40 * round++);
                const QString album = QFileInfo(some.path).path();
                const QString search = shown.search == QLatin1String("artist") ? some.artist : shown.search;
                view.selectSidebar(LibrarySidebarSelection::allSongs());
                view.setSortOption(shown.sort);
                view.commitSearch(search);
                view.setSelectedTrackIDs({some.id});
                paintRows(view);
                turnUntil([&] { return view.showsState() && !view.isPreparingAside(); });
                QSet<QString> ids;
                for (const qsizetype p : library.positionsAtOrBelow(album))
                    ids.insert(library.tracks().at(p).id);
                const qsizetype before = library.tracks().size();
                QElapsedTimer timer;
                timer.start();
                library.removeRecords(ids);
                const double storeMs = elapsedMs(timer);
                timer.restart();
                paintRows(view);
                const double ms = elapsedMs(timer);
                std::printf("  window %.1f ms after the store's %.1f ms\n", ms, storeMs);
                turnUntil([&] { return view.showsState() && !view.isPreparingAside(); });
                if (library.tracks().size() != before - ids.size() || !view.showsState()) {
                    std::fprintf(stderr, "the album was not removed and followed: removal_follow_ms is void\n");
                    return 1;
                }
                worst = std::max(worst, ms);
                removed = ids.size();
            }
            std::printf("removal follow%s%s: %lld records, slowest of 3 %.1f ms (%d rows)\n",
                shown.search.isEmpty() ? "" : qPrintable(QStringLiteral(", searched \"%1\"").arg(shown.search)),
                shown.sort == LibrarySortOption::defaultOrder ? "" : ", by title", qlonglong(removed), worst,
                view.trackModel()->rowCount());
            if (shown.search.isEmpty())
                removalFollowMs = worst;
            else
                removalFollowSearchMs = std::max(removalFollowSearchMs, worst);
        }
        view.commitSearch(QString());
        view.setSortOption(LibrarySortOption::defaultOrder);
        view.setSelectedTrackIDs({});
        paintRows(view);
    }

    // A change of every record, as an organizer's move of the whole library
    // makes, and a batch edit of 5,000 records, with the window open on All
    // Songs sorted by title and a record of each selected: the longest
    // main-thread stall from the store's change (timed apart) until the
    // window shows the rows of the records now, the selected row among them.
    double relinkAllStallMs = 0;
    double batchEditStallMs = 0;
    {
        view.selectSidebar(LibrarySidebarSelection::allSongs());
        view.setSortOption(LibrarySortOption::title);
        view.commitSearch(QString());
        paintRows(view);
        turnUntil([&] { return view.showsState() && !view.isPreparingAside(); });
        const auto followed = [&](const std::function<void()>& change, const char* what) {
            const LibraryTrackRecord& some = library.tracks().at(library.tracks().size() / 2);
            view.setSelectedTrackIDs({some.id});
            const QString title = some.title;
            paintRows(view);
            turnUntil([&] { return view.showsState() && !view.isPreparingAside(); });
            std::printf("%s…\n", what);
            std::fflush(stdout);
            turnFor(1000);
            QElapsedTimer timer;
            timer.start();
            change();
            const double storeMs = elapsedMs(timer);
            watch.start();
            watch.turn();
            const auto showsRows = [&] {
                if (!view.showsState() || view.isPreparingAside())
                    return false;
                const QModelIndexList rows = view.trackTable()->selectionModel()->selectedRows();
                const LibraryTrackRecordView selected = view.viewState().shownSelectedRecords();
                return rows.size() == 1 && selected.size() == 1 && selected.at(0).title == title;
            };
            turnUntil(showsRows);
            const bool shown = showsRows();
            paintRows(view);
            watch.turn();
            const double stall = watch.stop();
            std::printf("%s: the store's change %.1f ms, then the window's longest stall %.1f ms (%.1f ms of it "
                        "working) until its rows showed after %.1f ms%s\n",
                what, storeMs, stall, watch.longestCpuMs(), watch.elapsedMs(), shown ? "" : " (NOT SHOWN)");
            return shown ? stall : -1.0;
        };
        relinkAllStallMs = followed([&] {
            QList<QPair<QString, LibraryTrackSource>> moves;
            moves.reserve(library.tracks().size());
            for (const LibraryTrackRecord& r : library.tracks()) {
                const QString path = QStringLiteral("/Organized") + r.path;
                moves.append({r.id, LibraryTrackSource{path, QUrl::fromLocalFile(path), r.title, {}, {}, {}, {}}});
            }
            library.relinkRecords(moves);
        }, "every record relinked");
        batchEditStallMs = followed([&] {
            QList<LibraryTrackRecord> edits;
            for (qsizetype p = 0; p < 5000; ++p) {
                LibraryTrackRecord r = library.tracks().at(p * (library.tracks().size() / 5000));
                r.genre = QStringLiteral("Benchmark Genre");
                edits.append(r);
            }
            library.applyEditedRecords(edits);
        }, "5,000 records edited");
        view.setSortOption(LibrarySortOption::defaultOrder);
        view.setSelectedTrackIDs({});
        paintRows(view);
    }

    // Play on All Songs with nothing selected: every file is on disk (one
    // file under every record's name), and the queue takes as many records
    // as it takes from a selection.
    if (!makeLibraryFiles(library.tracks())) {
        std::fprintf(stderr, "the library's files could not be made: play_all_stall_ms is void\n");
        return 1;
    }
    view.selectSidebar(LibrarySidebarSelection::allSongs());
    view.setSortOption(LibrarySortOption::defaultOrder);
    view.setSelectedTrackIDs({});
    paintRows(view);
    turnUntil([&] { return view.showsState() && !view.isPreparingAside() && view.playButton()->isEnabled(); });
    turnFor(MusicLibraryStore::kSaveDelayMilliseconds + 250);
    const qsizetype playAllCount = std::min<qsizetype>(library.tracks().size(), LibrarySelectionTracks::kMaxSelectedRecords);
    const QString firstShown = view.trackModel()->index(0, 0).data(LibraryTrackTableModel::TrackIDRole).toString();
    watch.start();
    watch.turn();
    view.playButton()->click();
    paintRows(view);
    watch.turn();
    turnUntil([&] { return state.tracks().size() == playAllCount && !state.isScanning(); });
    paintRows(view);
    const double playAllStallMs = watch.stop();
    const double playAllMs = watch.elapsedMs();
    std::printf("play all: %lld tracks queued after %.1f ms, longest stall %.1f ms (%.1f ms of it working)\n",
        qlonglong(state.tracks().size()), playAllMs, playAllStallMs, watch.longestCpuMs());
    if (state.tracks().size() != playAllCount || state.tracks().first().id != firstShown) {
        std::fprintf(stderr, "the queue did not take the rows shown: play_all_stall_ms is void\n");
        return 1;
    }

    const double windowClosedMb = closedMb();
    std::printf("open_ms=%.1f switch_ms=%.1f sort_ms=%.1f search_ms=%.1f scroll_frame_p99_ms=%.2f "
                "early_search_stall_ms=%.1f change_stall_ms=%.1f record_edit_stall_ms=%.1f play_all_stall_ms=%.1f "
                "rename_follow_ms=%.1f rename_follow_search_ms=%.1f removal_follow_ms=%.1f "
                "removal_follow_search_ms=%.1f relink_all_stall_ms=%.1f batch_edit_stall_ms=%.1f window_open_mb=%.0f "
                "after_changes_mb=%.0f window_closed_mb=%.0f\n",
        openMs, switchMs, sortMs, searchMs, p99, earlySearchStallMs, changeStallMs, recordEditStallMs, playAllStallMs,
        renameFollowMs, renameFollowSearchMs, removalFollowMs, removalFollowSearchMs, relinkAllStallMs, batchEditStallMs,
        windowOpenMb, afterChangesMb, windowClosedMb);
    return 0;
}
