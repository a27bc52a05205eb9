// What a tag write killed on the way leaves beside the user's file is
// cleared at the next start, from the journal of writes under way.

#include "support/TestFiles.h"

#include "tags/VeskMetadataWriter.h"
#include "tags/VeskTagBackup.h"
#include "tags/VeskTagWriteJournal.h"

#include "core/VeskStagingFileLock.h"
#include "core/VeskUuid.h"
#include "library/LibraryTrackRecord.h"
#include "support/CrashChild.h"
#include "support/TestSupport.h"
#include "support/ToolProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>

#include <gtest/gtest.h>

#include <cstdio>

using namespace vesk;
using namespace vesk::test;

namespace {

const QByteArray kOld("old audio");
const QByteArray kNew("new audio");
const QString kBackups = QString::fromLatin1(kTagBackupFolderName);

// Every file below `folder`, hidden ones too, with its content.
QMap<QString, QByteArray> contentsBelow(const QString& folder)
{
    QMap<QString, QByteArray> found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        found.insert(QDir(folder).relativeFilePath(path), readWholeFile(path));
    }
    return found;
}

struct LeftoverCase {
    const char* name;
    // What the folder holds before the recovery ("" for a file's absence).
    QMap<QString, QByteArray> before;
    QMap<QString, QByteArray> after;
    VeskTagWriteLeftovers counts;
    // A name whose file a live writer holds.
    QString held;
};

} // namespace

TEST(VeskTagWriteJournal, deadWritesLeftoversAreClearedAndOthersKept)
{
    const QString uuid = makeUuidString();
    const QString exported = ".vesk-export-" + uuid + ".wav";
    const QString rewritten = ".vesk-" + uuid + "-Song.wav";
    const QString replaced = ".vesk-replaced-Song.wav-" + uuid;
    const QString onItsWay = kBackups + "/.vesk-tag-backup-" + uuid + ".wav";
    const QMap<QString, QByteArray> unrelated{{".hidden", "a"}, {".vesk-export-not-a-uuid.wav", "b"},
        {".vesk-export-" + uuid + ".flac", "c"}, {".vesk-" + uuid + "-Other.wav", "d"},
        {".vesk-replaced-Other.wav-" + uuid, "e"}, {"Other.wav", "f"}, {kBackups + "/Song-2026.wav", "g"}};
    QMap<QString, QByteArray> unrelatedAndSong = unrelated;
    unrelatedAndSong.insert("Song.wav", kNew);

    const LeftoverCase cases[] = {
        {"export copy only", {{"Song.wav", kOld}, {exported, kNew}}, {{"Song.wav", kOld}}, {1, 0}, {}},
        {"rewrite copy", {{"Song.wav", kOld}, {rewritten, kNew}}, {{"Song.wav", kOld}}, {1, 0}, {}},
        {"rollback copy, file in place", {{"Song.wav", kNew}, {replaced, kOld}}, {{"Song.wav", kNew}}, {1, 0}, {}},
        {"rollback copy, file missing", {{replaced, kOld}}, {{"Song.wav", kOld}}, {0, 1}, {}},
        {"backup on its way", {{"Song.wav", kOld}, {onItsWay, kOld}}, {{"Song.wav", kOld}}, {1, 0}, {}},
        {"all at once", {{"Song.wav", kNew}, {exported, kNew}, {rewritten, kNew}, {replaced, kOld}, {onItsWay, kOld}},
            {{"Song.wav", kNew}}, {4, 0}, {}},
        {"unrelated hidden files", unrelatedAndSong, unrelatedAndSong, {0, 0}, {}},
        {"a live writer's copy", {{"Song.wav", kOld}, {exported, kNew}}, {{"Song.wav", kOld}, {exported, kNew}},
            {0, 0}, exported},
    };
    for (const LeftoverCase& row : cases) {
        SCOPED_TRACE(row.name);
        const QString folder = makeScratchFolder(QStringLiteral("leftovers"));
        for (auto it = row.before.cbegin(); it != row.before.cend(); ++it) {
            QDir(folder).mkpath(QFileInfo(folder + "/" + it.key()).path());
            ASSERT_TRUE(writeWholeFile(folder + "/" + it.key(), it.value()));
        }
        VeskStagingFileLock held;
        if (!row.held.isEmpty()) {
            auto hold = VeskStagingFileLock::hold(folder + "/" + row.held);
            ASSERT_TRUE(hold);
            held = std::move(*hold);
        }
        const VeskTagWriteLeftovers cleared = VeskTagWriteJournal::removeLeftovers(folder + "/Song.wav");
        EXPECT_EQ(cleared.removedCount, row.counts.removedCount);
        EXPECT_EQ(cleared.restoredCount, row.counts.restoredCount);
        QMap<QString, QByteArray> after = contentsBelow(folder);
        EXPECT_EQ(after.keys(), row.after.keys());
        EXPECT_EQ(after, row.after);
    }
}

TEST(VeskTagWriteJournal, onlyEntriesOfDeadWritesAreRecovered)
{
    const QString journal = makeScratchFolder(QStringLiteral("journal"));
    const QString album = makeScratchFolder(QStringLiteral("album"));
    const QString song = album + "/Song.wav";
    const QString exported = album + "/.vesk-export-" + makeUuidString() + ".wav";
    ASSERT_TRUE(writeWholeFile(song, kOld));
    ASSERT_TRUE(writeWholeFile(exported, kNew));

    {
        // A live write's entry keeps the recovery away from its folder.
        auto live = VeskTagWriteJournal::begin(song, journal);
        ASSERT_TRUE(live);
        EXPECT_EQ(QDir(journal).entryList(QDir::Files | QDir::Hidden).size(), 1);
        EXPECT_EQ(VeskTagWriteJournal::recoverUnfinishedWrites(journal), VeskTagWriteLeftovers{});
        EXPECT_TRUE(QFile::exists(exported));
    }
    // A write that ends takes its entry with it.
    EXPECT_TRUE(QDir(journal).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // What a write that died leaves: its entry, unlocked, and one torn
    // while it was made.
    ASSERT_TRUE(writeWholeFile(journal + "/" + makeUuidString() + ".json", "{\"file\":\"" + song.toUtf8() + "\"}"));
    ASSERT_TRUE(writeWholeFile(journal + "/.entry-" + makeUuidString(), "{\"fi"));
    EXPECT_EQ(VeskTagWriteJournal::recoverUnfinishedWrites(journal), (VeskTagWriteLeftovers{1, 0}));
    EXPECT_FALSE(QFile::exists(exported));
    EXPECT_EQ(readWholeFile(song), kOld);
    EXPECT_TRUE(QDir(journal).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// A run's entry names each folder it writes in. While the run lives its
// folders are left alone; once it is dead, every writer's leftover in them
// is cleared, whatever file it was for, and nothing else is: not another
// folder's, not files that are no writer's, not a live writer's copy. A
// line cut short while it was added names nothing.
TEST(VeskTagWriteJournal, aRunsEntryClearsEachFolderItNames)
{
    const QString journal = makeScratchFolder(QStringLiteral("journal"));
    const QString first = makeScratchFolder(QStringLiteral("first"));
    const QString second = makeScratchFolder(QStringLiteral("second"));
    const QString elsewhere = makeScratchFolder(QStringLiteral("elsewhere"));
    const QString uuid = makeUuidString();
    const QMap<QString, QByteArray> left{{".vesk-export-" + uuid + ".wav", kNew}, {".vesk-" + uuid + "-Two.flac", kNew},
        {".vesk-replaced-One.wav-" + uuid, kOld}, {kBackups + "/.vesk-tag-backup-" + uuid + ".flac", kOld}};
    const QMap<QString, QByteArray> kept{{"One.wav", kNew}, {"Two.flac", kOld}, {".hidden", "a"},
        {".vesk-export-not-a-uuid.wav", "b"}, {".vesk-replaced-notes.txt-" + uuid, "c"},
        {kBackups + "/One-2026.wav", "d"}};
    const QString held = ".vesk-export-" + makeUuidString() + ".m4a";
    auto fill = [](const QString& folder, const QMap<QString, QByteArray>& files) {
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            QDir(folder).mkpath(QFileInfo(folder + "/" + it.key()).path());
            ASSERT_TRUE(writeWholeFile(folder + "/" + it.key(), it.value()));
        }
    };
    QMap<QString, QByteArray> all = kept;
    all.insert(left);
    fill(first, all);
    fill(second, {{".vesk-export-" + uuid + ".aiff", kNew}, {held, kNew}});
    // A rollback copy whose file is missing goes back under its name.
    fill(second, {{".vesk-replaced-Gone.mp3-" + uuid, kOld}});
    fill(elsewhere, {{".vesk-export-" + uuid + ".wav", kNew}});
    auto holding = VeskStagingFileLock::hold(second + "/" + held);
    ASSERT_TRUE(holding);

    {
        auto run = VeskTagWriteJournal::beginRun(first, journal);
        ASSERT_TRUE(run);
        ASSERT_TRUE(run->hasRoomFor(second));
        ASSERT_TRUE(run->addFolder(second));
        EXPECT_EQ(QDir(journal).entryList(QDir::Files | QDir::Hidden).size(), 1);
        EXPECT_EQ(VeskTagWriteJournal::recoverUnfinishedWrites(journal), VeskTagWriteLeftovers{});
        EXPECT_EQ(contentsBelow(first), all);
    }
    EXPECT_TRUE(QDir(journal).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // What a dead run leaves: its entry, the last line cut short.
    const QByteArray entry = VeskTagWriteJournal::folderLine(first) + VeskTagWriteJournal::folderLine(second)
        + VeskTagWriteJournal::folderLine(elsewhere).chopped(5);
    ASSERT_EQ(VeskTagWriteJournal::entryTargets(entry),
        (QList<VeskTagWriteTarget>{{first, true}, {second, true}}));
    ASSERT_TRUE(writeWholeFile(journal + "/" + makeUuidString() + ".json", entry));
    EXPECT_EQ(VeskTagWriteJournal::recoverUnfinishedWrites(journal), (VeskTagWriteLeftovers{5, 1}));
    EXPECT_EQ(contentsBelow(first), kept);
    EXPECT_EQ(contentsBelow(second),
        (QMap<QString, QByteArray>{{held, kNew}, {"Gone.mp3", kOld}}));
    EXPECT_TRUE(QFile::exists(elsewhere + "/.vesk-export-" + uuid + ".wav"));
    EXPECT_TRUE(QDir(journal).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// ---- A real kill -------------------------------------------------------------

namespace {

constexpr const char* kAlbumVariable = "VESK_TEST_TAG_JOURNAL_ALBUM";
// Set when the child writes as one batch, as the suite does.
constexpr const char* kBatchVariable = "VESK_TEST_TAG_JOURNAL_BATCH";
constexpr int kKills = 6;

LibraryTrackRecord titled(const QString& path, int generation)
{
    LibraryTrackRecord record;
    record.id = path;
    record.path = path;
    record.title = QStringLiteral("Take %1").arg(generation);
    return record;
}

// The journal folder of the child whose scratch home lies below `temporary`.
QString childJournal(const QString& temporary)
{
    QDirIterator it(temporary, {QStringLiteral("TagWriter")}, QDir::Dirs, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

} // namespace

TEST(VeskTagWriteJournalChild, writesTagsUntilKilled)
{
    const QByteArray album = qgetenv(kAlbumVariable);
    if (album.isEmpty())
        GTEST_SKIP() << "runs only as the child of killedWritesLeaveNothingAfterRecovery";
    const QString path = QString::fromLocal8Bit(album) + QStringLiteral("/Song.wav");
    VeskMetadataWriter writer;
    auto writeUntilKilled = [&] {
        std::puts("start");
        std::fflush(stdout);
        for (int generation = 1;; ++generation) {
            if (!writer.writeTags(titled(path, generation), std::nullopt, generation % 3 == 0).succeeded) {
                std::puts("error");
                std::fflush(stdout);
                std::_Exit(3);
            }
        }
    };
    if (qEnvironmentVariableIsEmpty(kBatchVariable)) {
        writeUntilKilled();
    } else {
        const VeskMetadataWriter::Batch batch = writer.batch();
        writeUntilKilled();
    }
}

TEST(VeskTagWriteJournal, killedWritesLeaveNothingAfterRecovery)
{
    if (!qEnvironmentVariableIsEmpty(kAlbumVariable))
        GTEST_SKIP() << "inside the child";
    const QString album = makeScratchFolder(QStringLiteral("album"));
    const QString song = album + QStringLiteral("/Song.wav");
    ASSERT_EQ(runTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=20", "-ac",
                                    "2", "-bitexact", song}),
        0);
    const QByteArray audio = decodedAudioMd5(song);
    test::KillMoments moments;
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        const QString temporary = makeScratchFolder(QStringLiteral("child-temporary"));
        // Every other child writes as one batch, recorded by its folder.
        test::CrashChild child(QStringLiteral("VeskTagWriteJournalChild.writesTagsUntilKilled"),
            {{kAlbumVariable, QFile::encodeName(album)}, {"TMPDIR", QFile::encodeName(temporary)},
                {kBatchVariable, kill % 2 ? "1" : ""}});
        ASSERT_TRUE(test::killAfterStart(child, moments.between(20, 300)));

        const QString journal = childJournal(temporary);
        if (journal.isEmpty()) {
            // Killed before its first write began (a loaded machine is slow
            // to start it): nothing was touched.
            EXPECT_EQ(hiddenStagingNames(album), QStringList{});
            EXPECT_EQ(decodedAudioMd5(song), audio);
            continue;
        }
        const qsizetype left = hiddenStagingNames(album).size() + hiddenStagingNames(album + "/" + kBackups).size();
        const VeskTagWriteLeftovers cleared = VeskTagWriteJournal::recoverUnfinishedWrites(journal);
        std::printf("kill %d: %lld hidden copies left, %lld removed and %lld put back\n", kill,
            static_cast<long long>(left), static_cast<long long>(cleared.removedCount),
            static_cast<long long>(cleared.restoredCount));
        EXPECT_EQ(hiddenStagingNames(album), QStringList{});
        EXPECT_EQ(hiddenStagingNames(album + "/" + kBackups), QStringList{});
        EXPECT_TRUE(QDir(journal).entryList(QDir::Files | QDir::Hidden).isEmpty());
        EXPECT_EQ(decodedAudioMd5(song), audio);
    }
}
