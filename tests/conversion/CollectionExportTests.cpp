// The collection export's preview and run, on real files in a scratch
// folder; the written collection is also checked from outside in Python.

#include "conversion/LibraryCollectionExport.h"
#include "conversion/LibraryCollectionExportPreview.h"
#include "conversion/ExportFileCommit.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskTaskContext.h"

#include "support/TestSupport.h"
#include "support/ToolProcess.h"
#include "support/WholeFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace vesk;
using namespace vesk::test;
using Playlist = LibraryCollectionExportSnapshot::Playlist;

namespace {

// Makes the parent folders too and replaces earlier contents. A failed ASSERT leaves only this
// helper, which must return void for it; the calling test carries on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The default artist and album are the same for each track, so two sources with equal file names
// compete for one name in Media/Artist/Album.
LibraryTrackRecord track(const QString& path, const QString& artist = QStringLiteral("Artist"),
    const QString& album = QStringLiteral("Album"), const QString& title = QStringLiteral("Title"))
{
    LibraryTrackRecord record;
    record.path = path;
    record.artist = artist;
    record.album = album;
    record.title = title;
    return record;
}

// The indexes are positions in the snapshot's track list, and tests pass some outside it on
// purpose. The folders run from the outermost inwards; without them the playlist lands directly in
// the root.
Playlist playlist(const QString& name, QList<qint64> indexes, QStringList folders = {})
{
    return Playlist{name, folders, indexes};
}

// Paths come back relative to the folder and sorted, because the iterator promises no order.
// Hidden files are included so that a forgotten staging file breaks an exact comparison; empty
// folders do not show up.
QStringList filesBelow(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next().mid(folder.size() + 1);
    found.sort();
    return found;
}

// The flag chooses between copying the tracks into Media and only listing where they are.
LibraryCollectionExportOptions copying(bool copy)
{
    return LibraryCollectionExportOptions{copy, true};
}

} // namespace

TEST(CollectionExportPreview, predictsNamesAndCounts)
{
    const QString folder = makeScratchFolder(QStringLiteral("preview"));
    const QString root = folder + QStringLiteral("/out");
    // The sizes 3, 4 and 5 differ, so the byte total shows that each source is counted once
    // however often it is listed.
    writeFile(folder + QStringLiteral("/a/Intro.mp3"), "one");
    writeFile(folder + QStringLiteral("/b/Intro.mp3"), "two!");
    writeFile(folder + QStringLiteral("/c/noext"), "three");
    writeFile(folder + QStringLiteral("/empty.mp3"), "");
    LibraryCollectionExportSnapshot snapshot;
    // Indexes 0 to 2 are usable. 3 and 5 were never created and 4 has no bytes, and an empty file
    // counts as missing just as an absent one does.
    snapshot.tracks = {track(folder + QStringLiteral("/a/Intro.mp3")), track(folder + QStringLiteral("/b/Intro.mp3")),
        track(folder + QStringLiteral("/c/noext"), QString(), QString()), track(folder + QStringLiteral("/missing.mp3")),
        track(folder + QStringLiteral("/empty.mp3")), track(folder + QStringLiteral("/line\nbreak.mp3"))};
    QStringList deep;
    for (int i = 0; i < 40; ++i)
        deep << QStringLiteral("L%1").arg(i);
    // The valid references are 3 + 2 + 3 = 8: the repeated 0 counts each time, while 99 and -1
    // point outside the track list and are dropped.
    snapshot.playlists = {playlist(QStringLiteral("Mix"), {0, 0, 1, 99, -1}), playlist(QStringLiteral("Mix"), {0, 2}),
        playlist(QStringLiteral(" / "), {3, 4, 5}, {QStringLiteral(":")}), playlist(QStringLiteral("Deep"), {}, deep)};

    VeskResult<LibraryCollectionExportPreview> copied = makeLibraryCollectionExportPreview(snapshot, root, copying(true));
    ASSERT_TRUE(copied.ok());
    EXPECT_EQ(copied->playlistCount, 4);
    EXPECT_EQ(copied->trackReferences, 8);
    EXPECT_EQ(copied->uniqueAvailableFiles, 3);
    EXPECT_EQ(copied->missingFiles, 3);
    EXPECT_EQ(copied->sourceBytes, 3 + 4 + 5);
    // Only the second "Mix" counts as renamed. Replacing " / " by "Playlist" is cleaning, not a
    // clash of names.
    EXPECT_EQ(copied->playlistRenameCount, 1);
    EXPECT_EQ(copied->mediaRenameCount, 1); // the second Intro.mp3
    ASSERT_EQ(copied->destinationExamples.size(), 4);
    EXPECT_EQ(copied->destinationExamples[0], QStringLiteral("Mix.m3u8"));
    EXPECT_EQ(copied->destinationExamples[1], QStringLiteral("Mix 2.m3u8"));
    EXPECT_EQ(copied->destinationExamples[2], QStringLiteral("Playlist Folder/Playlist.m3u8"));
    // Of the 40 nested folders 32 remain in front of the file name, one slash for each.
    EXPECT_EQ(copied->destinationExamples[3].count(QLatin1Char('/')), 32);

    // Without copying, the files are still looked up, but there are no bytes to copy and no media
    // names to clash.
    VeskResult<LibraryCollectionExportPreview> listed = makeLibraryCollectionExportPreview(snapshot, root, copying(false));
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed->uniqueAvailableFiles, 3);
    EXPECT_EQ(listed->missingFiles, 3);
    EXPECT_EQ(listed->sourceBytes, 0);
    EXPECT_EQ(listed->mediaRenameCount, 0);
    // Neither preview may create the destination.
    EXPECT_FALSE(QFileInfo::exists(root));
}

TEST(CollectionExportRun, writesPlaylistsAndCopiesAndNeverOverwrites)
{
    const QString folder = makeScratchFolder(QStringLiteral("export"));
    const QString root = folder + QStringLiteral("/out");
    writeFile(folder + QStringLiteral("/src/a/Intro.mp3"), QByteArray(5000, 'a'));
    writeFile(folder + QStringLiteral("/src/b/Intro.mp3"), QByteArray(7000, 'b'));
    writeFile(folder + QStringLiteral("/src/Sóng ☃.flac"), QByteArray(3000, 'c'));
    writeFile(folder + QStringLiteral("/src/noext"), QByteArray(10, 'd'));
    writeFile(folder + QStringLiteral("/src/line\nbreak.mp3"), QByteArray(10, 'e'));
    // This file holds the plain name, so the two playlists called "Mix" in the same folder have to
    // become "Mix 2" and "Mix 3".
    writeFile(root + QStringLiteral("/Rock/Mix.m3u8"), "existing\n");
    LibraryCollectionExportSnapshot snapshot;
    // The third track has an artist with a slash and an album that is only "..", so its folders
    // show the cleaning and the fallback name on a real path. The fifth has no extension, artist
    // or album.
    snapshot.tracks = {track(folder + QStringLiteral("/src/a/Intro.mp3")), track(folder + QStringLiteral("/src/b/Intro.mp3")),
        track(folder + QStringLiteral("/src/Sóng ☃.flac"), QStringLiteral("AC/DC"), QStringLiteral("..")),
        track(folder + QStringLiteral("/src/missing.mp3")), track(folder + QStringLiteral("/src/noext"), QString(), QString()),
        track(folder + QStringLiteral("/src/line\nbreak.mp3"))};
    // Track 0 is used three times over two playlists and must be copied once. Index 42 lies
    // outside the track list and is dropped without being counted as skipped.
    snapshot.playlists = {playlist(QStringLiteral("Mix"), {0, 1, 0, 3, 5, 42}, {QStringLiteral("Rock")}),
        playlist(QStringLiteral("Mix"), {2, 0, 4}, {QStringLiteral("Rock")}), playlist(QStringLiteral("Empty"), {})};

    QList<std::tuple<int, int, QString>> progress;
    const LibraryCollectionExportReport report = exportLibraryCollection(snapshot, root, copying(true),
        [&](int k, int total, const QString& name) { progress.append({k, total, name}); });
    EXPECT_EQ(report.exportedPlaylists, 3);
    // Tracks 0, 1, 2 and 4, one copy each.
    EXPECT_EQ(report.copiedFiles, 4);
    EXPECT_EQ(report.skippedFiles, 2); // the missing file and the path with a line break
    EXPECT_TRUE(report.failures.isEmpty()) << report.failures.join(QLatin1Char('\n')).toStdString();
    // Three playlists give four calls; the last one has the count equal to the total and an empty
    // name.
    EXPECT_EQ(progress.last(), std::make_tuple(3, 3, QString()));
    EXPECT_EQ(progress.size(), 4);

    EXPECT_EQ(readWholeFile(root + QStringLiteral("/Rock/Mix.m3u8")), QByteArray("existing\n"));
    // The repeated track keeps both of its lines, and both point to the same copy. The two skipped
    // tracks leave no line.
    EXPECT_EQ(readWholeFile(root + QStringLiteral("/Rock/Mix 2.m3u8")),
        QByteArray("#EXTM3U\n../Media/Artist/Album/Intro.mp3\n../Media/Artist/Album/Intro 2.mp3\n"
                   "../Media/Artist/Album/Intro.mp3\n"));
    // A source without an extension is copied as ".audio".
    EXPECT_EQ(readWholeFile(root + QStringLiteral("/Rock/Mix 3.m3u8")),
        QString::fromUtf8("#EXTM3U\n../Media/AC-DC/Unknown Album/Sóng ☃.flac\n../Media/Artist/Album/Intro.mp3\n"
                          "../Media/Unknown Artist/Unknown Album/noext.audio\n").toUtf8());
    // A playlist without tracks is still written, as the header line alone.
    EXPECT_EQ(readWholeFile(root + QStringLiteral("/Empty.m3u8")), QByteArray("#EXTM3U\n"));

    // Checked from outside: header, line ends, encoding, every line resolves
    // and every copy has its source's bytes.
    const QString script = folder + QStringLiteral("/check.py");
    // Copies are matched to the sources by SHA-256 and not by name, since the export may rename
    // them. A failed assert ends Python with a non-zero status, which is what the test sees. The
    // raw string lets the backslashes reach Python unchanged. The script lies beside the two trees
    // it walks, so it does not check itself.
    writeFile(script, R"PY(
import hashlib, os, sys
root, sources = sys.argv[1], sys.argv[2]
digests = {}
for base, _, files in os.walk(sources):
    for name in files:
        digests[hashlib.sha256(open(os.path.join(base, name), 'rb').read()).hexdigest()] = name
for base, _, files in os.walk(root):
    for name in files:
        path = os.path.join(base, name)
        data = open(path, 'rb').read()
        assert not name.startswith('.vesk-'), path
        if not name.endswith('.m3u8') or data == b'existing\n':
            if '/Media/' in path:
                assert hashlib.sha256(data).hexdigest() in digests, path
            continue
        assert not data.startswith(b'\xef\xbb\xbf'), path
        text = data.decode('utf-8')
        assert b'\r' not in data and text.endswith('\n'), path
        lines = text.split('\n')[:-1]
        assert lines[0] == '#EXTM3U', path
        for line in lines[1:]:
            target = line if line.startswith('/') else os.path.join(base, line)
            assert os.path.isfile(target), (path, line)
print('ok')
)PY");
    EXPECT_EQ(runTool(QStringLiteral("python3"), {script, root, folder + QStringLiteral("/src")}), 0);
}

TEST(CollectionExportRun, listsAbsolutePathsWithoutCopying)
{
    const QString folder = makeScratchFolder(QStringLiteral("export-list"));
    writeFile(folder + QStringLiteral("/a.mp3"), "x");
    writeFile(folder + QStringLiteral("/b.mp3"), "y");
    LibraryCollectionExportSnapshot snapshot;
    // The "/./" in the last path must disappear in the playlist, which lists the normalised
    // absolute path. The missing file gets no line and is counted as skipped in this mode too.
    snapshot.tracks = {track(folder + QStringLiteral("/a.mp3")), track(folder + QStringLiteral("/gone.mp3")),
        track(folder + QStringLiteral("/./b.mp3"))};
    snapshot.playlists = {playlist(QStringLiteral("List"), {0, 1, 2})};
    const LibraryCollectionExportReport report = exportLibraryCollection(snapshot, folder + QStringLiteral("/out"), copying(false));
    EXPECT_EQ(report.exportedPlaylists, 1);
    EXPECT_EQ(report.skippedFiles, 1);
    EXPECT_EQ(readWholeFile(folder + QStringLiteral("/out/List.m3u8")),
        (QStringLiteral("#EXTM3U\n") + folder + QStringLiteral("/a.mp3\n") + folder + QStringLiteral("/b.mp3\n")).toUtf8());
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/out/Media")));
}

TEST(CollectionExportRun, aFailedPlaylistRollsBackItsCopies)
{
    const QString folder = makeScratchFolder(QStringLiteral("export-rollback"));
    const QString root = folder + QStringLiteral("/out");
    writeFile(folder + QStringLiteral("/1.mp3"), "one");
    writeFile(folder + QStringLiteral("/2.mp3"), "two");
    writeFile(folder + QStringLiteral("/3.mp3"), "three");
    // The third entry's artist folder cannot be made: a file has its name.
    writeFile(root + QStringLiteral("/Media/Blocked"), "a file, not a folder");
    LibraryCollectionExportSnapshot snapshot;
    snapshot.tracks = {track(folder + QStringLiteral("/1.mp3")), track(folder + QStringLiteral("/2.mp3")),
        track(folder + QStringLiteral("/3.mp3"), QStringLiteral("Blocked"))};
    // The second playlist uses only the two good tracks, to show that one failure does not stop
    // the run.
    snapshot.playlists = {playlist(QStringLiteral("Fails"), {0, 1, 2}), playlist(QStringLiteral("Later"), {0, 1})};
    const LibraryCollectionExportReport report = exportLibraryCollection(snapshot, root, copying(true));
    EXPECT_EQ(report.exportedPlaylists, 1);
    // Only the copies belonging to "Later" count; those made for the failed playlist are taken
    // back.
    EXPECT_EQ(report.copiedFiles, 2);
    ASSERT_EQ(report.failures.size(), 1);
    EXPECT_TRUE(report.failures.first().startsWith(QStringLiteral("Fails: "))) << report.failures.first().toStdString();
    // The copies have their plain names, not "1 2.mp3", so nothing from the failed attempt still
    // held them. The file that blocked the folder is left in place.
    EXPECT_EQ(filesBelow(root), (QStringList{QStringLiteral("Later.m3u8"), QStringLiteral("Media/Artist/Album/1.mp3"),
        QStringLiteral("Media/Artist/Album/2.mp3"), QStringLiteral("Media/Blocked")}));
}

TEST(CollectionExportRun, aDestinationThatIsALinkIsRefused)
{
    const QString folder = makeScratchFolder(QStringLiteral("export-link"));
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("real")));
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/real"), folder + QStringLiteral("/alias")));
    LibraryCollectionExportSnapshot snapshot;
    // With no tracks in the playlist, the destination is the only thing that can make this run
    // fail.
    snapshot.playlists = {playlist(QStringLiteral("A"), {})};
    const LibraryCollectionExportReport report = exportLibraryCollection(snapshot, folder + QStringLiteral("/alias"), copying(false));
    EXPECT_EQ(report.exportedPlaylists, 0);
    EXPECT_EQ(report.failures.size(), 1);
    // Looks behind the link: nothing may have been written through it.
    EXPECT_TRUE(filesBelow(folder + QStringLiteral("/real")).isEmpty());
}

TEST(CollectionExportRun, aPlaylistOverItsSizeLimitLeavesNoFile)
{
    const QString folder = makeScratchFolder(QStringLiteral("export-limit"));
    // 500,000 lines of about 150 bytes pass 64 MiB.
    const QString source = folder + QLatin1Char('/') + QString(140, QLatin1Char('s')) + QStringLiteral(".mp3");
    // One small file is enough, because the limit under test is on the playlist's own text and not
    // on the media.
    writeFile(source, "x");
    LibraryCollectionExportSnapshot snapshot;
    snapshot.tracks = {track(source)};
    // The parentheses matter: braces would make a list of the two values 500,001 and 0. Each line
    // has at least 146 bytes (slash, 144 characters of name, line feed), so the lines come to over
    // 73 million bytes against a limit of 67,108,864.
    snapshot.playlists = {playlist(QStringLiteral("Huge"), QList<qint64>(500'001, 0))};
    const LibraryCollectionExportReport report = exportLibraryCollection(snapshot, folder + QStringLiteral("/out"), copying(false));
    EXPECT_EQ(report.exportedPlaylists, 0);
    ASSERT_EQ(report.failures.size(), 1);
    EXPECT_TRUE(report.failures.first().startsWith(QStringLiteral("Huge: "))) << report.failures.first().toStdString();
    // Hidden files are listed too, so this also rules out a partly written staging file.
    EXPECT_TRUE(filesBelow(folder + QStringLiteral("/out")).isEmpty());
}

TEST(CollectionExportRun, cancellingDuringACopyKeepsOnlyCommittedPlaylists)
{
    const QString folder = makeScratchFolder(QStringLiteral("export-cancel"));
    const QString root = folder + QStringLiteral("/out");
    writeFile(folder + QStringLiteral("/small.mp3"), "small");
    // 256 MiB keeps the copy going long enough for the polling below to catch it halfway.
    writeFile(folder + QStringLiteral("/big.flac"), QByteArray(256 * 1024 * 1024, 'b'));
    LibraryCollectionExportSnapshot snapshot;
    snapshot.tracks = {track(folder + QStringLiteral("/small.mp3")), track(folder + QStringLiteral("/big.flac"))};
    // "First" can finish before the big file is reached, "Second" is the one interrupted, and
    // "Third" must not be started after the stop.
    snapshot.playlists = {playlist(QStringLiteral("First"), {0}), playlist(QStringLiteral("Second"), {0, 1}),
        playlist(QStringLiteral("Third"), {0})};
    std::stop_source stop;
    LibraryCollectionExportReport report;
    std::thread worker([&] {
        // The export has no parameter for a stop token; this scope is how the token reaches it, so
        // it must live as long as the call.
        VeskTaskContext::Scope scope(stop.get_token());
        report = exportLibraryCollection(snapshot, root, copying(true));
    });
    // Watches the disk, since the worker is still writing to the report. Only the big file can
    // pass 1 MiB, as the small one has five bytes. From here on the name hides the helper function
    // of the same name; the lambda above still means the function.
    const bool copying = waitUntil([&] {
        for (const QString& name : filesBelow(root)) {
            if (QFileInfo(name).fileName().startsWith(QLatin1String(".vesk-collection-"))
                && QFileInfo(root + QLatin1Char('/') + name).size() > 1024 * 1024)
                return true;
        }
        return false;
    }, std::chrono::seconds(30));
    // Requested even when the wait timed out, so that the join does not have to wait for a full
    // export. The results are read only after the join.
    stop.request_stop();
    worker.join();
    EXPECT_TRUE(copying);
    EXPECT_EQ(report.exportedPlaylists, 1);
    // Being cancelled is not reported as a failure of the interrupted playlist.
    EXPECT_TRUE(report.failures.isEmpty());
    // small.mp3 stays because "First" was already committed with it. The partial big copy and its
    // staging file must be gone.
    EXPECT_EQ(filesBelow(root), (QStringList{QStringLiteral("First.m3u8"), QStringLiteral("Media/Artist/Album/small.mp3")}));
}

TEST(CollectionExportCommit, aCopyMustHaveExactlyItsSourceSize)
{
    const QString folder = makeScratchFolder(QStringLiteral("export-size"));
    const QString source = folder + QStringLiteral("/source.mp3");
    writeFile(source, QByteArray(1000, 's'));
    // The copy reads from an open descriptor, so the test opens the source itself and closes it
    // after the loop.
    const int descriptor = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    // A source that shrank or grew since it was measured.
    for (qint64 measured : {qint64(1200), qint64(800)}) {
        const QString staged = folder + QStringLiteral("/.vesk-collection-%1.mp3").arg(measured);
        // The source has 1000 bytes. Measured as 1200 it ends too early, and measured as 800 it
        // still has bytes left; both must be errors. The test then clears away the staged file
        // itself.
        EXPECT_FALSE(copyOpenFile(descriptor, measured, staged).ok()) << measured;
        (void)VeskAtomicPersistence::removeItemIfPresent(staged);
    }
    ::close(descriptor);

    const QString staged = folder + QStringLiteral("/.vesk-collection-x.mp3");
    // One byte short of the 1000 that the rule gives as both of its bounds.
    writeFile(staged, QByteArray(999, 's'));
    VeskStatus committed = commitExportedFile(staged, folder + QStringLiteral("/copy.mp3"), ExportSizeRule{1000, 1000});
    ASSERT_FALSE(committed.ok());
    EXPECT_TRUE(committed.error().isFile(VeskFileErrorCode::fileWriteUnknown));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/copy.mp3")));
    // The staged file is written afresh before each attempt, so nothing depends on what the last
    // commit did with it.
    writeFile(staged, QByteArray(1000, 's'));
    EXPECT_TRUE(commitExportedFile(staged, folder + QStringLiteral("/copy.mp3"), ExportSizeRule{1000, 1000}).ok());
    // The size is right this time, so only the existing copy can cause the refusal. The different
    // letter would reveal an overwrite.
    writeFile(staged, QByteArray(1000, 't'));
    VeskStatus again = commitExportedFile(staged, folder + QStringLiteral("/copy.mp3"), ExportSizeRule{1000, 1000});
    EXPECT_TRUE(again.error().isFile(VeskFileErrorCode::fileWriteFileExists));
    EXPECT_EQ(readWholeFile(folder + QStringLiteral("/copy.mp3")), QByteArray(1000, 's'));
}
