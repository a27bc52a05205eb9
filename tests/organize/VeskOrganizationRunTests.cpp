/*
 * Runs the library organizer on generated files in scratch folders and checks what it leaves on
 * disk after copies, moves, undos, injected faults, stops and simulated kills. A test typically
 * makes a library of records, takes digests of the sources, runs the organizer, and then holds the
 * result list, the JSON manifest and the files in the tree against each other. Digests have to be
 * taken before the run, because a move takes the sources away. The manifest is what an undo works
 * from, while the pointer folder is where recovery starts. Faults are armed through static calls
 * and stay armed until they strike or are reset, so tests clear them before the next step.
 */
#include "support/library/OrganizationTestLibrary.h"
#include "support/TestFiles.h"

#include "organize/VeskLibraryOrganizer.h"
#include "organize/VeskLibraryOrganizerError.h"
#include "organize/VeskOrganizationJournal.h"
#include "organize/VeskOrganizationTemplate.h"
#include "organize/VeskTargetProbe.h"
#include "playlistformats/VeskCueSheetParser.h"

#include "core/TrackTitleText.h"
#include "core/VeskFileSystemFaults.h"
#include "core/VeskUuid.h"
#include "support/FfmpegTool.h"
#include "support/QtTestPrinters.h"
#include "support/TestSupport.h"
#include "support/ToolProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cerrno>
#include <stop_token>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// The paths spelled out in the tests are what this default renders: an artist folder, an album
// folder, then a two-digit track number and the title, as in "Yan/Home/02 - Plain.flac". A change
// to the default changes those expectations.
const QString kPattern = QString::fromLatin1(kDefaultOrganizationPattern);

// Text that is not a JSON object, or one without an "operations" array, comes back as an empty
// array instead of an error. Tests that index into the result therefore assert its size first.
QJsonArray manifestOperations(const QString& manifestPath)
{
    return QJsonDocument::fromJson(readWholeFile(manifestPath)).object().value("operations").toArray();
}

// Gives each test a library, a root and a pointer folder under one scratch folder. Tests that loop
// over cases call SetUp() again at the top of each pass to move on to new paths, and so rely on
// makeScratchFolder() handing out a fresh folder every time.
class OrganizationRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_scratch = makeScratchFolder(QStringLiteral("organize"));
        // The root is only named here, not made: a run has to create it itself, and the empty list
        // test checks that. Tests that call preview() first, or that put something in the root,
        // make it on their own.
        m_root = m_scratch + "/root";
        m_pointers = m_scratch + "/pointers";
        QDir().mkpath(m_pointers);
        m_options.pointerFolder = m_pointers;
    }
    // A fault that never struck would otherwise still be armed when the next test in this process
    // starts.
    void TearDown() override { VeskFileSystemFaults::reset(); }

    // The sources lie beside the root, not in it, so a census over both folders sees a source and
    // its organized copy as two files.
    OrganizationTestLibrary library(int count, unsigned seed = 1)
    {
        return OrganizationTestLibrary::make(m_scratch + "/library", count, 1024, 8192, seed);
    }

    // Each call uses a new organizer without a relinker and with a stop token that can never fire.
    // Tests that need either, or a root spelled differently, call the organizer directly. The
    // options are read at the call, so a beforeCommit hook has to be set before it.
    VeskOrganizationRunResult organize(const QList<LibraryTrackRecord>& records, bool move,
        bool replaceExisting = false, const QString& pattern = kPattern)
    {
        return VeskLibraryOrganizer().organize(records, m_root, pattern, move, replaceExisting, {}, m_options);
    }

    // Every source's bytes exist exactly once across library and root (a
    // move) or at least at the source (a copy); nothing hidden is left; no
    // run is left unfinished.
    void expectSettled(const OrganizationTestLibrary& lib, const QHash<QByteArray, QByteArray>& digests, bool move)
    {
        // The manifests in the root are left out by the start of their name. A lost file would
        // count 0 here and one left at both ends of a move 2, so the comparison with 1 catches
        // both. It also needs sources whose bytes differ, since two equal files would share one
        // count.
        const QHash<QByteArray, int> census = digestCensus({lib.folder, m_root}, QStringLiteral("Vesk-Organization"));
        for (auto it = digests.begin(); it != digests.end(); ++it) {
            if (move)
                EXPECT_EQ(census.value(it.value()), 1) << it.key().toStdString();
            else
                EXPECT_TRUE(QFile::exists(QString::fromUtf8(it.key()))) << it.key().toStdString();
        }
        EXPECT_EQ(hiddenWorkFiles(m_root), QStringList());
        // An empty pointer folder means that a later recovery finds no run to take up.
        EXPECT_EQ(QDir(m_pointers).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // Reads each file at its record's path, so it has to be called while the sources are still
    // there. The keys are the paths in UTF-8; expectSettled() turns them back into strings to look
    // for the sources.
    static QHash<QByteArray, QByteArray> digestsOf(const OrganizationTestLibrary& lib)
    {
        QHash<QByteArray, QByteArray> digests;
        for (const LibraryTrackRecord& record : lib.records)
            digests.insert(record.path.toUtf8(), fileDigest(record.path));
        return digests;
    }

    QString m_scratch;
    QString m_root;
    // Holds the pointers that lead recoverUnfinishedRuns() from a run's ID to its journal.
    QString m_pointers;
    // SetUp() sets the pointer folder but leaves the rest as it was, so a beforeCommit hook
    // outlives a pass of a loop. A hook that captures locals of that pass has to be cleared before
    // they go out of scope.
    VeskOrganizationOptions m_options;
};

} // namespace

// Checks one run from three sides, the result, the manifest and the disk, with twenty files in
// each mode. All three must keep the order of the records, because entry i is compared with record
// i.
TEST_F(OrganizationRunTest, copiesAndMovesIntoTheTemplateTreeWithAManifest)
{
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        SetUp();
        const OrganizationTestLibrary lib = library(20);
        const QHash<QByteArray, QByteArray> digests = digestsOf(lib);
        const VeskOrganizationRunResult result = organize(lib.records, move);
        ASSERT_TRUE(result.ok()) << result.error->message.toStdString();
        EXPECT_EQ(result.files.size(), 20);
        const QJsonArray operations = manifestOperations(result.manifestPath);
        // The loop below reads entry i of both the manifest and the records, so a wrong size has
        // to end the test here.
        ASSERT_EQ(operations.size(), 20);
        for (qsizetype i = 0; i < operations.size(); ++i) {
            const QJsonObject operation = operations.at(i).toObject();
            const LibraryTrackRecord& record = lib.records.at(i);
            // The expected path follows from the index alone. For i = 15 it is Artist 1 (15 % 7),
            // Album 2 (15 % 13) and "15 - Title 15.mp3"; for i = 3 the number is padded to "03"
            // while the title stays "Title 3".
            const QString expected = m_root + QStringLiteral("/Artist %1/Album %2/%3 - Title %4.mp3")
                                                   .arg(i % 7).arg(i % 13).arg(i, 2, 10, QLatin1Char('0')).arg(i);
            EXPECT_EQ(operation.value("source").toString(), record.path);
            EXPECT_EQ(operation.value("destination").toString(), expected);
            EXPECT_EQ(operation.value("moved").toBool(), move);
            // The digest in the manifest is held against one taken from the source before the run,
            // and the next check does the same for the installed file, so the manifest cannot
            // merely repeat what was read back from the destination.
            EXPECT_EQ(operation.value("installedSHA256").toString().toUtf8(), digests.value(record.path.toUtf8()));
            EXPECT_EQ(fileDigest(expected), digests.value(record.path.toUtf8()));
            EXPECT_EQ(QFile::exists(record.path), !move);
            EXPECT_EQ(result.files.at(i), (VeskOrganizedFile{record.path, expected, move}));
        }
        expectSettled(lib, digests, move);
    }
}

// The manifest names the folders the run made; its undo removes those that
// are empty again, and never one that was there before or holds anything.
TEST_F(OrganizationRunTest, anUndoRemovesTheFoldersTheRunMadeOnceTheyAreEmpty)
{
    const OrganizationTestLibrary lib = library(20);
    // This folder is empty once the undo has moved "Title 0" back, yet it must stay. It shows that
    // the undo goes by the manifest's list and not by emptiness alone.
    ASSERT_TRUE(QDir().mkpath(m_root + "/Artist 0"));
    // Replaced, so the run makes a folder of backups as well.
    const QString taken = m_root + "/Artist 2/Album 2/02 - Title 2.mp3";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(taken).path()));
    ASSERT_TRUE(writeWholeFile(taken, "was here first"));
    const VeskOrganizationRunResult result = organize(lib.records, true, true);
    ASSERT_TRUE(result.ok()) << result.error->message.toStdString();
    const QJsonArray made
        = QJsonDocument::fromJson(readWholeFile(result.manifestPath)).object().value("createdFolders").toArray();
    QStringList madeFolders;
    for (const QJsonValue& folder : made)
        madeFolders.append(folder.toString());
    // "Artist 2" and its "Album 2" were made together with the file to be replaced, so they count
    // as there before, just like "Artist 0".
    for (const QString& before : {m_root + "/Artist 0", m_root + "/Artist 2", m_root + "/Artist 2/Album 2"})
        EXPECT_FALSE(madeFolders.contains(before)) << before.toStdString();
    EXPECT_TRUE(madeFolders.contains(m_root + "/.Vesk Organization Backups"));
    // The user keeps a file in one of the new folders.
    ASSERT_TRUE(writeWholeFile(m_root + "/Artist 1/Album 1/notes.txt", "mine"));

    VeskResult<VeskOrganizationUndoReport> undone = VeskLibraryOrganizer().undo(result.manifestPath);
    ASSERT_TRUE(undone.ok()) << undone.error().message.toStdString();
    // An undo takes back the replacement too: the file that stood at the destination before the
    // run is there again, with its own bytes.
    EXPECT_EQ(readWholeFile(taken), "was here first");
    QStringList left;
    // Hidden folders are listed as well, so a folder of backups left behind by the undo would show
    // up in the comparison.
    QDirIterator folders(m_root, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (folders.hasNext())
        left.append(QDir(m_root).relativeFilePath(folders.next()));
    left.sort();
    // Two reasons to stay meet here: "Artist 1" and its "Album 1" hold the user's notes, and the
    // other three were there before the run. Folders such as "Artist 2/Album 9", made for title 9,
    // are gone although their parent stays.
    EXPECT_EQ(left, QStringList({"Artist 0", "Artist 1", "Artist 1/Album 1", "Artist 2", "Artist 2/Album 2"}));
    // The two made folders that remain are "Artist 1" and "Artist 1/Album 1". The other three in
    // the list above were not in the manifest, so they are not subtracted.
    EXPECT_EQ(undone->removedFolderCount, made.size() - 2);
}

// Records noted from files hold no track numbers: "{track:02}" takes the
// number the file carries, the digits its name starts with before a
// separator, else its tag's; only a file with neither gets "00". The
// preview plans the names the run gives.
TEST_F(OrganizationRunTest, recordsWithoutNumbersTakeTheNumbersTheirFilesCarry)
{
    // The rows set the sources of a number against each other. "2 Thaw" gives 02 although its tag
    // says 1, "04 Noon" gives 09 because the record's own number beats both name and tag, and the
    // tag "A" is no number, so "Dusk" gets 00. They also pin the title: a zero-padded prefix as in
    // "01 Frost" is dropped from it, while "2 Thaw" and "12 Angry Men" keep theirs.
    struct Case {
        const char* fileName;
        const char* tagTrack; // nullptr: no tag
        std::optional<qint64> ownNumber;
        const char* expected;
    } cases[] = {
        {"01 Frost.flac", nullptr, {}, "01 - Frost.flac"},
        {"2 Thaw.flac", "1/12", {}, "02 - 2 Thaw.flac"},
        {"2 Sleet.flac", nullptr, {}, "02 - 2 Sleet.flac"},
        {"Dawn.flac", "7", {}, "07 - Dawn.flac"},
        {"03 Bloom.flac", "5/12", {}, "03 - Bloom.flac"},
        {"12 Angry Men.flac", nullptr, {}, "12 - 12 Angry Men.flac"},
        {"04 Noon.flac", "6", 9, "09 - Noon.flac"},
        {"Dusk.flac", "A", {}, "00 - Dusk.flac"},
    };
    const QString folder = m_scratch + "/Seasons";
    QDir().mkpath(folder);
    // One real FLAC file is made and copied for every case, because metaflac can only tag a valid
    // file. It lies outside the album folder.
    const QString untagged = m_scratch + "/untagged.flac";
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=0.2:sample_rate=44100", "-c:a", "flac",
        untagged}));
    QList<LibraryTrackRecord> records;
    QStringList expected;
    for (const Case& c : cases) {
        const QString path = folder + "/" + QString::fromUtf8(c.fileName);
        ASSERT_TRUE(QFile::copy(untagged, path));
        if (c.tagTrack) {
            ASSERT_EQ(runTool("metaflac", {QString::fromLatin1("--set-tag=TRACKNUMBER=") + c.tagTrack, path}), 0)
                << c.fileName;
        }
        LibraryTrackRecord record;
        record.id = path;
        record.path = path;
        record.artist = "Yan";
        record.album = "Seasons";
        // The title is taken from the file's name, never from a tag, so the expected names depend
        // on the name rules alone.
        record.title = TrackTitleText::displayTitleOfPath(path);
        record.trackNumber = c.ownNumber;
        records.append(record);
        expected.append("Yan/Seasons/" + QString::fromUtf8(c.expected));
    }

    // No run has made the root yet when the preview looks at it.
    QDir().mkpath(m_root);
    const VeskResult<VeskOrganizationPreview> plan = VeskLibraryOrganizer().preview(records, m_root, kPattern, false, false);
    ASSERT_TRUE(plan.ok()) << plan.error().message.toStdString();
    // The sample holds all eight destinations here, relative to the root and in the order of the
    // records, which lets one list check both the preview and the run.
    EXPECT_EQ(plan->sampleDestinations, expected);

    const VeskOrganizationRunResult result = organize(records, false);
    ASSERT_TRUE(result.ok()) << result.error->message.toStdString();
    QStringList organized;
    for (const VeskOrganizedFile& file : result.files)
        organized.append(QDir(m_root).relativeFilePath(file.destination));
    EXPECT_EQ(organized, expected);
}

// A CUE image and its sheet go together: the image keeps the name the sheet
// gives it, so the sheet still names it; the plan counts the two files, not
// the image's records; an undo brings both back.
TEST_F(OrganizationRunTest, aCueImageTakesItsSheetAlong)
{
    const QString folder = m_scratch + "/rip";
    QDir().mkpath(folder);
    const QString image = folder + "/Live at Home.flac";
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=0.3:sample_rate=44100", "-c:a", "flac", image}));
    const QString sheet = folder + "/Live at Home.cue";
    // Both tracks lie in one FILE. CUE times count 75 frames to the second, so the index 00:00:10
    // is about 0.13 seconds in and falls inside the 0.3 second image.
    ASSERT_TRUE(writeWholeFile(sheet, "PERFORMER \"Yan\"\nFILE \"Live at Home.flac\" WAVE\n"
                          "  TRACK 01 AUDIO\n    TITLE \"Opening\"\n    INDEX 01 00:00:00\n"
                          "  TRACK 02 AUDIO\n    TITLE \"Closing\"\n    INDEX 01 00:00:10\n"));
    // A sheet naming another file stays.
    ASSERT_TRUE(writeWholeFile(folder + "/Other.cue", "FILE \"Other.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"));
    QList<LibraryTrackRecord> records;
    for (const auto& [number, title] : {std::pair{1, "Opening"}, std::pair{2, "Closing"}}) {
        LibraryTrackRecord record;
        // The ids differ, "#cue=1:0.000" and "#cue=2:10.000", but the path is the same: two
        // records stand for one file, which must be moved once.
        record.id = image + QString("#cue=%1:%2.000").arg(number).arg((number - 1) * 10);
        record.path = image;
        record.title = QString::fromLatin1(title);
        record.artist = "Yan";
        record.album = "Home";
        records.append(record);
    }

    QDir().mkpath(m_root);
    const VeskResult<VeskOrganizationPreview> plan = VeskLibraryOrganizer().preview(records, m_root, kPattern, true, false);
    ASSERT_TRUE(plan.ok());
    // Two records make two planned files by coincidence of numbers: the image counts once, its
    // second record goes to sharedFileCount, and the sheet is the other file.
    EXPECT_EQ(plan->plannedCount, 2);
    EXPECT_EQ(plan->sharedFileCount, 1);
    EXPECT_EQ(plan->cueSheetCount, 1);
    // The image keeps "Live at Home.flac" instead of a name made from a track's title, since a new
    // name would break the FILE line in the sheet. The sheet comes right after its image.
    EXPECT_EQ(plan->sampleDestinations, QStringList({"Yan/Home/Live at Home.flac", "Yan/Home/Live at Home.cue"}));

    const VeskOrganizationRunResult result = organize(records, true);
    ASSERT_TRUE(result.ok()) << result.error->message.toStdString();
    EXPECT_EQ(result.sharedFileCount, 1);
    QStringList moved;
    for (const VeskOrganizedFile& file : result.files)
        moved.append(QDir(m_root).relativeFilePath(file.destination));
    EXPECT_EQ(moved, QStringList({"Yan/Home/Live at Home.flac", "Yan/Home/Live at Home.cue"}));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"Other.cue"});
    const QString movedSheet = m_root + "/Yan/Home/Live at Home.cue";
    const VeskResult<VeskCueSheet> parsed = VeskCueSheetParser::parse(QUrl::fromLocalFile(movedSheet));
    ASSERT_TRUE(parsed.ok());
    ASSERT_EQ(parsed->tracks.size(), 2);
    // The parser finds the image beside the moved sheet, so the FILE line still leads to a file
    // without the sheet having been rewritten for the new folder.
    EXPECT_EQ(parsed->tracks.front().fileURL.toLocalFile(), m_root + "/Yan/Home/Live at Home.flac");

    ASSERT_TRUE(VeskLibraryOrganizer().undo(result.manifestPath).ok());
    EXPECT_TRUE(QFile::exists(image));
    EXPECT_TRUE(QFile::exists(sheet));
}

// The same holds for a sheet beside a file the library holds as one plain
// track: the file keeps the name the sheet gives it and the sheet goes with
// it, in a copy as in a move; a file no sheet names takes the template's
// name, a sheet naming another file stays, and an undo brings both back.
TEST_F(OrganizationRunTest, aSheetBesideAPlainTrackTravelsWithIt)
{
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        SetUp();
        const QString folder = m_scratch + "/rip";
        QDir().mkpath(folder);
        const QString named = folder + "/another.flac";
        const QString plain = folder + "/plain.flac";
        for (const QString& file : {named, plain})
            ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=0.2:sample_rate=44100", "-c:a", "flac", file}));
        // The sheet's own name differs from that of the audio file it names, so the two can only
        // be matched through the FILE line, not through a shared base name.
        const QString sheet = folder + "/other.cue";
        const QByteArray sheetText = "FILE \"another.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
        ASSERT_TRUE(writeWholeFile(sheet, sheetText));
        const QString unrelated = folder + "/unrelated.cue";
        ASSERT_TRUE(writeWholeFile(unrelated, "FILE \"elsewhere.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"));
        QList<LibraryTrackRecord> records;
        // The first track has no number and keeps its name because of the sheet. The second has
        // number 2 and no sheet, so the template turns "plain.flac" into "02 - Plain.flac".
        for (const auto& [path, title, number] :
            {std::tuple{named, "Another", std::optional<qint64>()}, std::tuple{plain, "Plain", std::optional<qint64>(2)}}) {
            LibraryTrackRecord record;
            record.id = path;
            record.path = path;
            record.title = QString::fromLatin1(title);
            record.artist = "Yan";
            record.album = "Home";
            record.trackNumber = number;
            records.append(record);
        }
        const QStringList expected{"Yan/Home/another.flac", "Yan/Home/other.cue", "Yan/Home/02 - Plain.flac"};
        // Taken before the run, because a move leaves nothing at this path to compare with later.
        const QByteArray namedDigest = fileDigest(named);

        QDir().mkpath(m_root);
        const VeskResult<VeskOrganizationPreview> plan =
            VeskLibraryOrganizer().preview(records, m_root, kPattern, move, false);
        ASSERT_TRUE(plan.ok());
        // Two tracks and one sheet; the unrelated sheet is not planned at all.
        EXPECT_EQ(plan->plannedCount, 3);
        EXPECT_EQ(plan->cueSheetCount, 1);
        EXPECT_EQ(plan->sampleDestinations, expected);

        const VeskOrganizationRunResult result = organize(records, move);
        ASSERT_TRUE(result.ok()) << result.error->message.toStdString();
        QStringList organized;
        for (const VeskOrganizedFile& file : result.files)
            organized.append(QDir(m_root).relativeFilePath(file.destination));
        EXPECT_EQ(organized, expected);
        // QDir sorts by name, so the lists can be compared whole. The unrelated sheet stays in
        // both modes, the other three only in a copy.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files),
            move ? QStringList{"unrelated.cue"} : QStringList({"another.flac", "other.cue", "plain.flac", "unrelated.cue"}));
        const VeskResult<VeskCueSheet> parsed =
            VeskCueSheetParser::parse(QUrl::fromLocalFile(m_root + "/Yan/Home/other.cue"));
        ASSERT_TRUE(parsed.ok());
        ASSERT_EQ(parsed->tracks.size(), 1);
        EXPECT_EQ(parsed->tracks.front().fileURL.toLocalFile(), m_root + "/Yan/Home/another.flac");
        EXPECT_EQ(fileDigest(parsed->tracks.front().fileURL.toLocalFile()), namedDigest);

        ASSERT_TRUE(VeskLibraryOrganizer().undo(result.manifestPath).ok());
        // After the undo the folder looks the same in both modes: a move has been taken back, and
        // a copy had left the sources alone.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList({"another.flac", "other.cue", "plain.flac", "unrelated.cue"}));
        EXPECT_EQ(readWholeFile(sheet), sheetText);
        EXPECT_FALSE(QFile::exists(m_root + "/Yan/Home/other.cue"));
        EXPECT_FALSE(QFile::exists(m_root + "/Yan/Home/another.flac"));

        // Where another file holds its name, under any other name the sheet
        // would name that file: the file stays where it is, with its sheet.
        const QString occupied = m_root + "/Yan/Home/another.flac";
        // The undo may have removed this folder along with the files, as the run had made it, so
        // it is made again for the file in the way.
        QDir().mkpath(m_root + "/Yan/Home");
        ASSERT_TRUE(writeWholeFile(occupied, "a different recording"));
        const VeskResult<VeskOrganizationPreview> blocked =
            VeskLibraryOrganizer().preview(records, m_root, kPattern, move, false);
        ASSERT_TRUE(blocked.ok());
        EXPECT_EQ(blocked->plannedCount, 1);
        // The preview counts the blocked audio file alone, while the run's skippedCount below is 2
        // because it counts the sheet as well.
        EXPECT_EQ(blocked->unavailableOrUnsafeCount, 1);
        // A numbered name such as "another 2.flac" is the usual way out of a conflict, but the
        // sheet would go on naming "another.flac" and so lead to the wrong recording.
        EXPECT_EQ(blocked->renamedForConflictCount, 0);
        const VeskOrganizationRunResult kept = organize(records, move);
        ASSERT_TRUE(kept.ok()) << kept.error->message.toStdString();
        ASSERT_EQ(kept.files.size(), 1);
        EXPECT_EQ(kept.files.front().source, plain);
        EXPECT_EQ(kept.skippedCount, 2) << "the file and its sheet";
        EXPECT_EQ(readWholeFile(occupied), "a different recording");
        // The listing includes hidden files, so it also shows that nothing was prepared for the
        // blocked pair and then left there.
        EXPECT_EQ(QDir(m_root + "/Yan/Home").entryList(QDir::Files | QDir::Hidden), QStringList({"02 - Plain.flac", "another.flac"}));
        EXPECT_EQ(QDir(folder).entryList(QDir::Files),
            move ? QStringList({"another.flac", "other.cue", "unrelated.cue"})
                 : QStringList({"another.flac", "other.cue", "plain.flac", "unrelated.cue"}));
    }
}

// A run with nothing to do is a success that still leaves its manifest, so a caller can rely on
// manifestPath being filled. The root does not exist beforehand; the run has to make it.
TEST_F(OrganizationRunTest, emptyListWritesAnEmptyManifestAndCreatesTheRoot)
{
    const VeskOrganizationRunResult result = organize({}, true);
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(QFileInfo(m_root).isDir());
    EXPECT_TRUE(QFileInfo(result.manifestPath).fileName().startsWith("Vesk-Organization-Manifest-"));
    EXPECT_EQ(manifestOperations(result.manifestPath).size(), 0);
    EXPECT_EQ(hiddenWorkFiles(m_root), QStringList());
}

// Running twice must change nothing the second time, and the files must be told apart from
// conflicts, which would get numbered names.
TEST_F(OrganizationRunTest, aSecondRunTakesWhatIsAlreadyInPlace)
{
    // A copy run again finds every destination holding its source's bytes;
    // a move run over the moved records finds every source in place. Neither
    // makes a "2" copy.
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        SetUp();
        const OrganizationTestLibrary lib = library(6);
        const VeskOrganizationRunResult first = organize(lib.records, move);
        ASSERT_TRUE(first.ok());
        // After a move the old paths are gone, so the records are pointed at their new places, as
        // a library would be after relinking. For a copy the records stay as they are.
        QList<LibraryTrackRecord> again = lib.records;
        if (move)
            for (qsizetype i = 0; i < again.size(); ++i)
                again[i].path = first.files.at(i).destination;
        const VeskOrganizationRunResult second = organize(again, move);
        ASSERT_TRUE(second.ok());
        EXPECT_EQ(second.files.size(), 0);
        EXPECT_EQ(second.alreadyOrganizedCount, 6);
        EXPECT_EQ(manifestOperations(second.manifestPath).size(), 0);
        // A numbered second copy would have the same digest as the first, so the number of digests
        // would still be 6. Only the count for each digest, checked next, would give it away.
        EXPECT_EQ(digestCensus({m_root}, QStringLiteral("Vesk-Organization")).size(), 6);
        for (const auto& [digest, count] : digestCensus({m_root}, QStringLiteral("Vesk-Organization")).asKeyValueRange())
            EXPECT_EQ(count, 1);
    }
}

// Here the destinations already hold the right bytes but the sources are still there. A move has
// to count these as work done, three files and not three already organized, and remove the
// sources, so that each file's bytes exist once.
TEST_F(OrganizationRunTest, aMoveFinishesWhatAnEarlierCopyLeftInPlace)
{
    const OrganizationTestLibrary lib = library(3);
    const QHash<QByteArray, QByteArray> digests = digestsOf(lib);
    ASSERT_TRUE(organize(lib.records, false).ok());
    const VeskOrganizationRunResult moved = organize(lib.records, true);
    ASSERT_TRUE(moved.ok());
    EXPECT_EQ(moved.files.size(), 3);
    expectSettled(lib, digests, true);
}

// Covers two ways in which records and destinations do not match one to one: two files that want
// the same name, and two records that share one file.
TEST_F(OrganizationRunTest, conflictsGetNumberedNamesAndSharedFilesGoOnce)
{
    OrganizationTestLibrary lib = library(3);
    // Two files that render alike, and one file behind two records (two
    // segments of one CUE image).
    lib.records[1].title = lib.records[0].title;
    lib.records[1].artist = lib.records[0].artist;
    lib.records[1].album = lib.records[0].album;
    lib.records[1].trackNumber = lib.records[0].trackNumber;
    LibraryTrackRecord segment = lib.records[2];
    segment.id = segment.path + "#cue=2:61.0";
    segment.title = "Second segment";
    lib.records.append(segment);

    const VeskOrganizationRunResult result = organize(lib.records, true);
    ASSERT_TRUE(result.ok()) << result.error->message.toStdString();
    // Four records give three files; the fourth shares the path of the third and is counted as
    // shared.
    ASSERT_EQ(result.files.size(), 3);
    EXPECT_EQ(result.sharedFileCount, 1);
    EXPECT_EQ(QFileInfo(result.files.at(0).destination).fileName(), "00 - Title 0.mp3");
    // The earlier record keeps the plain name and the later one gets " 2" before the extension, so
    // the order of the records decides who is renamed.
    EXPECT_EQ(QFileInfo(result.files.at(1).destination).fileName(), "00 - Title 0 2.mp3");
    EXPECT_EQ(result.files.at(2).source, lib.records[2].path);
}

// Each record is a copy of a valid one with only its path changed, so whatever gets it skipped
// must come from the path or from what lies there. The link and the pipe end in ".mp3", so the
// extension alone would not give them away.
TEST_F(OrganizationRunTest, linksFifosAndOtherFilesAreSkippedUnopened)
{
    OrganizationTestLibrary lib = library(1);
    const QString folder = lib.folder;
    LibraryTrackRecord link = lib.records[0];
    link.path = folder + "/link.mp3";
    ASSERT_TRUE(QFile::link(lib.records[0].path, link.path));
    LibraryTrackRecord fifo = lib.records[0];
    fifo.path = folder + "/pipe.mp3";
    // Opening a pipe for reading normally blocks until something opens it for writing. No writer
    // ever comes here, so a run that opened it would hang instead of failing.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo.path).constData(), 0600), 0);
    LibraryTrackRecord document = lib.records[0];
    document.path = folder + "/notes.desktop";
    ASSERT_TRUE(writeWholeFile(document.path, "[Desktop Entry]\n"));
    LibraryTrackRecord missing = lib.records[0];
    missing.path = folder + "/gone.mp3";
    LibraryTrackRecord relative = lib.records[0];
    // A relative path depends on the working directory of the process, so it is skipped whatever
    // it might lead to.
    relative.path = "library/file0.mp3";

    const VeskOrganizationRunResult result = organize({link, fifo, document, missing, relative}, true);
    // Skipped files are counted but are no error: the run succeeds with an empty result.
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.skippedCount, 5);
    EXPECT_TRUE(result.files.isEmpty());
    EXPECT_TRUE(QFileInfo(fifo.path).exists());
    EXPECT_TRUE(QFileInfo(document.path).exists());
}

// Unlike the skipped files in the test before, these cases end the run with an error. The refused
// record is the first of two, and the second must not be installed either.
TEST_F(OrganizationRunTest, refusalsStopTheRunAndLeaveNothingBehind)
{
    struct Case {
        const char* name;
        std::function<void(OrganizationTestLibrary&, const QString& root)> arrange;
        // Looks at the kind of the error and not at its text; the message is printed only when the
        // check fails.
        std::function<bool(const VeskError&)> expected;
    } cases[] = {
        {"destination is a folder",
            [](OrganizationTestLibrary&, const QString& root) {
                // This is exactly where record 0 renders to, so the run meets a folder where its
                // file should go.
                QDir().mkpath(root + "/Artist 0/Album 0/00 - Title 0.mp3");
            },
            [](const VeskError& e) { return VeskLibraryOrganizerError::is(e, VeskLibraryOrganizerError::Kind::unsafeFile); }},
        {"empty source",
            [](OrganizationTestLibrary& lib, const QString&) { writeWholeFile(lib.records[0].path, {}); },
            [](const VeskError& e) { return e.isFile(VeskFileErrorCode::fileWriteUnknown); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        OrganizationTestLibrary lib = library(2);
        c.arrange(lib, m_root);
        // The first case has already made the root and the second has not; mkpath() succeeds
        // either way.
        QDir().mkpath(m_root);
        const VeskOrganizationRunResult result = organize(lib.records, true);
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(c.expected(*result.error)) << result.error->message.toStdString();
        EXPECT_TRUE(QFile::exists(lib.records[0].path));
        EXPECT_EQ(hiddenWorkFiles(m_root), QStringList());
        EXPECT_EQ(QDir(m_pointers).entryList(QDir::Files | QDir::Hidden), QStringList());
        EXPECT_EQ(manifestOperations(result.manifestPath).size(), 0);
    }
}

// Makes one file system call fail in the middle of a run, at a different step in each case, and
// checks that the run stops with an error, that its manifest matches the disk, and that simply
// running again completes the work.
TEST_F(OrganizationRunTest, injectedFaultsLeaveEveryFileExactlyOnce)
{
    using Call = VeskFileSystemFaults::Call;
    struct Case {
        const char* name;
        Call call;
        // Part of the path the failing call must concern. "/library/" picks out the sources,
        // "/Album " the organized tree, and ".vesk-organize-journal" the journal, so the same kind
        // of call can be struck at different steps.
        QString fragment;
        bool move;
        bool replaceExisting;
        // Armed before the run instead of once ten files are in (copies are
        // made ahead of the installation).
        bool armedAtStart = false;
    } cases[] = {
        {"rename of a copy", Call::renameNoReplace, "/Album ", false, false},
        {"rename of a moved source", Call::renameNoReplace, "/library/", true, false},
        {"fsync of a destination folder", Call::fsync, "/Album ", true, false},
        {"fsync of the journal", Call::fsync, ".vesk-organize-journal", true, false},
        {"write of a copy", Call::write, "/Album 7/", false, false, true},
        {"write of the journal", Call::write, ".vesk-organize-journal", true, false},
        {"link of a backup", Call::link, "/Album ", true, true},
        {"rename over a replaced file", Call::rename, "/library/", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const OrganizationTestLibrary lib = library(30);
        const QHash<QByteArray, QByteArray> digests = digestsOf(lib);
        // With replaceExisting an earlier copy of other bytes stands at each
        // destination.
        if (c.replaceExisting) {
            // Thirty old records render to the same names as the thirty new ones but have other
            // bytes, so every destination is taken by a file that must be backed up and replaced.
            // This run comes before the hook and the fault are set, so neither touches it.
            const OrganizationTestLibrary old = OrganizationTestLibrary::make(m_scratch + "/old", 30, 100, 200, 9);
            ASSERT_TRUE(organize(old.records, false).ok());
        }
        // Armed once ten files are in, so that it strikes in the middle.
        int commits = 0;
        // The fragment "/Album 7/" matches files 7 and 20 of the thirty (i % 13 = 7). Their copies
        // may be written before the tenth commit, and a fault armed then could come too late.
        if (c.armedAtStart)
            VeskFileSystemFaults::failNext(c.call, EIO, 1, c.fragment);
        else
            m_options.beforeCommit = [&](const QString&) {
                if (++commits == 10)
                    VeskFileSystemFaults::failNext(c.call, EIO, 1, c.fragment);
            };
        const VeskOrganizationRunResult result = organize(lib.records, c.move, c.replaceExisting);
        // The second run below has to work without faults, even if this one was never reached.
        VeskFileSystemFaults::reset();
        // The hook refers to variables of this pass, and the next pass runs the organizer before
        // setting a hook of its own.
        m_options.beforeCommit = nullptr;
        // Also shows that the fault was really met; a run that missed it would have succeeded and
        // tested nothing.
        ASSERT_FALSE(result.ok());
        // What was installed is in the manifest, and only that.
        const QJsonArray operations = manifestOperations(result.manifestPath);
        ASSERT_EQ(operations.size(), result.files.size());
        for (const VeskOrganizedFile& file : result.files)
            EXPECT_EQ(fileDigest(file.destination), digests.value(file.source.toUtf8()));
        expectSettled(lib, digests, c.move);
        // A second run finishes the job.
        const VeskOrganizationRunResult rest = organize(lib.records, c.move, c.replaceExisting);
        ASSERT_TRUE(rest.ok()) << rest.error->message.toStdString();
        // Each file is reported by exactly one of the two runs: if nine were in place after the
        // first, the second reports the other 21.
        EXPECT_EQ(result.files.size() + rest.files.size(), 30);
        expectSettled(lib, digests, c.move);
    }
}

// However a run ends after doing work, its manifest lists every file the
// journal shows done, and its undo puts the library back as it was: also
// when the journal cannot be read back at the end, and for a root given
// with a trailing "/".
TEST_F(OrganizationRunTest, aRunThatStopsAfterItsFirstCopiesLeavesAManifestUndoCanUse)
{
    using Call = VeskFileSystemFaults::Call;
    // One call to fail, chosen by its kind and by a part of the path. A case can hold several,
    // which are armed together.
    struct Fault {
        Call call;
        QString fragment;
    };
    const Fault unreadableJournal{Call::read, ".vesk-organize-journal"};
    // The tenth file's rename fails, after nine are in place; then the sync
    // after removing its hidden copy from its folder fails too, so that the
    // journal cannot be settled at once.
    const Fault tenthRename{Call::renameNoReplace, "/Album "};
    // The tenth file has index 9, which renders into Artist 2 (9 % 7) and Album 9 (9 % 13), so
    // this names the folder of the very file whose rename fails.
    const Fault tenthFolderSync{Call::fsync, "/Artist 2/Album 9"};
    struct Case {
        const char* name;
        // Added to the root passed to the run. The manifest path and the destinations are expected
        // without the extra slash, so the organizer has to normalize the root before building
        // paths on it.
        const char* rootSuffix;
        bool move;
        // Armed before the run when 0, else just before that commit.
        int armedAtCommit;
        QList<Fault> faults;
        // An unreadable journal comes to light after all 20 files are in place, while a failure at
        // the tenth commit leaves 9.
        qsizetype expectedFiles;
    } cases[] = {
        {"journal unreadable at the end", "", false, 0, {unreadableJournal}, 20},
        {"journal unreadable at the end, move", "", true, 0, {unreadableJournal}, 20},
        {"journal unreadable, root with a trailing slash", "/", true, 0, {unreadableJournal}, 20},
        {"rename failing, root with a trailing slash", "/", false, 10, {tenthRename}, 9},
        {"rename failing, its copy's folder not synced", "", false, 10, {tenthRename, tenthFolderSync}, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const OrganizationTestLibrary lib = library(20);
        const QHash<QByteArray, QByteArray> digests = digestsOf(lib);
        const auto arm = [&] {
            for (const Fault& fault : c.faults)
                VeskFileSystemFaults::failNext(fault.call, EIO, 1, fault.fragment);
        };
        int commits = 0;
        // The journal read at the end is the one to strike, so that fault can be armed from the
        // start. The rename has to wait for its commit, or it would hit the first file.
        if (c.armedAtCommit == 0)
            arm();
        else
            m_options.beforeCommit = [&](const QString&) {
                if (++commits == c.armedAtCommit)
                    arm();
            };
        // Called directly because the fixture's organize() passes the root without a suffix.
        const VeskOrganizationRunResult result = VeskLibraryOrganizer().organize(
            lib.records, m_root + c.rootSuffix, kPattern, c.move, false, {}, m_options);
        VeskFileSystemFaults::reset();
        m_options.beforeCommit = nullptr;
        ASSERT_FALSE(result.ok());
        ASSERT_EQ(result.files.size(), c.expectedFiles);
        EXPECT_EQ(QFileInfo(result.manifestPath).path(), m_root);

        const QJsonArray operations = manifestOperations(result.manifestPath);
        // The run failed, yet its manifest has to be complete, since the undo below has nothing
        // else to work from.
        ASSERT_EQ(operations.size(), result.files.size());
        for (qsizetype i = 0; i < operations.size(); ++i) {
            const QJsonObject operation = operations.at(i).toObject();
            EXPECT_EQ(operation.value("destination").toString(), result.files.at(i).destination);
            EXPECT_EQ(operation.value("installedSHA256").toString().toUtf8(),
                digests.value(result.files.at(i).source.toUtf8()));
            EXPECT_EQ(fileDigest(result.files.at(i).destination), digests.value(result.files.at(i).source.toUtf8()));
        }

        const VeskResult<VeskOrganizationUndoReport> undone = VeskLibraryOrganizer().undo(result.manifestPath);
        ASSERT_TRUE(undone.ok()) << undone.error().message.toStdString();
        // Holds for files that were never reached as well as for those brought back, so every
        // record is checked, not only those in the result.
        for (const LibraryTrackRecord& record : lib.records)
            EXPECT_EQ(fileDigest(record.path), digests.value(record.path.toUtf8())) << record.path.toStdString();
        // A journal left unread is settled by the next recovery, which finds
        // the files back where they were.
        for (const VeskOrganizationRunResult& recovered : VeskLibraryOrganizer::recoverUnfinishedRuns(m_pointers)) {
            EXPECT_TRUE(recovered.ok()) << recovered.error->message.toStdString();
        }
        EXPECT_EQ(QDir(m_pointers).entryList(QDir::Files | QDir::Hidden), QStringList());
        EXPECT_EQ(hiddenWorkFiles(m_root), QStringList());
        // Counts whatever is left in the root apart from manifests: after the undo neither a moved
        // file nor a copy may remain there.
        const QHash<QByteArray, int> census = digestCensus({m_root}, QStringLiteral("Vesk-Organization"));
        EXPECT_TRUE(census.isEmpty()) << census.size() << " organized files left";
    }
}

// Checks that a commit does not follow a link that takes a folder's place after the run has
// prepared it. Otherwise a file could end up outside the root under a path that still looks right.
TEST_F(OrganizationRunTest, aFolderSwappedForALinkBeforeTheCommitIsRefused)
{
    const OrganizationTestLibrary lib = library(1);
    const QString outside = m_scratch + "/outside";
    QDir().mkpath(outside);
    const QString album = m_root + "/Artist 0/Album 0";
    // By this time the run has made the album folder, so it can be renamed away and a link put in
    // its place. The old path still resolves, but now to a folder outside the root. A failed
    // ASSERT leaves only the hook, not the test.
    m_options.beforeCommit = [&](const QString&) {
        ASSERT_EQ(::rename(QFile::encodeName(album).constData(), QFile::encodeName(outside + "/moved").constData()), 0);
        ASSERT_TRUE(QFile::link(outside + "/moved", album));
    };
    const VeskOrganizationRunResult result = organize(lib.records, true);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(VeskLibraryOrganizerError::is(*result.error, VeskLibraryOrganizerError::Kind::unsafeFile))
        << result.error->message.toStdString();
    EXPECT_TRUE(QFile::exists(lib.records[0].path));
    // The folder that was moved away must hold neither the installed file nor a hidden work file
    // the run might have put there earlier.
    EXPECT_EQ(QDir(outside + "/moved").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(hiddenWorkFiles(m_root), QStringList());
}

// Needs the right to make a mount namespace and to mount in it, and is skipped without it. Making
// the mounts private first keeps the tmpfs from spreading to the rest of the system.
TEST_F(OrganizationRunTest, aFullDiskFailsTheRunAndKeepsEverySource)
{
    // A 256 KiB tmpfs in a mount namespace of this test's own.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no private mount namespace here: " << std::strerror(errno);
    // A mount needs an existing folder to sit on, so the root is made first here.
    QDir().mkpath(m_root);
    if (::mount("tmpfs", QFile::encodeName(m_root).constData(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    // The sources stay outside the tmpfs, so moving them crosses file systems and their bytes have
    // to be copied; a rename cannot do it. Together the forty files must outgrow the 256 KiB, or
    // the run would not end with ENOSPC.
    const OrganizationTestLibrary lib = OrganizationTestLibrary::make(m_scratch + "/library", 40, 16384, 32768);
    const QHash<QByteArray, QByteArray> digests = digestsOf(lib);
    const VeskOrganizationRunResult result = organize(lib.records, true);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error->isPosix(ENOSPC)) << result.error->message.toStdString();
    // Files that went in before the disk filled up stay installed and must be whole.
    for (const VeskOrganizedFile& file : result.files)
        EXPECT_EQ(fileDigest(file.destination), digests.value(file.source.toUtf8()));
    // The copy that ran out of space must be cleaned up, and so must those prepared but not yet
    // installed.
    EXPECT_EQ(hiddenWorkFiles(m_root), QStringList());
    // Counted over both file systems: a file is either still a source or fully moved, never both
    // and never neither.
    const QHash<QByteArray, int> census = digestCensus({lib.folder, m_root}, QStringLiteral("Vesk-Organization"));
    for (const QByteArray& digest : digests)
        EXPECT_EQ(census.value(digest), 1);
    ::umount2(QFile::encodeName(m_root).constData(), MNT_DETACH);
}

// The expected values are those of a native Linux file system, where names differ by case and
// times are kept to the nanosecond. With the scratch folder on something like a FAT volume they
// would not hold.
TEST(VeskTargetProbeTest, findsWhatThisFileSystemDoesAndLeavesNoProbe)
{
    const QString folder = makeScratchFolder(QStringLiteral("probe"));
    const VeskResult<VeskTargetProbe> probe = VeskTargetProbe::probe(folder);
    ASSERT_TRUE(probe.ok());
    EXPECT_FALSE(probe->caseInsensitive);
    EXPECT_FALSE(probe->refusesCharacters);
    EXPECT_TRUE(probe->hardLinks);
    EXPECT_TRUE(probe->renameNoReplace);
    EXPECT_EQ(probe->timeGranularityNanoseconds, 1);
    // The probe files have names that start with a dot, so the listing has to ask for hidden
    // entries to notice one left behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    // A folder that does not exist gives an error and not a probe filled with default answers.
    EXPECT_FALSE(VeskTargetProbe::probe(folder + "/missing").ok());
}

// The relinker is how a library learns the new paths. It has to be told of the files already moved
// even when the run ends in an error, or their records would point at paths that are gone.
TEST_F(OrganizationRunTest, movedFilesAreRelinkedEvenWhenTheRunStops)
{
    const OrganizationTestLibrary lib = library(10);
    VeskLibraryOrganizer organizer;
    // Changes are appended and not assigned, so the check below covers every call the organizer
    // makes.
    QList<VeskOrganizationPathChange> relinked;
    organizer.setRecordRelinker([&](const QList<VeskOrganizationPathChange>& changes) {
        relinked += changes;
        // The returned number comes back as relinkSkippedCount in the result, which is checked at
        // the end.
        return qint64(1);
    });
    int commits = 0;
    m_options.beforeCommit = [&](const QString&) {
        // The fault is armed just before the fourth commit and hits the rename of that source, so
        // three files are moved and seven stay.
        if (++commits == 4)
            VeskFileSystemFaults::failNext(VeskFileSystemFaults::Call::renameNoReplace, EIO, 1, "/library/");
    };
    const VeskOrganizationRunResult result = organizer.organize(lib.records, m_root, kPattern, true, false, {}, m_options);
    ASSERT_FALSE(result.ok());
    ASSERT_EQ(result.files.size(), 3);
    // Only the three moved files are passed on; a change for one of the others would send its
    // record to a file that is not there.
    ASSERT_EQ(relinked.size(), 3);
    for (qsizetype i = 0; i < relinked.size(); ++i)
        EXPECT_EQ(relinked.at(i), (VeskOrganizationPathChange{result.files.at(i).source, result.files.at(i).destination}));
    EXPECT_EQ(result.relinkSkippedCount, 1);
}

// A stop is not an error: the run finishes the files it has in hand, writes its manifest and
// reports ok() together with cancelled.
TEST_F(OrganizationRunTest, aStopEndsTheRunAfterTheBatchInHand)
{
    const OrganizationTestLibrary lib = library(200);
    const QHash<QByteArray, QByteArray> digests = digestsOf(lib);
    std::stop_source stop;
    // Asks for the stop at the first commit already; asking again at later ones has no effect.
    // Since the batch is still finished, the test expects more than 0 and fewer than 200 files and
    // does not rely on the batch size.
    m_options.beforeCommit = [&](const QString&) { stop.request_stop(); };
    const VeskOrganizationRunResult result =
        VeskLibraryOrganizer().organize(lib.records, m_root, kPattern, true, false, stop.get_token(), m_options);
    ASSERT_TRUE(result.ok()) << result.error->message.toStdString();
    EXPECT_TRUE(result.cancelled);
    EXPECT_GT(result.files.size(), 0);
    EXPECT_LT(result.files.size(), 200);
    EXPECT_EQ(manifestOperations(result.manifestPath).size(), result.files.size());
    // Files beyond the stop remain at their sources, and the cancelled run leaves neither work
    // files nor a pointer for recovery.
    expectSettled(lib, digests, true);

    // With the stop requested beforehand nothing may be moved, although part of the 200 sources is
    // still waiting from the first run.
    std::stop_source before;
    before.request_stop();
    const VeskOrganizationRunResult none =
        VeskLibraryOrganizer().organize(lib.records, m_root, kPattern, true, false, before.get_token(), m_options);
    EXPECT_TRUE(none.ok());
    EXPECT_TRUE(none.cancelled);
    EXPECT_TRUE(none.files.isEmpty());
}

// A run killed while it probed its root (before its journal) leaves its
// pointer and its hidden probe files: recovery removes both, and nothing
// else of the folder's.
TEST_F(OrganizationRunTest, aRunKilledWhileProbingItsRootLeavesNoProbeFiles)
{
    QDir().mkpath(m_root);
    const QString runID = makeUuidString();
    // The leftovers are made by hand under the probe's naming scheme, a fixed start, a UUID and a
    // short suffix.
    const QString stem = QStringLiteral(".vesk-probe-") + makeUuidString();
    const QStringList leftovers{stem + "-a", stem + "-c"};
    // ".hidden" is there to show that recovery picks files by the probe's name and does not clear
    // out whatever starts with a dot.
    const QStringList kept{QStringLiteral(".hidden"), QStringLiteral("Song.flac")};
    for (const QString& name : leftovers + kept) {
        QFile file(m_root + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Only the path of the journal is worked out; the file itself is not made. A pointer to a
    // journal that does not exist is the state such a kill leaves.
    const QString journal = m_root + QLatin1Char('/') + VeskOrganizationJournal::fileName(runID);
    ASSERT_TRUE(VeskOrganizationJournal::writePointer(m_pointers, runID, journal).ok());

    // With no journal there is no run to report, so the list is empty although files were removed.
    // In the next test the journal exists and a result comes back.
    EXPECT_TRUE(VeskLibraryOrganizer::recoverUnfinishedRuns(m_pointers).isEmpty());
    QStringList left = QDir(m_root).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    EXPECT_EQ(left, kept);
    EXPECT_EQ(QDir(m_pointers).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// A run killed after making its journal but before the journal's first line
// was whole did nothing yet: recovery removes the journal and its pointer
// rather than refusing the run for good. A whole first line that is not a
// run's is still refused.
TEST_F(OrganizationRunTest, aJournalKilledBeforeItsFirstLineIsRemovedByRecovery)
{
    // What makes the first line whole is its newline. The second case breaks off inside a key and
    // has none, so it counts as never written; the third has its newline but is a "done" entry,
    // which cannot open a journal.
    const struct {
        QByteArray content;
        bool recovers;
    } cases[] = {
        {QByteArray(), true},
        {QByteArrayLiteral("{\"type\":\"run\",\"ru"), true},
        {QByteArrayLiteral("{\"type\":\"done\",\"n\":1}\n"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        QDir().mkpath(m_root);
        const QString runID = makeUuidString();
        const QString journal = m_root + QLatin1Char('/') + VeskOrganizationJournal::fileName(runID);
        QFile file(journal);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        // Closing the file flushes it, so that recovery reads the whole content from disk.
        file.close();
        ASSERT_TRUE(VeskOrganizationJournal::writePointer(m_pointers, runID, journal).ok());

        const QList<VeskOrganizationRunResult> recovered = VeskLibraryOrganizer::recoverUnfinishedRuns(m_pointers);
        // Each case gives one result, and its ok() tells whether the journal was cleared away or
        // refused.
        ASSERT_EQ(recovered.size(), 1);
        EXPECT_EQ(recovered.first().ok(), c.recovers);
        // A refused journal stays on disk, so its content is not lost.
        EXPECT_EQ(QFile::exists(journal), !c.recovers);
        if (c.recovers) {
            EXPECT_EQ(QDir(m_pointers).entryList(QDir::Files | QDir::Hidden), QStringList());
        }
        // This loop does not call SetUp() again, so it clears the folders itself. The refused
        // journal or its pointer would otherwise be found again by a later pass and upset its
        // count of one result.
        QDir(m_pointers).removeRecursively();
        QDir(m_root).removeRecursively();
        QDir().mkpath(m_pointers);
    }
}
