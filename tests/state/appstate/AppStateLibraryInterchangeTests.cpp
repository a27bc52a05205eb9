/*
 * Exercises the import of Music/iTunes XML libraries and the export of playlists and library
 * documents, and checks records, playlists, status texts and the files written. An import has two
 * stages: the XML is read in the background, then its locations are added to the library, and some
 * tests enter at the second stage by calling importMusicLibraryXML() directly. The imports leave
 * the queue alone. XML input is written by python3 and tagged audio by ffmpeg, so both tools must
 * be able to run. Imports are waited for with settle(), exports by watching their operation slot.
 */
#include "state/AppStateTestSupport.h"
#include "state/QueueScanTestSupport.h"

#include "support/FfmpegTool.h"
#include "support/ToolProcess.h"

#include "state/queue/QueueTrackLibrarySource.h"

#include "library/MusicLibraryStore.h"
#include "library/MusicXMLPlaylistImport.h"
#include "library/MusicXMLTrackImport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// Writes a library property list with python3's plistlib: `tracks` are the
// tracks' dictionaries (without "Track ID", numbered from 1 in order);
// each playlist is a name and the numbers of its tracks.
const char* const kPlistScript = R"(
import json, plistlib, sys
spec = json.loads(sys.argv[2])
tracks = {}
for number, values in enumerate(spec["tracks"], 1):
    track = {"Track ID": number}
    track.update(values)
    tracks[str(number)] = track
playlists = [{"Name": p["name"], "Playlist ID": 1000 + n, "Playlist Persistent ID": "ABCDEF00%08X" % n,
              "Playlist Items": [{"Track ID": item} for item in p["items"]]}
             for n, p in enumerate(spec["playlists"])]
with open(sys.argv[1], "wb") as out:
    plistlib.dump({"Major Version": 1, "Minor Version": 1, "Tracks": tracks, "Playlists": playlists}, out)
)";

// The items count from 1 while the list of tracks passed beside them counts from 0: item 1 is
// tracks[0].
struct PlistPlaylist {
    QString name;
    QList<int> items;
};

// Percent-encodes the path as a file URL: "béta one.flac" becomes "b%C3%A9ta%20one.flac", and the
// import has to decode it to find the file.
QString location(const QString& path)
{
    return QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded());
}

// Hidden files are included, so that a temporary file left beside an export shows up in the
// listing.
QStringList directoryEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// A file that cannot be opened reads as empty, so the caller's comparison fails and not this
// helper.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// library() is the store of the same harness as state(), so a test can check directly what an
// import wrote and prepare records for an export.
class LibraryInterchangeTest : public QueueScanTest {
protected:
    StateHarness harness;
    AppState& state() { return *harness.state; }
    MusicLibraryStore& library() { return harness.library(); }

    // Tracks and playlists travel as one compact JSON argument, which the script reads as
    // sys.argv[2] after the output path in sys.argv[1]. If the script fails, the test is marked as
    // failed, but the path is returned all the same.
    QString writePlist(const QString& name, const QList<QJsonObject>& tracks, const QList<PlistPlaylist>& playlists)
    {
        QJsonArray trackArray;
        for (const QJsonObject& track : tracks)
            trackArray.append(track);
        QJsonArray playlistArray;
        for (const PlistPlaylist& playlist : playlists) {
            QJsonArray items;
            for (int item : playlist.items)
                items.append(item);
            playlistArray.append(QJsonObject{{QStringLiteral("name"), playlist.name}, {QStringLiteral("items"), items}});
        }
        const QString spec = QString::fromUtf8(QJsonDocument(QJsonObject{
            {QStringLiteral("tracks"), trackArray}, {QStringLiteral("playlists"), playlistArray}})
                .toJson(QJsonDocument::Compact));
        const QString path = at(name);
        EXPECT_EQ(runTool(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(kPlistScript), path, spec}), 0);
        return path;
    }
    // A short tone encoded by ffmpeg, with a title tag.
    QString audio(const QString& relative, const QString& title)
    {
        const QString path = at(relative);
        // ffmpeg does not create missing folders for its output file.
        QDir().mkpath(QFileInfo(path).path());
        // The -y keeps ffmpeg from asking before it overwrites a file, and the extension of the
        // path selects the output format.
        EXPECT_EQ(runFfmpeg({QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                      QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("sine=frequency=440:duration=0.2"), QStringLiteral("-metadata"),
                      QStringLiteral("title=") + title, path}),
            0);
        return path;
    }
    // Lets the background work and the main thread run until no import or
    // read is left.
    void settle()
    {
        const QDeadlineTimer deadline(60'000);
        // The read, the import and an open that waited for them follow one another, so the loop
        // watches them all; a single slot could be idle between two stages.
        while ((state().isScanning() || state().operations().musicLibraryXMLRead.isRunning()
                   || state().operations().libraryImport.isRunning() || state().operations().open.isRunning())
            && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents();
    }
    // Notes the text at each change, as those in between are gone when the work ends. The lambda
    // refers to the local list and the connection has no context object, so it is cut before the
    // function returns.
    QStringList statusesDuring(const std::function<void()>& work)
    {
        QStringList statuses;
        const auto connection = QObject::connect(&state(), &AppState::scanStatusChanged, [&] {
            statuses.append(state().scanStatus());
        });
        work();
        QObject::disconnect(connection);
        return statuses;
    }
    // Gives a copy of the first playlist with that name, or nothing if there is none.
    std::optional<SavedPlaylist> playlistNamed(const QString& name)
    {
        for (const SavedPlaylist& playlist : library().playlists()) {
            if (playlist.name == name)
                return playlist;
        }
        return std::nullopt;
    }
};

} // namespace

TEST_F(LibraryInterchangeTest, ImportAddsListedAudioFilesWithTheirValuesAndPlaylistsToTheLibraryOnly)
{
    const QString alpha = audio(QStringLiteral("music/alpha.wav"), QStringLiteral("Alpha"));
    const QString beta = audio(QStringLiteral("music/b\u00e9ta one.flac"), QStringLiteral("Beta"));
    const QString inFolder = audio(QStringLiteral("music/folder/inside.wav"), QStringLiteral("Inside"));
    const QString list = file(QStringLiteral("music/list.m3u"), alpha.toUtf8() + '\n');
    const QString sheet = file(QStringLiteral("music/sheet.cue"), "FILE \"alpha.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    // Of the six tracks only alpha and beta can be imported; the folder, the playlist, the sheet
    // and the missing file add no record.
    const QString xml = writePlist(QStringLiteral("Library.xml"),
        {QJsonObject{{QStringLiteral("Name"), QStringLiteral("Alpha")}, {QStringLiteral("Play Count"), 3},
             {QStringLiteral("Location"), location(alpha)}},
            QJsonObject{{QStringLiteral("Name"), QStringLiteral("Beta")}, {QStringLiteral("Location"), location(beta)}},
            // Folders, playlists and sheets are not expanded by an import.
            QJsonObject{{QStringLiteral("Location"), location(at(QStringLiteral("music/folder")))}},
            QJsonObject{{QStringLiteral("Location"), location(list)}},
            QJsonObject{{QStringLiteral("Location"), location(sheet)}},
            QJsonObject{{QStringLiteral("Location"), location(at(QStringLiteral("music/gone.wav")))}}},
        {{QStringLiteral("Mix"), {2, 1, 6}}});
    state().replaceQueue(harness.makeQueue(QStringLiteral("queued")), std::nullopt);
    // Kept to show afterwards that the import left the queue untouched.
    const QList<Track> queueBefore = state().tracks();

    const QStringList statuses = statusesDuring([&] {
        state().startMusicLibraryXMLRead(xml);
        EXPECT_TRUE(state().isScanning());
        EXPECT_EQ(state().scanStatus(), QStringLiteral("Reading Music library\u2026"));
        settle();
    });

    // The empty text in the middle is the end of the read, the one at the end is the end of the
    // import. The count is that of the tracks imported, two of the six listed.
    EXPECT_EQ(statuses,
        (QStringList{QStringLiteral("Reading Music library\u2026"), QString(), QStringLiteral("Importing Music library\u2026"),
            QStringLiteral("Imported 2 library tracks\u2026"), QString()}));
    EXPECT_FALSE(state().isScanning());
    EXPECT_EQ(state().errorMessage(), std::nullopt);
    EXPECT_EQ(state().tracks(), queueBefore);
    EXPECT_EQ(state().libraryInterchange().libraryImportAppliedTrackCount(), 2);

    QStringList recorded;
    for (const LibraryTrackRecord& record : library().tracks())
        recorded.append(record.path);
    // Sorted so that the comparison does not depend on the order in which the library returns its
    // records.
    recorded.sort();
    EXPECT_EQ(recorded, (QStringList{alpha, beta}));
    ASSERT_TRUE(library().record(alpha));
    EXPECT_EQ(library().record(alpha)->playCount, 3);
    // The file inside the folder is usable audio, but the list names only the folder, so it gets
    // no record.
    EXPECT_FALSE(library().record(inFolder));
    const std::optional<SavedPlaylist> mix = playlistNamed(QStringLiteral("Mix"));
    ASSERT_TRUE(mix);
    // The list gives tracks 2, 1 and 6. The sixth is the missing file and falls out, while the
    // other two keep the playlist's order, not that of the tracks.
    EXPECT_EQ(mix->trackIDs, (QList<QString>{beta, alpha}));
}

TEST_F(LibraryInterchangeTest, ImportOutcomesAreReportedAsTheirSentences)
{
    const QString noTracks = writePlist(QStringLiteral("empty.xml"), {}, {{QStringLiteral("Empty"), {}}});
    // Its only location points at no file, so no track can be added. The playlist is there to show
    // that it is saved in spite of that.
    const QString onlyMissing = writePlist(QStringLiteral("missing.xml"),
        {QJsonObject{{QStringLiteral("Location"), location(at(QStringLiteral("gone.flac")))}}},
        {{QStringLiteral("Kept"), {1}}});
    // Ends in the middle of a key, so the file can be opened but not parsed. The absent file in
    // the cases below fails one step earlier, and both are reported with the same lead.
    const QString malformed = file(QStringLiteral("broken.xml"), "<?xml version=\"1.0\"?>\n<plist><dict><key>Tracks");

    struct Case {
        QString path;
        QString expected;
    };
    const QList<Case> cases{
        {at(QStringLiteral("absent.xml")), QStringLiteral("Could not read the selected Music/iTunes XML library: ")},
        {malformed, QStringLiteral("Could not read the selected Music/iTunes XML library: ")},
        {noTracks, QStringLiteral("The selected Music/iTunes XML library contains no usable local file locations.")},
        {onlyMissing, QStringLiteral("No compatible local audio file was found in the selected Music/iTunes library.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        state().setErrorMessage(std::nullopt);
        state().startMusicLibraryXMLRead(c.path);
        settle();
        ASSERT_TRUE(state().errorMessage());
        // Only the beginning is compared, because after a read failure the rest of the message
        // depends on the cause.
        EXPECT_TRUE(state().errorMessage()->startsWith(c.expected)) << state().errorMessage()->toStdString();
        EXPECT_GT(state().errorMessage()->size(), c.expected.size() - 1);
        EXPECT_FALSE(state().isScanning());
        EXPECT_EQ(state().scanStatus(), QString());
    }
    // A read failure says what went wrong after the lead.
    state().startMusicLibraryXMLRead(malformed);
    settle();
    EXPECT_NE(*state().errorMessage(), QStringLiteral("Could not read the selected Music/iTunes XML library: "));
    // Nothing could be added, yet the list's playlists are in the library.
    EXPECT_TRUE(playlistNamed(QStringLiteral("Kept")));

    state().setErrorMessage(std::nullopt);
    // Neither URL is a local file: one is http, the other has no scheme. The import is refused
    // inside the call, which returns false and raises no scanning flag, so there is nothing to
    // wait for.
    EXPECT_FALSE(state().libraryInterchange().importMusicLibraryXML(
        {QUrl(QStringLiteral("http://example.com/a.mp3")), QUrl(QStringLiteral("relative/a.mp3"))}, {}, {}));
    EXPECT_EQ(state().errorMessage(), QStringLiteral("The selected library contains no valid local file locations."));
    EXPECT_FALSE(state().isScanning());
}

TEST_F(LibraryInterchangeTest, AnImportWaitsForNoOtherOperationAndOpensWaitingForItStartAfterIt)
{
    const QString one = audio(QStringLiteral("one.wav"), QStringLiteral("One"));
    const QString later = audio(QStringLiteral("later.wav"), QStringLiteral("Later"));
    const QString xml = writePlist(QStringLiteral("one.xml"),
        {QJsonObject{{QStringLiteral("Location"), location(one)}}}, {});

    QStringList statuses = statusesDuring([&] {
        state().startMusicLibraryXMLRead(xml);
        // The read set the scanning flag: a second import is refused.
        EXPECT_FALSE(state().libraryInterchange().importMusicLibraryXML({QUrl::fromLocalFile(one)}, {}, {}));
        EXPECT_EQ(state().errorMessage(), LibraryInterchange::kLibraryImportWaitMessage);
        // Removes the refusal just checked, so that the check after the work sees only errors of
        // the import and the open themselves.
        state().setErrorMessage(std::nullopt);
        // Waits behind the scanning flag and starts after the import. The opened file goes into
        // the queue, the imported one into the library alone.
        state().openURLs({QUrl::fromLocalFile(later)}, false, false);
        settle();
    });
    // One track takes the singular; two gave "tracks" in the test above.
    EXPECT_TRUE(statuses.contains(QStringLiteral("Imported 1 library track\u2026")));
    EXPECT_EQ(state().errorMessage(), std::nullopt);
    ASSERT_EQ(state().tracks().size(), 1);
    EXPECT_EQ(state().tracks().first().id, later);
    EXPECT_TRUE(library().record(one));
}

TEST_F(LibraryInterchangeTest, ClearingTheQueueStopsAnImportSilently)
{
    QList<QUrl> locations;
    // With this many files the import reports progress before it is through, which leaves a point
    // at which it can be stopped halfway.
    for (int i = 0; i < 3200; ++i)
        locations.append(QUrl::fromLocalFile(file(QStringLiteral("many/t%1.flac").arg(i))));
    const MusicXMLPlaylistImport playlist{QStringLiteral("P1"), std::nullopt, QStringLiteral("Never"), false, {}};

    bool cleared = false;
    const auto connection = QObject::connect(&state(), &AppState::scanStatusChanged, [&] {
        // "Imported " begins the progress text, which follows the first tracks added; the opening
        // "Importing Music library…" does not match. The clear therefore comes after some work was
        // done and before the end.
        if (!cleared && state().scanStatus().startsWith(QStringLiteral("Imported "))) {
            // Set before the call, because clearing may change the status and enter this handler
            // again from inside.
            cleared = true;
            state().clearPlaylist();
        }
    });
    ASSERT_TRUE(state().libraryInterchange().importMusicLibraryXML(locations, {}, {playlist}));
    settle();
    // The condition is never true, so this just lets 200 ms pass, in which a late step of the
    // stopped import would have its chance to show.
    waitUntil([] { return false; }, std::chrono::milliseconds(200));
    QObject::disconnect(connection);

    EXPECT_TRUE(cleared);
    EXPECT_FALSE(state().isScanning());
    EXPECT_EQ(state().scanStatus(), QString());
    EXPECT_EQ(state().errorMessage(), std::nullopt);
    // How many tracks got in before the stop depends on how the work is divided, so only the upper
    // bound is checked. The playlist must not be saved by an import that was stopped.
    EXPECT_LT(library().tracks().size(), locations.size());
    EXPECT_FALSE(playlistNamed(QStringLiteral("Never")));
}

TEST_F(LibraryInterchangeTest, AnImportCutAtTheLocationLimitSaysHowManyWereLeftOut)
{
    const QString first = file(QStringLiteral("first.flac"));
    const QString beyond = file(QStringLiteral("beyond.flac"));
    QList<QUrl> locations{QUrl::fromLocalFile(first)};
    // Counts from 1 because `first` holds the first place, so the list now has exactly
    // kMaxLibraryImportLocations entries. The absent files only take up places.
    for (qsizetype i = 1; i < LibraryInterchange::kMaxLibraryImportLocations; ++i)
        locations.append(QUrl::fromLocalFile(at(QStringLiteral("absent/%1.flac").arg(i))));
    locations.append(QUrl::fromLocalFile(beyond));
    // The same file a second time: the message counts locations past the limit, not distinct
    // files, and so says 2.
    locations.append(QUrl::fromLocalFile(beyond));

    ASSERT_TRUE(state().libraryInterchange().importMusicLibraryXML(locations, {}, {}));
    settle();

    EXPECT_TRUE(library().record(first));
    // This file exists, so it is the limit that keeps it out and not a failed lookup.
    EXPECT_FALSE(library().record(beyond));
    EXPECT_EQ(state().errorMessage(),
        QStringLiteral("Only the first 100000 file locations of the selected Music/iTunes library were imported; "
                       "2 were left out."));
}

// ---- Exports ----

TEST_F(LibraryInterchangeTest, QueueExportsReplaceTheDestinationOnlyWithCompleteFilesAndReportFailures)
{
    const QString folder = makeScratchFolder(QStringLiteral("export"));
    const QString destination = folder + QStringLiteral("/Vesk Playlist.m3u8");
    file(QStringLiteral("unused.flac"));

    // An empty queue writes nothing and says nothing.
    state().exportPlaylist(destination);
    EXPECT_FALSE(state().operations().exportPlaylist.isRunning());
    EXPECT_FALSE(QFile::exists(destination));

    // An older document at the destination, which the exports have to replace as a whole.
    QFile old(destination);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old content\n");
    old.close();

    state().replaceQueue(stateTestQueue({"a"}), std::nullopt);
    state().exportPlaylist(destination);
    // The first export is not waited for. The queue changes and a second export goes to the same
    // destination, so the file must end up with b and c, the queue at the time of the later call.
    state().replaceQueue(stateTestQueue({"b", "c"}), std::nullopt);
    state().exportPlaylist(destination);
    ASSERT_TRUE(waitUntil([&] { return !state().operations().exportPlaylist.isRunning(); }));
    // Lets another 100 ms pass, so that a first export finishing late would overwrite the file or
    // leave something beside it before the checks.
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    // In M3U, a length of -1 says that the duration is not known.
    EXPECT_EQ(contents(destination),
        QByteArray("#EXTM3U\n#EXTINF:-1,/m/b.flac\n/m/b.flac\n#EXTINF:-1,/m/c.flac\n/m/c.flac\n"));
    // The destination is the only entry, so neither export left a temporary file behind.
    EXPECT_EQ(directoryEntries(folder), QStringList{QStringLiteral("Vesk Playlist.m3u8")});
    EXPECT_EQ(state().errorMessage(), std::nullopt);

    // The parent folder does not exist and is not created for the export, so the write fails. The
    // message has to be longer than its lead, that is, to give a cause.
    state().exportPlaylist(folder + QStringLiteral("/missing folder/list.m3u8"));
    ASSERT_TRUE(waitUntil([&] { return !state().operations().exportPlaylist.isRunning(); }));
    ASSERT_TRUE(state().errorMessage());
    EXPECT_TRUE(state().errorMessage()->startsWith(QStringLiteral("Could not export playlist: ")));
    EXPECT_GT(state().errorMessage()->size(), QStringLiteral("Could not export playlist: ").size());
}

TEST_F(LibraryInterchangeTest, LibraryExportsWriteTheirDocumentsAndReportFailuresWithTheirLead)
{
    const QString folder = makeScratchFolder(QStringLiteral("library-export"));
    const QString song = file(QStringLiteral("song.flac"));
    // Puts one record straight into the library, so that both documents have a track to show.
    library().noteTracks({libraryTrackSource(stateTestTrack(song))}, {});

    // The operation is a pointer to a member function of the store, which lets one loop run both
    // exports. The marker is a text by which the kind of document can be told.
    struct Case {
        QString failureText;
        LibraryInterchange::LibraryExportOperation operation;
        QString name;
        QByteArray marker;
    };
    const QList<Case> cases{
        {LibraryInterchange::kMusicXMLExportFailure, &MusicLibraryStore::exportMusicXML, QStringLiteral("Vesk Music Library.xml"),
            "<!DOCTYPE plist"},
        {LibraryInterchange::kLibraryBackupExportFailure, &MusicLibraryStore::exportJSON, QStringLiteral("Vesk Library.json"),
            "\"tracks\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        state().setErrorMessage(std::nullopt);
        const QString destination = folder + QLatin1Char('/') + c.name;
        // The second export supersedes the first and waits for it.
        state().exportLibrary(destination, c.failureText, c.operation);
        state().exportLibrary(destination, c.failureText, c.operation);
        ASSERT_TRUE(waitUntil([&] { return !state().operations().libraryExport.isRunning(); }));
        EXPECT_EQ(state().errorMessage(), std::nullopt);
        const QByteArray written = contents(destination);
        EXPECT_TRUE(written.contains(c.marker));
        // The two documents need not write the path alike, so either form counts: the encoded file
        // URL or the plain path.
        EXPECT_TRUE(written.contains(QUrl::fromLocalFile(song).toEncoded()) || written.contains(song.toUtf8()));

        // There was no error up to here, so the message checked next belongs to this export into a
        // folder that does not exist.
        state().exportLibrary(folder + QStringLiteral("/absent/") + c.name, c.failureText, c.operation);
        ASSERT_TRUE(waitUntil([&] { return !state().operations().libraryExport.isRunning(); }));
        ASSERT_TRUE(state().errorMessage());
        EXPECT_TRUE(state().errorMessage()->startsWith(c.failureText + QStringLiteral(": ")))
            << state().errorMessage()->toStdString();
    }
}

// Exports are the user's documents: they get the mode any new file of theirs
// gets, not the private one of the program's state.
TEST_F(LibraryInterchangeTest, ExportedDocumentsGetTheModeTheUmaskGives)
{
    const QString folder = makeScratchFolder(QStringLiteral("export-mode"));
    const QString song = file(QStringLiteral("song.flac"));
    library().noteTracks({libraryTrackSource(stateTestTrack(song))}, {});
    state().replaceQueue({stateTestTrack(song)}, std::nullopt);

    // The umask applies to the whole process. Each export is waited for before the old value is
    // put back, since a file created after that would get a different mode.
    const mode_t previous = ::umask(027);
    const QString playlist = folder + QStringLiteral("/list.m3u8");
    state().exportPlaylist(playlist);
    ASSERT_TRUE(waitUntil([&] { return !state().operations().exportPlaylist.isRunning(); }));
    const QString xml = folder + QStringLiteral("/Library.xml");
    state().exportLibrary(xml, LibraryInterchange::kMusicXMLExportFailure, &MusicLibraryStore::exportMusicXML);
    ASSERT_TRUE(waitUntil([&] { return !state().operations().libraryExport.isRunning(); }));
    const QString backup = folder + QStringLiteral("/Library.json");
    state().exportLibrary(backup, LibraryInterchange::kLibraryBackupExportFailure, &MusicLibraryStore::exportJSON);
    ASSERT_TRUE(waitUntil([&] { return !state().operations().libraryExport.isRunning(); }));
    ::umask(previous);

    EXPECT_EQ(state().errorMessage(), std::nullopt);
    for (const QString& path : {playlist, xml, backup}) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        // A new file starts from 0666, and a umask of 027 takes away writing for the group and all
        // access for others, which leaves 0640. The mask 07777 cuts off the file type bits that
        // st_mode also holds.
        EXPECT_EQ(info.st_mode & 07777, 0640u) << path.toStdString();
    }
}
