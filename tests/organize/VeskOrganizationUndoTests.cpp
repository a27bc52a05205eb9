/*
 * These tests check how an undo reverses an organization run that a manifest records. The fixture
 * lays the run's result out by hand in a scratch folder: files are organized, their digests and
 * backups recorded, and the list written as the manifest. A test then disturbs the files, the
 * manifest or a folder, runs the undo, and judges it by the bytes on disk, the report, and the
 * hooks that hear of renames, relinking and recovery. Operations are listed oldest first and
 * undone from the end, so their place in the list decides what has already gone back when an undo
 * stops. Hooks have to be set before the undo they are to watch.
 */
#include "organize/VeskLibraryOrganizer.h"
#include "organize/VeskLibraryOrganizerError.h"
#include "organize/VeskOrganizationManifest.h"
#include "organize/VeskOrganizationManifestReader.h"

#include "core/VeskDirectorySafety.h"
#include "core/VeskFileSystemFaults.h"
#include "support/TestFiles.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <utility>

#include <sys/stat.h>

using namespace vesk;
using namespace vesk::test;

namespace {

namespace Reader = VeskOrganizationManifestReader;

// Uses lstat, so a link gives its own inode and not its target's. A path that cannot be read gives
// 0, so two missing paths would compare equal: take the inode while the file is known to exist.
ino_t inodeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Every name below `folder` (hidden ones included) with its bytes, or the
// target of a link: what "touching nothing" must leave as it was.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    // The map is sorted by path, so two snapshots compare equal whatever order the file system
    // lists the names in.
    QMap<QString, QByteArray> entries;
    // Without Hidden a leftover staging file would go unseen, and without System a link whose
    // target is gone. Links to folders are listed but not entered, as FollowSymlinks is not given.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // The link is asked about first, since isDir() and a read both follow links: a link to a
        // folder would otherwise be noted as "<dir>", and a changed target could go unnoticed.
        entries.insert(path, info.isSymLink() ? "-> " + info.symLinkTarget().toUtf8()
                : info.isDir()                ? QByteArray("<dir>")
                                              : readWholeFile(path));
    }
    return entries;
}

// A hold on the watched folders that writes down the renames it is told of,
// and whether each was still to be made then.
class RecordingHold final : public VeskMoveHold {
public:
    // One call of renaming(). `beforeMade` is true only if `from` existed and `to` did not at that
    // moment.
    struct Told {
        QString from;
        QString to;
        bool beforeMade = false;
    };
    void renaming(const QString& from, const QString& to) override
    {
        // The disk has to be looked at inside the call: once the undo goes on, `from` is gone and
        // `to` is there, and nothing tells any more which came first.
        told.append({from, to, QFileInfo::exists(from) && !QFileInfo::exists(to)});
    }
    // Kept in the order of the calls, so comparing by index also checks the order of the undo's
    // renames.
    QList<Told> told;
};

// A library and an organization root with a run's result laid out by hand:
// each file organized as the run leaves it, recorded in a manifest.
class VeskOrganizationUndoTest : public ::testing::Test {
protected:
    // One test calls this again by hand for each of its cases. That renews the paths and the
    // manifest's name, but `organizer` stays the same object and keeps the hooks set on it.
    void SetUp() override
    {
        scratch = makeScratchFolder(QStringLiteral("undo"));
        library = scratch + "/Library";
        root = scratch + "/Organized";
        ASSERT_TRUE(QDir().mkpath(library));
        ASSERT_TRUE(QDir().mkpath(root));
        // Both the name and the place matter: the undo refuses a manifest with another name, and
        // one that does not lie in the organization root it records.
        manifestPath = root + "/" + VeskOrganizationManifest::fileName(QUuid::createUuid());
        // Only the path is set here. The folder comes into being when a test or recordReplaced()
        // puts a backup there, and it must lie below the root, as a backup elsewhere is refused.
        backups = root + "/" + VeskOrganizationManifest::backupsFolderName() + "/RUN";
    }

    // Organizes `name` (written with `bytes` in the library) to `relative`
    // below the root, as a move (a rename) or a copy.
    VeskOrganizationOperation organize(const QString& name, const QByteArray& bytes, const QString& relative, bool move)
    {
        VeskOrganizationOperation op;
        op.source = library + "/" + name;
        op.destination = root + "/" + relative;
        op.moved = move;
        writeWholeFile(op.source, bytes);
        // Only the destination's folder is made here. A test that names a source in a subfolder
        // makes that subfolder first.
        QDir().mkpath(QFileInfo(op.destination).path());
        // Neither QFile::rename nor QFile::copy overwrites, so a second file can be organized to
        // the same destination only after the first was taken away. EXPECT is used because ASSERT
        // cannot stand in a function that returns a value.
        if (move)
            EXPECT_TRUE(QFile::rename(op.source, op.destination));
        else
            EXPECT_TRUE(QFile::copy(op.source, op.destination));
        // The digest is taken from the organized file as the run leaves it. A test that changes a
        // file afterwards thereby makes it differ from its record.
        const VeskResult<VeskFileDigest> digest = VeskLibraryOrganizer::sha256OfFile(op.destination);
        EXPECT_TRUE(digest.ok());
        op.installedByteCount = digest->byteCount;
        op.installedSHA256 = digest->sha256;
        return op;
    }

    // The run replaced a file at `op`'s destination: its backup holds `bytes`.
    void recordReplaced(VeskOrganizationOperation& op, const QByteArray& bytes)
    {
        // The backup mirrors the destination's path below the root: A/x.mp3 is kept as A/x.mp3 in
        // the run's backup folder. `op` is changed in place, so this has to come before write().
        const QString backup = backups + "/" + QDir(root).relativeFilePath(op.destination);
        QDir().mkpath(QFileInfo(backup).path());
        writeWholeFile(backup, bytes);
        op.replacedBackup = backup;
    }

    // Give the operations in the order the run made them, oldest first. Later changes to an
    // operation do not reach the manifest unless it is written again, which replaces the file at
    // the same path. A failed ASSERT leaves only this helper, not the test.
    void write(const QList<VeskOrganizationOperation>& operations)
    {
        ASSERT_TRUE(VeskLibraryOrganizer::writeManifest(operations, manifestPath).ok());
    }

    // Filled by SetUp(). A test may point `library` elsewhere before it builds its operations, as
    // the one across file systems does.
    QString scratch, library, root, manifestPath, backups;
    VeskLibraryOrganizer organizer;
};

} // namespace

TEST_F(VeskOrganizationUndoTest, ReversesNewestFirstRenamingMovesBackAndRestoringBackups)
{
    // A moved to X, then B replaced X (A's copy went to the backups) and
    // moved too: only newest-first gets both back.
    VeskOrganizationOperation a = organize("a.mp3", "first file", "Artist/Album/01 - Song.mp3", true);
    const QByteArray aBytes = readWholeFile(a.destination);
    ASSERT_TRUE(QDir().mkpath(backups + "/Artist/Album"));
    // Frees the shared destination, which organize() could not overwrite for b. Undoing b first
    // takes "second file!" out of it and puts this backup in; only then does a's step find the
    // bytes its digest records. The other way round, a would meet b's bytes.
    ASSERT_TRUE(QFile::rename(a.destination, backups + "/Artist/Album/01 - Song.mp3"));
    VeskOrganizationOperation b = organize("b.mp3", "second file!", "Artist/Album/01 - Song.mp3", true);
    b.replacedBackup = backups + "/Artist/Album/01 - Song.mp3";
    // Taken before the undo, while the file is still at its destination. The same inode at the
    // source afterwards shows a rename, since a copy would be a new file.
    const ino_t movedInode = inodeOf(b.destination);
    write({a, b});

    VeskResult<VeskOrganizationUndoReport> undone = organizer.undo(manifestPath);
    ASSERT_TRUE(undone.ok()) << undone.error().message.toStdString();
    EXPECT_EQ(readWholeFile(library + "/a.mp3"), aBytes);
    EXPECT_EQ(readWholeFile(library + "/b.mp3"), "second file!");
    EXPECT_EQ(inodeOf(library + "/b.mp3"), movedInode) << "a rename-move is renamed back";
    EXPECT_FALSE(QFile::exists(a.destination));
    EXPECT_EQ(undone->restoredCount, 2);
    EXPECT_EQ(undone->restoredBackupCount, 1);
    EXPECT_EQ(undone->keptCount, 0);
    EXPECT_EQ(undone->relinked,
        (QList<VeskOrganizationPathChange>{{b.destination, b.source}, {a.destination, a.source}}));
    // Restored backups are gone; the backups folder and the manifest stay.
    EXPECT_FALSE(QFile::exists(*b.replacedBackup));
    EXPECT_TRUE(QDir(backups).exists());
    EXPECT_TRUE(QFile::exists(manifestPath));
    EXPECT_TRUE(hiddenStagingNames(library).isEmpty());

    // The same manifest again finds nothing left to move, and has the
    // records of the files already back follow them all the same.
    VeskResult<VeskOrganizationUndoReport> again = organizer.undo(manifestPath);
    ASSERT_TRUE(again.ok());
    VeskOrganizationUndoReport relinkedOnly;
    // Comparing whole reports also shows that the second undo counts no file and no backup as
    // restored: apart from the path pairs, everything keeps its default.
    relinkedOnly.relinked = undone->relinked;
    EXPECT_EQ(*again, relinkedOnly);
}

// The watched folders' hold learns of each rename the undo makes, with the
// paths as they are renamed, before it is made: the file moved back, and
// the verified copy of a replaced file's backup put in its place.
TEST_F(VeskOrganizationUndoTest, TellsTheHoldOfEachRenameBeforeMakingIt)
{
    VeskOrganizationOperation moved = organize("moved.mp3", "moved", "A/moved.mp3", true);
    VeskOrganizationOperation replacing = organize("replacing.mp3", "replacing", "B/replacing.mp3", true);
    // With this backup, two operations need three renames: the newest file goes back, its backup's
    // copy takes the freed place, and then the older file goes back.
    recordReplaced(replacing, "the file that stood there");
    write({moved, replacing});
    const auto hold = std::make_shared<RecordingHold>();
    int holds = 0;
    // The undo asks for a hold once, not once for each rename. The test keeps its own reference,
    // so what was told can be read after the undo has let go of its own.
    organizer.setMoveHold([&] {
        ++holds;
        return hold;
    });
    VeskResult<VeskOrganizationUndoReport> undone = organizer.undo(manifestPath);
    ASSERT_TRUE(undone.ok()) << undone.error().message.toStdString();
    EXPECT_EQ(holds, 1);

    const struct {
        const char* name;
        // Where the rename starts: a path, or a folder whose hidden
        // staging name (`stagingPrefix`) it is.
        QString from;
        // Empty when `from` is the whole path. Otherwise `from` is just the folder, and only the
        // beginning of the hidden name is compared.
        QString stagingPrefix;
        QString to;
    } renames[] = {
        {"the replacing file moved back", replacing.destination, {}, replacing.source},
        {"the backup's copy put in place", root + "/B", ".vesk-organize-restore-", replacing.destination},
        {"the other file moved back", moved.destination, {}, moved.source},
    };
    // An ASSERT, because the loop below runs over what was told and uses the same index into
    // `renames`.
    ASSERT_EQ(hold->told.size(), std::size(renames));
    for (qsizetype index = 0; index < hold->told.size(); ++index) {
        const auto& expected = renames[index];
        const RecordingHold::Told& told = hold->told[index];
        SCOPED_TRACE(expected.name);
        if (expected.stagingPrefix.isEmpty()) {
            EXPECT_EQ(told.from, expected.from);
        } else {
            EXPECT_EQ(QFileInfo(told.from).path(), expected.from);
            EXPECT_TRUE(QFileInfo(told.from).fileName().startsWith(expected.stagingPrefix)) << told.from.toStdString();
        }
        EXPECT_EQ(told.to, expected.to);
        EXPECT_TRUE(told.beforeMade);
        // Looked at after the undo: the rename that was announced was really made.
        EXPECT_TRUE(QFileInfo::exists(told.to));
    }
}

// A folder the undo is to put files back into that is moved away while the
// undo works (the watched folders are held, so the records would follow
// that rename only after the undo's moves) gets nothing: the undo stops
// before it and leaves the file organized, rather than make the folder
// anew at its old path.
TEST_F(VeskOrganizationUndoTest, StopsRatherThanPutAFileBackIntoAFolderMovedDuringTheUndo)
{
    // Does `act` before the undo's first rename (that of the newest
    // operation, in another folder).
    class ActingHold final : public VeskMoveHold {
    public:
        explicit ActingHold(std::function<void()> act) : m_act(std::move(act)) { }
        void renaming(const QString&, const QString&) override
        {
            // The action is taken out of the member before it runs, so it runs at the first rename
            // only, and later calls find nothing to do.
            if (m_act)
                std::exchange(m_act, {})();
        }

    private:
        std::function<void()> m_act;
    };
    const struct {
        const char* name;
        // The emptied source folder is gone before the undo begins: the
        // folder above it is the one that moves.
        bool goneBefore;
        // Another folder is made where the moved one was.
        bool replaced;
    } cases[] = {
        {"the source folder renamed", false, false},
        {"the source folder renamed and another made at its path", false, true},
        {"the folder above a source folder that was gone", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ASSERT_TRUE(QDir().mkpath(library + "/Artist/Album"));
        VeskOrganizationOperation inAlbum = organize("Artist/Album/song.mp3", "song", "A/song.mp3", true);
        // Listed last and so undone first. Its rename back sets off the action, which moves the
        // other folder after the undo has begun but before it reaches `inAlbum`.
        VeskOrganizationOperation other = organize("other.mp3", "other", "B/other.mp3", true);
        write({inAlbum, other});
        if (c.goneBefore) {
            // Organizing the song as a move has emptied Album, so rmdir can remove it. Artist is
            // then the nearest folder that still exists on the way to the source.
            ASSERT_TRUE(QDir(library + "/Artist").rmdir("Album"));
        }
        const QString moved = library + (c.goneBefore ? "/Artist" : "/Artist/Album");
        // The hooks refer to variables of this round of the loop, so both are set anew in each
        // round before the undo runs.
        organizer.setMoveHold([&] {
            return std::make_shared<ActingHold>([&] {
                EXPECT_TRUE(QDir().rename(moved, moved + " Renamed"));
                if (c.replaced) {
                    EXPECT_TRUE(QDir().mkdir(moved));
                }
            });
        });

        QList<VeskOrganizationPathChange> relinked;
        organizer.setRecordRelinker([&](const QList<VeskOrganizationPathChange>& changes) {
            relinked += changes;
            return VeskRelinkOutcome();
        });

        VeskResult<VeskOrganizationUndoReport> undone = organizer.undo(manifestPath);
        ASSERT_FALSE(undone.ok());
        EXPECT_TRUE(VeskLibraryOrganizerError::is(undone.error(), VeskLibraryOrganizerError::Kind::folderMoved));
        EXPECT_EQ(relinked, (QList<VeskOrganizationPathChange>{{other.destination, other.source}}))
            << "only the file put back is followed";
        // The error names the folder that moved away, not the file that was to go into it. With
        // Album gone beforehand, that is Artist.
        EXPECT_EQ(undone.error().path, moved);
        EXPECT_EQ(readWholeFile(inAlbum.destination), "song");
        EXPECT_FALSE(QFileInfo::exists(inAlbum.source));
        // The song must not land in the folder under its new name either.
        EXPECT_FALSE(QFileInfo::exists(moved + " Renamed/" + (c.goneBefore ? "Album/" : "") + "song.mp3"));
        EXPECT_EQ(QFileInfo::exists(moved), c.replaced) << "the moved folder is not made anew";
        EXPECT_EQ(readWholeFile(other.source), "other");
    }
}

// An organized file goes only when its source path holds the bytes that
// were organized; otherwise it may be the only copy left.
TEST_F(VeskOrganizationUndoTest, RemovesAnOrganizedFileOnlyWhenItsSourceHoldsTheRecordedBytes)
{
    VeskOrganizationOperation copied = organize("copied.mp3", "copied", "A/copied.mp3", false);
    VeskOrganizationOperation copiedThenDeleted = organize("deleted.mp3", "deleted", "A/deleted.mp3", false);
    ASSERT_TRUE(QFile::remove(copiedThenDeleted.source));
    VeskOrganizationOperation copiedThenEdited = organize("edited.mp3", "edited", "A/edited.mp3", false);
    writeWholeFile(copiedThenEdited.source, "EDITED");
    VeskOrganizationOperation movedThenRefilled = organize("refilled.mp3", "refilled", "A/refilled.mp3", true);
    writeWholeFile(movedThenRefilled.source, "another song");
    // Organized as a copy, so the bytes are at both paths, and then marked as moved.
    VeskOrganizationOperation movedHalfway = organize("halfway.mp3", "halfway", "A/halfway.mp3", false);
    movedHalfway.moved = true; // the run stopped at the source's removal
    VeskOrganizationOperation sourceIsALink = organize("linked.mp3", "linked", "A/linked.mp3", false);
    ASSERT_TRUE(QFile::remove(sourceIsALink.source));
    // Reading the source now gives the recorded bytes, but through a link to the organized file.
    // Removing that file would leave a link to nothing.
    ASSERT_TRUE(QFile::link(sourceIsALink.destination, sourceIsALink.source));
    write({copied, copiedThenDeleted, copiedThenEdited, movedThenRefilled, movedHalfway, sourceIsALink});

    VeskResult<VeskOrganizationUndoReport> undone = organizer.undo(manifestPath);
    ASSERT_TRUE(undone.ok()) << undone.error().message.toStdString();
    EXPECT_FALSE(QFile::exists(copied.destination));
    EXPECT_EQ(readWholeFile(copied.source), "copied");
    EXPECT_FALSE(QFile::exists(movedHalfway.destination));
    EXPECT_EQ(readWholeFile(movedHalfway.source), "halfway");
    EXPECT_EQ(readWholeFile(copiedThenDeleted.destination), "deleted");
    EXPECT_FALSE(QFile::exists(copiedThenDeleted.source));
    EXPECT_EQ(readWholeFile(copiedThenEdited.destination), "edited");
    EXPECT_EQ(readWholeFile(copiedThenEdited.source), "EDITED");
    EXPECT_EQ(readWholeFile(movedThenRefilled.destination), "refilled");
    EXPECT_EQ(readWholeFile(movedThenRefilled.source), "another song");
    EXPECT_EQ(readWholeFile(sourceIsALink.destination), "linked");
    // The two removed are `copied` and `movedHalfway`, whose sources hold the recorded bytes. The
    // other four are kept: one source is missing, two hold other bytes, and one is a link.
    EXPECT_EQ(undone->removedCount, 2);
    EXPECT_EQ(undone->keptCount, 4);
    // `movedHalfway` now lives only at its source, so its records must follow. `movedThenRefilled`
    // was moved as well, but it stays organized and so its records stay too.
    EXPECT_EQ(undone->relinked, (QList<VeskOrganizationPathChange>{{movedHalfway.destination, movedHalfway.source}}));
}

TEST_F(VeskOrganizationUndoTest, StopsAtAnOrganizedFileThatChangedKeepingWhatWasReversed)
{
    VeskOrganizationOperation first = organize("first.mp3", "first", "A/first.mp3", false);
    VeskOrganizationOperation edited = organize("edited.mp3", "same size", "A/edited.mp3", false);
    VeskOrganizationOperation last = organize("last.mp3", "last", "A/last.mp3", true);
    write({first, edited, last});
    // Both texts are 9 bytes long, so the byte count still matches and only the digest can tell
    // the change. The edit comes after write(), which leaves the old digest in the manifest.
    writeWholeFile(edited.destination, "SAME SIZE");

    int relinkCalls = 0;
    organizer.setRecordRelinker([&](const QList<VeskOrganizationPathChange>& changes) {
        ++relinkCalls;
        // The undo goes `last`, `edited`, `first`: it has put back only `last` when it stops, and
        // `first` is not reached.
        EXPECT_EQ(changes, (QList<VeskOrganizationPathChange>{{last.destination, last.source}}));
        return qint64(0);
    });
    VeskResult<VeskOrganizationUndoReport> undone = organizer.undo(manifestPath);
    ASSERT_FALSE(undone.ok());
    EXPECT_EQ(undone.error().message,
        "Undo stopped because this organized file changed after the operation: " + edited.destination);
    EXPECT_EQ(readWholeFile(last.source), "last");
    EXPECT_FALSE(QFile::exists(last.destination));
    EXPECT_EQ(readWholeFile(edited.destination), "SAME SIZE");
    EXPECT_TRUE(QFile::exists(first.destination));
    EXPECT_EQ(relinkCalls, 1) << "what was moved back is relinked even when the undo stops";
}

TEST_F(VeskOrganizationUndoTest, SkipsAMissingOrganizedFileButRestoresItsBackup)
{
    VeskOrganizationOperation gone = organize("gone.mp3", "gone", "A/gone.mp3", true);
    recordReplaced(gone, "the file that stood there");
    // A missing organized file is not taken for a changed one. There is nothing to put back at the
    // source, so restoredCount stays 0, but the place it left is free for the backup.
    ASSERT_TRUE(QFile::remove(gone.destination));
    write({gone});
    VeskResult<VeskOrganizationUndoReport> undone = organizer.undo(manifestPath);
    ASSERT_TRUE(undone.ok()) << undone.error().message.toStdString();
    EXPECT_EQ(readWholeFile(gone.destination), "the file that stood there");
    EXPECT_FALSE(QFile::exists(gone.source));
    EXPECT_EQ(undone->restoredBackupCount, 1);
    EXPECT_EQ(undone->restoredCount, 0);
}

TEST_F(VeskOrganizationUndoTest, RefusesSourceFoldersReachedThroughALink)
{
    VeskOrganizationOperation op = organize("a.mp3", "bytes", "A/a.mp3", true);
    ASSERT_TRUE(QDir().mkpath(scratch + "/Elsewhere"));
    // The move has already emptied the library. It is replaced by a link of the same name, so the
    // recorded source path would now lead into Elsewhere.
    ASSERT_TRUE(QDir(library).removeRecursively());
    ASSERT_TRUE(QFile::link(scratch + "/Elsewhere", library));
    write({op});
    VeskResult<VeskOrganizationUndoReport> undone = organizer.undo(manifestPath);
    ASSERT_FALSE(undone.ok());
    EXPECT_TRUE(undone.error().isFile(VeskFileErrorCode::fileWriteInvalidFileName));
    EXPECT_EQ(readWholeFile(op.destination), "bytes");
    // Hidden entries count too, so a staging file left behind the link would also fail this.
    EXPECT_TRUE(QDir(scratch + "/Elsewhere").isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(VeskOrganizationUndoTest, CopiesAMoveBackAcrossFileSystems)
{
    QTemporaryDir other(QStringLiteral("/dev/shm/vesk-undo-XXXXXX"));
    struct stat a {}, b {};
    // The test needs two different devices. On a single one the undo could simply rename the file,
    // and the copy would not be exercised.
    if (!other.isValid() || ::stat("/dev/shm", &a) != 0 || ::stat(QFile::encodeName(root).constData(), &b) != 0
        || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    library = other.path() + "/Library";
    ASSERT_TRUE(QDir().mkpath(library));
    // This makes 3,145,733 bytes, five more than three whole mebibytes, so the length is not a
    // round number of blocks.
    QByteArray bytes(3 * 1'048'576 + 5, 'q');
    VeskOrganizationOperation op;
    // Deep is not made here: the undo has to make the missing source folder itself.
    op.source = library + "/Deep/a.flac";
    op.destination = root + "/A/a.flac";
    op.moved = true;
    ASSERT_TRUE(QDir().mkpath(root + "/A"));
    writeWholeFile(op.destination, bytes);
    const VeskResult<VeskFileDigest> digest = VeskLibraryOrganizer::sha256OfFile(op.destination);
    op.installedByteCount = digest->byteCount;
    op.installedSHA256 = digest->sha256;
    write({op});
    const auto hold = std::make_shared<RecordingHold>();
    organizer.setMoveHold([&] { return hold; });
    VeskResult<VeskOrganizationUndoReport> undone = organizer.undo(manifestPath);
    ASSERT_TRUE(undone.ok()) << undone.error().message.toStdString();
    EXPECT_EQ(readWholeFile(op.source), bytes);
    EXPECT_FALSE(QFile::exists(op.destination));
    EXPECT_TRUE(hiddenStagingNames(library + "/Deep").isEmpty());
    // Only the copy's rename into place is made, and the hold knew of it.
    ASSERT_EQ(hold->told.size(), 1);
    EXPECT_EQ(QFileInfo(hold->told[0].from).path(), library + "/Deep");
    EXPECT_TRUE(QFileInfo(hold->told[0].from).fileName().startsWith(".vesk-organize-undo-"));
    EXPECT_EQ(hold->told[0].to, op.source);
    EXPECT_TRUE(hold->told[0].beforeMade);
}

TEST_F(VeskOrganizationUndoTest, RefusesHalfARecordedDigestBeforeTouchingAnything)
{
    VeskOrganizationOperation sound = organize("sound.mp3", "sound", "A/sound.mp3", true);
    VeskOrganizationOperation half = organize("half.mp3", "half", "B/half.mp3", true);
    // The byte count stays recorded, so just one half of the pair is missing.
    half.installedSHA256.reset();
    // `half` comes first and so would be undone last. Were digests checked only as each
    // operation's turn came, `sound` would already be back at its source; the equal snapshots show
    // that the check covers the whole list beforehand.
    write({half, sound});
    const QMap<QString, QByteArray> before = snapshot(scratch);
    VeskResult<VeskOrganizationUndoReport> undone = organizer.undo(manifestPath);
    ASSERT_FALSE(undone.ok());
    EXPECT_EQ(undone.error().message, "Vesk refused an unsafe file or symbolic link: " + manifestPath);
    EXPECT_EQ(snapshot(scratch), before);
}

// Manifests that are damaged or do not belong where they lie are refused
// with a sentence before anything, the recovery of unfinished runs
// included, is touched.
TEST_F(VeskOrganizationUndoTest, RefusesHostileManifestsTouchingNothing)
{
    VeskOrganizationOperation op = organize("a.mp3", "bytes", "A/a.mp3", true);
    write({op});
    const QByteArray sound = readWholeFile(manifestPath);
    const auto edited = [&sound](const QString& from, const QString& to) {
        return QByteArray(sound).replace(from.toUtf8(), to.toUtf8());
    };
    // Must match the writer's spelling, spaces included. If it is not found, replace() changes
    // nothing, the manifest stays sound and the case fails because the undo succeeds.
    const QString sourceKey = "\"source\" : \"" + op.source + "\"";
    // The long source is one slash, 4092 letters and the four bytes of ".mp3", 4097 in all.
    struct Case {
        const char* name;
        QByteArray bytes;
        QString message;
    } cases[] = {
        {"root is /", edited("\"organizationRoot\" : \"" + root + "\"", "\"organizationRoot\" : \"/\""),
            Reader::unsafeRootMessage()},
        {"relative source", edited(sourceKey, "\"source\" : \"Library/a.mp3\""), Reader::unsafePathMessage()},
        {"4097-byte source", edited(sourceKey, "\"source\" : \"/" + QString(4092, 'x') + ".mp3\""),
            Reader::unsafePathMessage()},
        {"desktop entry",
            edited(sourceKey, "\"source\" : \"" + scratch + "/evil.desktop\"").replace("a.mp3\",\n", "a.desktop\",\n"),
            Reader::unsafePathMessage()},
        {"backup outside", edited(sourceKey, sourceKey + ",\n      \"replacedBackup\" : \"" + library + "/a.mp3\""),
            Reader::unsafeBackupMessage()},
        {"truncated", sound.left(sound.size() / 2), Reader::damagedMessage()},
        {"garbled", QByteArray(sound).replace('{', '<'), Reader::damagedMessage()},
    };
    bool recovered = false;
    organizer.setRecoveryHook([&recovered](const QString&) {
        recovered = true;
        return VeskStatus{};
    });
    for (const Case& c : cases) {
        writeWholeFile(manifestPath, c.bytes);
        // Taken after the damaged manifest is written, so that only the undo's own changes could
        // make a difference.
        const QMap<QString, QByteArray> before = snapshot(scratch);
        VeskResult<VeskOrganizationUndoReport> undone = organizer.undo(manifestPath);
        ASSERT_FALSE(undone.ok()) << c.name;
        EXPECT_EQ(undone.error().message, c.message) << c.name;
        EXPECT_EQ(snapshot(scratch), before) << c.name;
        EXPECT_FALSE(recovered) << c.name;
    }

    // A sound manifest under another name, or moved to another folder.
    writeWholeFile(manifestPath, sound);
    const QString renamed = root + "/manifest.json";
    ASSERT_TRUE(QFile::copy(manifestPath, renamed));
    EXPECT_EQ(organizer.undo(renamed).error().message, Reader::unexpectedNameMessage());
    const QString moved = library + "/" + QFileInfo(manifestPath).fileName();
    ASSERT_TRUE(QFile::copy(manifestPath, moved));
    // The name is right here, but the folder is not the root that the manifest records.
    EXPECT_EQ(organizer.undo(moved).error().message, Reader::unsafeRootMessage());
    EXPECT_TRUE(organizer.undo(root + "/missing.json").error().isFile(VeskFileErrorCode::fileReadTooLarge));
    EXPECT_EQ(readWholeFile(op.destination), "bytes");
    EXPECT_FALSE(recovered);
}

TEST_F(VeskOrganizationUndoTest, RecoversUnfinishedRunsFirstAndReadsTheManifestTheyLeave)
{
    VeskOrganizationOperation op = organize("a.mp3", "bytes", "A/a.mp3", true);
    write({});
    QString recoveredRoot;
    // The manifest is still empty when the undo starts, and this hook fills it in. The file goes
    // back only if the undo reads the manifest again after the recovery; with the empty list it
    // would do nothing.
    organizer.setRecoveryHook([&](const QString& organizationRoot) {
        recoveredRoot = organizationRoot;
        // The recovery finishes the run that was cut short.
        return VeskLibraryOrganizer::writeManifest({op}, manifestPath);
    });
    VeskResult<VeskOrganizationUndoReport> undone = organizer.undo(manifestPath);
    ASSERT_TRUE(undone.ok()) << undone.error().message.toStdString();
    EXPECT_EQ(recoveredRoot, root);
    EXPECT_EQ(readWholeFile(op.source), "bytes");

    organizer.setRecoveryHook([](const QString&) { return VeskStatus{VeskError::generic("Recovery failed.")}; });
    // An error from the recovery ends the undo and is handed on as it is.
    EXPECT_EQ(organizer.undo(manifestPath).error().message, "Recovery failed.");
}

TEST_F(VeskOrganizationUndoTest, EmptyManifestOnlyChecksTheRootAndCancellationStopsBeforeAnyOperation)
{
    write({});
    VeskResult<VeskOrganizationUndoReport> empty = organizer.undo(manifestPath);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(*empty, VeskOrganizationUndoReport{});

    VeskOrganizationOperation op = organize("a.mp3", "bytes", "A/a.mp3", true);
    write({op});
    std::stop_source stop;
    // The stop is requested before the undo starts, so the file still at its destination shows
    // that the token is looked at before the first operation.
    stop.request_stop();
    VeskResult<VeskOrganizationUndoReport> cancelled = organizer.undo(manifestPath, stop.get_token());
    ASSERT_FALSE(cancelled.ok());
    EXPECT_TRUE(cancelled.error().isCancelled());
    EXPECT_EQ(readWholeFile(op.destination), "bytes");
}

TEST_F(VeskOrganizationUndoTest, RelinksAFileThatWentBackEvenWhenSyncingItsFolderFails)
{
    VeskOrganizationOperation op = organize("a.mp3", "bytes", "A/a.mp3", true);
    write({op});
    QList<VeskOrganizationPathChange> relinked;
    organizer.setRecordRelinker([&relinked](const QList<VeskOrganizationPathChange>& changes) {
        relinked = changes;
        return qint64(0);
    });
    // The file has already been renamed back when this sync fails. The undo therefore reports the
    // error, but the records must still follow the file to where it now is.
    VeskFileSystemFaults::failNext(VeskFileSystemFaults::Call::fsync, EIO, 1, QStringLiteral("/Library"));
    VeskResult<VeskOrganizationUndoReport> undone = organizer.undo(manifestPath);
    // Reset before the first ASSERT, which could leave the test early and let a fault still armed
    // reach a later one.
    VeskFileSystemFaults::reset();
    ASSERT_FALSE(undone.ok());
    EXPECT_TRUE(undone.error().isPosix(EIO));
    EXPECT_EQ(readWholeFile(op.source), "bytes");
    EXPECT_EQ(relinked, (QList<VeskOrganizationPathChange>{{op.destination, op.source}}));
}

// A source path that names the organized file itself (spelt the same, or
// through a folder link) holds its bytes, but removing the organized file
// would remove the only copy.
TEST_F(VeskOrganizationUndoTest, KeepsAnOrganizedFileThatItsSourcePathAlsoNames)
{
    VeskOrganizationOperation same = organize("same.mp3", "same", "A/same.mp3", false);
    ASSERT_TRUE(QFile::remove(same.source));
    same.source = same.destination;
    VeskOrganizationOperation aliased = organize("aliased.mp3", "aliased", "A/aliased.mp3", true);
    // Alias leads to the folder A, so Alias/aliased.mp3 is the organized file itself. The two
    // paths differ as text, and the last part is a regular file and not a link, so neither
    // comparing the spelling nor looking for a link at the end would show it.
    ASSERT_TRUE(QFile::link(root + "/A", scratch + "/Alias"));
    aliased.source = scratch + "/Alias/aliased.mp3";
    write({same, aliased});

    VeskResult<VeskOrganizationUndoReport> undone = organizer.undo(manifestPath);
    ASSERT_TRUE(undone.ok()) << undone.error().message.toStdString();
    EXPECT_EQ(readWholeFile(same.destination), "same");
    EXPECT_EQ(readWholeFile(aliased.destination), "aliased");
    EXPECT_EQ(undone->keptCount, 2);
    EXPECT_EQ(undone->removedCount, 0);
}
