// Library property-list interchange at 250,000 tracks: reading a generated
// file (run alone for its peak memory, reported as peak_mb), writing a
// 250,000-record library, and merging 12,000 imported playlists into a
// library of 10,000. Files land in $VESK_BENCH_LIBRARY_XML_DIR when set
// (bench/compare-library-xml reads them with python3's plistlib).

#include <core/VeskAtomicPersistence.h>
#include <library/JSONMusicLibraryRepository.h>
#include <library/LibraryLimits.h>
#include <library/MusicLibraryJsonWriter.h>
#include <library/MusicLibraryStore.h>
#include <library/MusicLibraryXmlReader.h>
#include <library/MusicLibraryXmlWriter.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>

using namespace vesk;

namespace {

// Ids, file size and playlist references all scale with these constants. The generated playlists
// take their track numbers modulo kTracks, so they stay within range if the track count changes.
// Together the playlists hold 200 * 2,000 = 400,000 entries.
constexpr int kTracks = 250'000;
constexpr int kPlaylists = 200;
constexpr int kItemsPerPlaylist = 2'000;

// Set once in main before the benchmarks run. Paths are built by appending a slash and a file
// name, so the folder has to exist already: opening a QFile does not create directories.
QString g_folder;

// ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives binary megabytes. It is a
// high-water mark for the whole process and never falls, so whatever ran earlier counts too,
// including generation of the input file when it was not there yet.
double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

QString libraryPath() { return g_folder + QStringLiteral("/Library.xml"); }

// About 2 KB per track, the keys and value types a real export carries.
void generateLibrary()
{
    // An existing file is reused whatever it contains. After changing the generator or the
    // constants above, delete the old one from a persistent folder, or the benchmark keeps reading
    // the previous data.
    if (QFile::exists(libraryPath()))
        return;
    QFile file(libraryPath());
    if (!file.open(QIODevice::WriteOnly))
        return;
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                     "<plist version=\"1.0\">\n<dict>\n\t<key>Major Version</key><integer>1</integer>\n"
                     "\t<key>Tracks</key>\n\t<dict>\n";
    // Ids start at 1, and integer division groups the tracks: twelve to an album, ten albums to an
    // artist. Track 125 lands on album 10 (125 / 12) and artist 1 (125 / 120) as track number 6
    // (125 % 12 + 1). Album 0 is one short, because there is no track 0.
    for (int i = 1; i <= kTracks; ++i) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray album = QByteArray::number(i / 12);
        // The same number serves as the dictionary key and as Track ID, and the playlist items
        // below refer to it. The escaped ampersand in Name and the %20 sequences in Location give
        // the reader entities and percent-encoding on every track.
        out += "\t\t<key>" + n + "</key>\n\t\t<dict>\n"
            "\t\t\t<key>Track ID</key><integer>" + n + "</integer>\n"
            "\t\t\t<key>Size</key><integer>" + QByteArray::number(5'000'000 + i) + "</integer>\n"
            "\t\t\t<key>Total Time</key><integer>" + QByteArray::number(180'000 + i % 60'000) + "</integer>\n"
            "\t\t\t<key>Disc Number</key><integer>1</integer>\n\t\t\t<key>Disc Count</key><integer>1</integer>\n"
            "\t\t\t<key>Track Number</key><integer>" + QByteArray::number(i % 12 + 1) + "</integer>\n"
            "\t\t\t<key>Track Count</key><integer>12</integer>\n"
            "\t\t\t<key>Year</key><integer>" + QByteArray::number(1960 + i % 60) + "</integer>\n"
            "\t\t\t<key>Date Modified</key><date>2020-01-02T03:04:05Z</date>\n"
            "\t\t\t<key>Date Added</key><date>2019-05-06T07:08:09Z</date>\n"
            "\t\t\t<key>Bit Rate</key><integer>256</integer>\n\t\t\t<key>Sample Rate</key><integer>44100</integer>\n"
            "\t\t\t<key>Play Count</key><integer>" + QByteArray::number(i % 50) + "</integer>\n"
            "\t\t\t<key>Play Date</key><integer>3797694986</integer>\n"
            "\t\t\t<key>Play Date UTC</key><date>2024-04-05T06:07:08Z</date>\n"
            "\t\t\t<key>Rating</key><integer>" + QByteArray::number(i % 6 * 20) + "</integer>\n"
            "\t\t\t<key>Album Rating</key><integer>60</integer>\n"
            "\t\t\t<key>Normalization</key><integer>1234</integer>\n"
            "\t\t\t<key>Artwork Count</key><integer>1</integer>\n"
            "\t\t\t<key>Persistent ID</key><string>" + MusicLibraryXmlWriter::persistentID(QString::number(i)) + "</string>\n"
            "\t\t\t<key>Track Type</key><string>File</string>\n"
            "\t\t\t<key>File Folder Count</key><integer>5</integer>\n\t\t\t<key>Library Folder Count</key><integer>1</integer>\n"
            "\t\t\t<key>Name</key><string>Track title number " + n + " (Remastered &amp; extended)</string>\n"
            "\t\t\t<key>Artist</key><string>Artist name " + QByteArray::number(i / 120) + "</string>\n"
            "\t\t\t<key>Album Artist</key><string>Artist name " + QByteArray::number(i / 120) + "</string>\n"
            "\t\t\t<key>Composer</key><string>Composer " + QByteArray::number(i % 977) + "</string>\n"
            "\t\t\t<key>Album</key><string>Album title " + album + "</string>\n"
            "\t\t\t<key>Genre</key><string>Genre " + QByteArray::number(i % 40) + "</string>\n"
            "\t\t\t<key>Kind</key><string>MPEG audio file</string>\n"
            "\t\t\t<key>Comments</key><string>A comment for track " + n + "</string>\n"
            "\t\t\t<key>Sort Name</key><string>Track title number " + n + "</string>\n"
            "\t\t\t<key>Sort Artist</key><string>Artist name " + QByteArray::number(i / 120) + "</string>\n"
            "\t\t\t<key>Sort Album</key><string>Album title " + album + "</string>\n"
            "\t\t\t<key>Location</key><string>file:///home/user/Music/Music/Media/Artist%20name%20"
            + QByteArray::number(i / 120) + "/Album%20title%20" + album + "/" + n
            + "%20Track%20title%20number%20" + n + ".mp3</string>\n"
            "\t\t</dict>\n";
        // Flushing above 16 MiB, roughly every 8,000 tracks, keeps the buffer small. Building the
        // whole file in memory would raise the process peak that BM_Read reports. What is left
        // over goes out with the final write.
        if (out.size() > (1 << 24)) {
            file.write(out);
            out.clear();
        }
    }
    out += "\t</dict>\n\t<key>Playlists</key>\n\t<array>\n";
    for (int p = 0; p < kPlaylists; ++p) {
        out += "\t\t<dict>\n\t\t\t<key>Name</key><string>Playlist " + QByteArray::number(p) + "</string>\n"
            "\t\t\t<key>Playlist ID</key><integer>" + QByteArray::number(p + 1) + "</integer>\n"
            "\t\t\t<key>Playlist Persistent ID</key><string>PL" + QByteArray::number(p) + "</string>\n"
            "\t\t\t<key>All Items</key><true/>\n\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n";
        for (int j = 0; j < kItemsPerPlaylist; ++j) {
            // The strides scatter references across the library instead of reading it in order.
            // Playlist 1, item 2 gives 7919 + 262 = 8181, plus 1 for the one-based ids, so track
            // 8182. 131 shares no factor with 250,000, so no track repeats within a playlist, and
            // the largest sum, about 1.84 million, fits an int.
            out += "\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>"
                + QByteArray::number((p * 7919 + j * 131) % kTracks + 1) + "</integer>\n\t\t\t\t</dict>\n";
        }
        out += "\t\t\t</array>\n\t\t</dict>\n";
    }
    out += "\t</array>\n</dict>\n</plist>\n";
    file.write(out);
}

// Builds a record purely from its index, so the same index gives the same record each time. It
// uses the grouping of the generated XML, but callers count from 0 and ratings run 0 to 5 rather
// than 0 to 100.
LibraryTrackRecord benchRecord(int i)
{
    LibraryTrackRecord r;
    // The path doubles as the id. It ends in the index itself, which keeps ids unique even within
    // one album.
    r.id = r.path = QStringLiteral("/home/user/Music/Artist %1/Album %2/%3 Track title.flac").arg(i / 120).arg(i / 12).arg(i);
    r.title = QStringLiteral("Track title number %1").arg(i);
    r.artist = QStringLiteral("Artist name %1").arg(i / 120);
    r.albumArtist = r.artist;
    r.album = QStringLiteral("Album title %1").arg(i / 12);
    r.genre = QStringLiteral("Genre %1").arg(i % 40);
    r.composer = QStringLiteral("Composer %1").arg(i % 977);
    r.year = 1960 + i % 60;
    r.trackNumber = i % 12 + 1;
    r.trackCount = 12;
    r.comment = QStringLiteral("A comment of moderate length for track %1").arg(i);
    r.rating = i % 6;
    r.playCount = i % 50;
    r.lastPlayed = QDateTime(QDate(2024, 4, 5), QTime(6, 7, 8), Qt::UTC);
    r.dateAdded = QDateTime(QDate(2019, 5, 6), QTime(7, 8, 9), Qt::UTC);
    r.fileFormat = QStringLiteral("FLAC");
    return r;
}

void BM_Read(benchmark::State& state)
{
    // Done before the timed loop, so generation costs no measured time, though its memory still
    // counts towards the peak.
    generateLibrary();
    qsizetype tracks = 0;
    for (auto _ : state) {
        const auto library = MusicLibraryXmlReader::parseMusicLibraryXML(libraryPath());
        if (!library) {
            state.SkipWithError(library.error().message.toStdString().c_str());
            return;
        }
        // The parsed library lives only for one pass, so the count is copied out for the counter.
        // Destroying the library falls inside the timed region.
        tracks = library->tracks.size();
        benchmark::DoNotOptimize(library->playlists.size());
    }
    state.counters["tracks"] = static_cast<double>(tracks);
    state.counters["peak_mb"] = peakMegabytes();
}

void BM_Write(benchmark::State& state)
{
    LibraryRecordList tracks;
    LibraryTrackIndex index;
    for (int i = 0; i < kTracks; ++i) {
        tracks.append(benchRecord(i));
        // Maps each id to its position in tracks, so the two have to be filled in the same order.
        index.insert(tracks.last().id, i);
    }
    QList<SavedPlaylist> playlists;
    for (int p = 0; p < kPlaylists; ++p) {
        SavedPlaylist playlist;
        playlist.id = QUuid::createUuid();
        playlist.name = QStringLiteral("Playlist %1").arg(p);
        // Same scatter as in the generated file, but without the plus 1, since these are
        // zero-based positions in the list.
        for (int j = 0; j < kItemsPerPlaylist; ++j)
            playlist.trackIDs.append(tracks[(p * 7919 + j * 131) % kTracks].id);
        playlists.append(playlist);
    }
    const QString destination = g_folder + QStringLiteral("/Export.xml");
    for (auto _ : state) {
        const VeskStatus written = VeskAtomicPersistence::writeStreamedData(destination, QStringLiteral("bench"),
            [&](VeskStreamedDataSink& sink) { return MusicLibraryXmlWriter::write(sink, tracks, {}, playlists, index); });
        if (!written) {
            state.SkipWithError(written.error().message.toStdString().c_str());
            return;
        }
    }
    // Decimal megabytes of the finished file, unlike the binary ones in peak_mb.
    state.counters["mb"] = static_cast<double>(QFileInfo(destination).size()) / 1e6;
}

// 12,000 imported playlists (most matching by folder and name) merged into
// a library of 10,000 playlists.
void BM_ApplyPlaylists(benchmark::State& state)
{
    MusicLibrarySnapshot snapshot;
    for (int i = 0; i < 1000; ++i)
        snapshot.tracks.append(benchRecord(i));
    for (int p = 0; p < kMaxLibraryPlaylists; ++p) {
        SavedPlaylist playlist;
        playlist.id = QUuid::createUuid();
        playlist.name = QStringLiteral("Playlist %1").arg(p);
        playlist.trackIDs = {snapshot.tracks[p % 1000].id};
        playlist.createdAt = playlist.modifiedAt = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
        snapshot.playlists.append(playlist);
    }
    const QString path = g_folder + QStringLiteral("/MusicLibrary.json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(MusicLibraryJsonWriter::write(snapshot).value()) < 0)
        return;
    // Closing flushes QFile's buffer, so the repository, which opens the path separately, finds
    // the complete JSON.
    file.close();
    QList<MusicXMLPlaylistImport> imports;
    for (int p = 0; p < 12'000; ++p) {
        // Names differ from the stored ones only in case, so a match depends on case-insensitive
        // comparison. With 10,000 stored playlists, imports 10,000 to 11,999 have no counterpart.
        // The track is shifted by one, so a matched playlist brings different content: playlist
        // 999 holds track 999, its import track 0.
        MusicXMLPlaylistImport imported{QStringLiteral("X%1").arg(p), std::nullopt,
            QStringLiteral("PLAYLIST %1").arg(p), false, {snapshot.tracks[(p + 1) % 1000].path}};
        imports.append(imported);
    }
    MusicLibraryStore store(std::make_shared<JSONMusicLibraryRepository>(path, kMaxLibraryFileBytes));
    for (auto _ : state) {
        // The track argument is empty, so only the playlist side of the import is exercised.
        store.applyMusicXMLImport({}, imports);
        benchmark::DoNotOptimize(store.revision());
    }
    state.counters["playlists"] = static_cast<double>(store.playlists().size());
}

} // namespace

// One iteration each, as a single pass is already long. For the merge it also matters because the
// store is kept between iterations: a second pass would merge into a library that already took the
// imports.
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ApplyPlaylists)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Removed with its contents when main returns, so without the environment variable the input
    // is generated afresh on each run that needs it.
    QTemporaryDir temporary;
    g_folder = qEnvironmentVariable("VESK_BENCH_LIBRARY_XML_DIR");
    if (g_folder.isEmpty())
        g_folder = temporary.path();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
