#include <state/moves/FileMoveJournal.h>

#include <support/CrashChild.h>
#include <support/TestSupport.h>

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace vesk;
using namespace vesk::test;

namespace {

QList<FileMoveStep> moveOf(const QString& from, const QString& to)
{
    return {FileMoveStep{{{from, to}}}};
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QList<qint64> sequencesOf(const FileMoveJournal& journal)
{
    QList<qint64> sequences;
    for (const FileMoveJournalEntry& entry : journal.followedAfter(0))
        sequences.append(entry.sequence);
    return sequences;
}


} // namespace

// Moves are numbered in the order they are followed, held ones when they
// are taken; a reopened journal holds what was written, and forgetting the
// moves every place holds keeps the held ones and the count.
TEST(FileMoveJournal, NumbersMovesAsFollowedAndComesBackFromDisk)
{
    const QString path = makeScratchFolder(QStringLiteral("file-moves")) + QStringLiteral("/FileMoves.json");
    {
        FileMoveJournal journal(path);
        journal.noteSequenceInUse(4);
        EXPECT_EQ(journal.note(moveOf("/m/a", "/m/b"), {"/m"}, false).sequence, 5);
        EXPECT_EQ(journal.note(moveOf("/m/c", "/m/d"), {"/m"}, true).sequence, 0);
        EXPECT_EQ(journal.note(moveOf("/m/e", "/m/f"), {}, false).sequence, 6);
        const FileMoveJournal::Noted held = journal.followHeld(moveOf("/m/c", "/m/d"), {"/m"});
        EXPECT_EQ(held.sequence, 7);
        EXPECT_TRUE(held.written);
        EXPECT_EQ(journal.followHeld(moveOf("/m/c", "/m/d"), {"/m"}).sequence, 0) << "taken once";
        EXPECT_EQ(journal.note(moveOf("/m/g", "/m/h"), {"/m"}, true).sequence, 0);
    }
    FileMoveJournal journal(path);
    EXPECT_EQ(journal.lastSequence(), 7);
    QList<qint64> after;
    for (const FileMoveJournalEntry& entry : journal.followedAfter(5))
        after.append(entry.sequence);
    EXPECT_EQ(after, (QList<qint64>{6, 7}));
    ASSERT_EQ(journal.heldEntries().size(), 1);
    EXPECT_EQ(journal.heldEntries()[0].steps, moveOf("/m/g", "/m/h"));

    // A held move is followed with what it was followed as: the steps before
    // it (a file out of sight) and the records that went or followed.
    FileMoveJournalEntry as;
    as.steps = moveOf("/m/x", "/m/.x") + moveOf("/m/g", "/m/h");
    as.replaced = {"/m/h"};
    as.displaced = {"/m/x"};
    as.outOfSight = QList<QPair<QString, QString>>{{"/m/y", "/m/.y"}};
    EXPECT_EQ(journal.followHeld(moveOf("/m/g", "/m/h"), {"/m"}, as).sequence, 8);
    ASSERT_EQ(journal.followedAfter(7).size(), 1);
    EXPECT_EQ(journal.followedAfter(7)[0].steps, as.steps);
    EXPECT_EQ(journal.followedAfter(7)[0].replaced, as.replaced);
    EXPECT_EQ(journal.followedAfter(7)[0].displaced, as.displaced);
    EXPECT_EQ(journal.followedAfter(7)[0].outOfSight, as.outOfSight);
    EXPECT_EQ(FileMoveJournal(path).followedAfter(7), journal.followedAfter(7));
    EXPECT_EQ(journal.note(moveOf("/m/g", "/m/h"), {"/m"}, true).sequence, 0);
    // At an end, a held move takes the steps of the chain it continues.
    const QList<FileMoveStep> joined = moveOf("/m/y", "/m/.y") + moveOf("/m/g", "/m/h");
    EXPECT_TRUE(journal.replaceHeldSteps({joined}));
    ASSERT_EQ(FileMoveJournal(path).heldEntries().size(), 1);
    EXPECT_EQ(FileMoveJournal(path).heldEntries()[0].steps, joined);
    EXPECT_EQ(journal.followHeld(joined, {"/m"}).sequence, 9);
    EXPECT_EQ(journal.note(moveOf("/m/g", "/m/h"), {"/m"}, true).sequence, 0);

    // What the last user's move left out of sight outlives its steps, until
    // a later move leaves nothing out of sight.
    journal.forgetFollowedUpTo(9);
    journal.waitForRewrite();
    FileMoveJournal reread(path);
    EXPECT_TRUE(reread.followedAfter(9).isEmpty());
    ASSERT_EQ(reread.followedAfter(0).size(), 1);
    EXPECT_TRUE(reread.followedAfter(0)[0].steps.isEmpty());
    EXPECT_TRUE(reread.followedAfter(0)[0].displaced.isEmpty());
    EXPECT_EQ(reread.followedAfter(0)[0].outOfSight, as.outOfSight);
    EXPECT_EQ(reread.heldEntries().size(), 1);
    EXPECT_EQ(reread.note(moveOf("/m/i", "/m/j"), {}, false).sequence, 10);
    FileMoveJournalEntry back;
    back.steps = moveOf("/m/.y", "/m/y");
    back.watchedFolders = {"/m"};
    back.outOfSight = QList<QPair<QString, QString>>{};
    EXPECT_EQ(reread.note(back).sequence, 11);
    reread.forgetFollowedUpTo(11);
    reread.waitForRewrite();
    EXPECT_TRUE(FileMoveJournal(path).followedAfter(0).isEmpty());
}

// The file is read as outside input: anything but a well-formed journal
// with safe absolute paths and rising numbers is refused whole.
TEST(FileMoveJournal, RefusesWhatItDidNotWrite)
{
    const QByteArray good = FileMoveJournal::encode(
        {FileMoveJournalEntry{3, false, moveOf("/m/a", "/m/b"), {"/m"}, {"/m/b"}, {"/m/c"}, {}, {},
                QList<QPair<QString, QString>>{{"/m/d", "/m/.d"}, {"/m/e", "/m/.e"}}, {{"/m/d", "2049:17:4410:12"}}},
            FileMoveJournalEntry{0, true, moveOf("/m/c", "/m/d"), {}, {}, {}, {}, {}, {}, {}}},
        3);
    const VeskResult<FileMoveJournal::Contents> decoded = FileMoveJournal::decode(good);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->lastSequence, 3);
    EXPECT_EQ(decoded->entries.size(), 2);
    EXPECT_EQ(decoded->entries[0].replaced, QStringList{"/m/b"});
    EXPECT_EQ(decoded->entries[0].displaced, QStringList{"/m/c"});
    EXPECT_EQ(decoded->entries[0].outOfSight, (QList<QPair<QString, QString>>{{"/m/d", "/m/.d"}, {"/m/e", "/m/.e"}}));
    EXPECT_EQ(decoded->entries[0].outOfSightIdentities, (QHash<QString, QString>{{"/m/d", "2049:17:4410:12"}}));
    EXPECT_EQ(decoded->entries[1].outOfSight, std::nullopt);
    EXPECT_EQ(FileMoveJournal::encode(decoded->entries, decoded->lastSequence), good);

    const QList<QByteArray> refused{"", "[]", "{\"version\":2,\"lastSequence\":0,\"entries\":[]}",
        "{\"version\":1,\"lastSequence\":-1,\"entries\":[]}", "{\"version\":1,\"lastSequence\":1.5,\"entries\":[]}",
        R"({"version":1,"lastSequence":2,"entries":[{"held":false,"sequence":3,"steps":[],"watchedFolders":[]}]})",
        R"({"version":1,"lastSequence":5,"entries":[{"held":false,"sequence":2,"steps":[],"watchedFolders":[]},)"
        R"({"held":false,"sequence":2,"steps":[],"watchedFolders":[]}]})",
        R"({"version":1,"lastSequence":1,"entries":[{"held":true,"steps":[[["m/a","/m/b"]]],"watchedFolders":[]}]})",
        R"({"version":1,"lastSequence":1,"entries":[{"held":true,"steps":[[["/m/a"]]],"watchedFolders":[]}]})",
        R"({"version":1,"lastSequence":1,"entries":[{"held":true,"steps":[[["/m/a","/m/b"]]],"watchedFolders":["rel"]}]})",
        R"({"version":1,"lastSequence":1,"entries":[{"held":true,"steps":[],"watchedFolders":[],"replaced":"/m/a"}]})",
        R"({"version":1,"lastSequence":1,"entries":[{"held":true,"steps":[],"watchedFolders":[],"replaced":["m/a"]}]})",
        R"({"version":1,"lastSequence":1,"entries":[{"held":true,"steps":[],"watchedFolders":[],"outOfSight":[["/m/a"]]}]})",
        R"({"version":1,"lastSequence":1,"entries":[{"held":true,"steps":[],"watchedFolders":[],"outOfSight":{}}]})",
        R"({"version":1,"lastSequence":1,"entries":[{"held":true,"steps":[],"watchedFolders":[],"outOfSight":[["/m/a","/m/.a","x"]]}]})",
        R"({"version":1,"lastSequence":1,"entries":[{"held":true,"steps":[[["/m/a","/m/b","1:2:3"]]],"watchedFolders":[]}]})",
        QByteArray(R"({"version":1,"lastSequence":1,"entries":[{"held":true,"steps":[[["/m/a)") + '\0'
            + R"(","/m/b"]]],"watchedFolders":[]}]})"};
    for (const QByteArray& data : refused)
        EXPECT_FALSE(FileMoveJournal::decode(data).ok()) << data.toStdString();
}

// An organizer run's moves, or those of a whole undo of it (each turned
// round), are named by its manifest and a digest of them: the file does not
// list them, and a start takes them from the manifest only when it still
// lists the same moves.
TEST(FileMoveJournal, AnOrganizerRunIsNamedByItsManifest)
{
    const QString manifest = QStringLiteral("/m/Vesk-Organization-Manifest.json");
    const FileMoveStep run{{{"/m/Unsorted/a.flac", "/m/Ann/a.flac"}, {"/m/Unsorted/b.flac", "/m/Bo/b.flac"}}};
    const FileMoveStep undone{{{"/m/Ann/a.flac", "/m/Unsorted/a.flac"}, {"/m/Bo/b.flac", "/m/Unsorted/b.flac"}}};
    const FileMoveStep other{{{"/m/Unsorted/a.flac", "/m/Ann/a.flac"}}};
    const struct {
        const char* name;
        // What was followed and written down under the manifest's name.
        FileMoveStep followed;
        std::optional<FileMoveStep> listed;
        QList<FileMoveStep> steps;
    } rows[] = {
        {"the manifest lists the run", run, run, {run}},
        {"the run undone", undone, run, {undone}},
        {"it lists other moves", run, other, {}},
        {"the run undone, it lists other moves", undone, other, {}},
        {"it cannot be read", run, std::nullopt, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = makeScratchFolder(QStringLiteral("file-moves-organizer")) + QStringLiteral("/FileMoves.json");
        {
            FileMoveJournalEntry entry;
            entry.steps = {row.followed};
            entry.organizerManifest = manifest;
            entry.organizerDigest = FileMoveJournal::organizerStepDigest(row.followed);
            FileMoveJournal journal(path);
            EXPECT_TRUE(journal.note(entry).written);
            EXPECT_EQ(journal.followedAfter(0)[0].steps, QList<FileMoveStep>{row.followed}) << "in memory, as followed";
        }
        const QByteArray written = fileBytes(path);
        EXPECT_TRUE(written.contains(manifest.toUtf8()));
        EXPECT_FALSE(written.contains("/m/Ann/a.flac"));

        QStringList asked;
        FileMoveJournal journal(path, [&](const QString& named) {
            asked.append(named);
            return row.listed;
        });
        EXPECT_EQ(asked, QStringList{manifest});
        ASSERT_EQ(journal.followedAfter(0).size(), 1);
        EXPECT_EQ(journal.followedAfter(0)[0].steps, row.steps);
    }
}

// A journal whose lines cannot be read falls back to its backup: the file
// as it was before it was last rewritten.
TEST(FileMoveJournal, ADamagedFileFallsBackToItsBackup)
{
    const QString folder = makeScratchFolder(QStringLiteral("file-moves-damaged"));
    const QString path = folder + QStringLiteral("/FileMoves.json");
    {
        FileMoveJournal journal(path);
        (void)journal.note(moveOf("/m/a", "/m/b"), {}, false);
        (void)journal.note(moveOf("/m/b", "/m/c"), {}, false);
        (void)journal.note(moveOf("/m/c", "/m/d"), {}, false);
        journal.forgetFollowedUpTo(1);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("{\"version\":1,");
    file.close();
    FileMoveJournal journal(path);
    EXPECT_EQ(journal.lastSequence(), 3) << "the backup holds the moves before the rewrite";
    EXPECT_EQ(journal.followedAfter(0).size(), 3);
}


// Each move is appended: what the file held stays as it was. A line a kill
// cut short (anywhere in it) leaves the moves before it, and the next move
// is written after them as if it had never been.
TEST(FileMoveJournal, AppendsEachMoveAndLeavesOutATornLastLine)
{
    const QString folder = makeScratchFolder(QStringLiteral("file-moves-torn"));
    const QString path = folder + QStringLiteral("/FileMoves.json");
    QByteArray before;
    {
        FileMoveJournal journal(path);
        for (const char* name : {"a", "b", "c"}) {
            ASSERT_TRUE(journal.note(moveOf(QStringLiteral("/m/") + name, QStringLiteral("/n/") + name), {}, false).written);
            const QByteArray now = fileBytes(path);
            EXPECT_TRUE(now.startsWith(before)) << "written again: " << now.toStdString();
            before = now;
        }
    }
    const QByteArray whole = fileBytes(path);
    const qsizetype lastLine = whole.lastIndexOf('\n', whole.size() - 2) + 1;
    for (const qsizetype kept : {lastLine + 1, (lastLine + whole.size()) / 2, whole.size() - 1}) {
        SCOPED_TRACE(kept);
        const QString torn = folder + QStringLiteral("/Torn%1.json").arg(kept);
        writeBytes(torn, whole.left(kept));
        {
            FileMoveJournal journal(torn);
            EXPECT_EQ(sequencesOf(journal), (QList<qint64>{1, 2}));
            EXPECT_EQ(journal.note(moveOf("/m/d", "/n/d"), {}, false).sequence, 3);
        }
        const VeskResult<FileMoveJournal::Contents> reread = FileMoveJournal::decode(fileBytes(torn));
        ASSERT_TRUE(reread.ok());
        EXPECT_EQ(reread->wholeBytes, fileBytes(torn).size()) << "the torn line is gone";
        ASSERT_EQ(reread->entries.size(), 3);
        EXPECT_EQ(reread->entries[2].steps, moveOf("/m/d", "/n/d"));
    }
}

// A move that would take the file past what the reader takes (here its
// count of entries) has every place save first, so that the moves they hold
// go; when that frees nothing, the file is left as it was rather than
// written in a form the next start would refuse, and the places are not
// made to save again for each move after it.
TEST(FileMoveJournal, NeverWritesAFileTheReaderWouldRefuse)
{
    const QString folder = makeScratchFolder(QStringLiteral("file-moves-limits"));
    QList<FileMoveJournalEntry> full;
    for (qsizetype index = 1; index <= FileMoveJournal::kMaximumEntries; ++index)
        full.append(FileMoveJournalEntry{index, false, moveOf("/m/a", "/m/b"), {}, {}, {}, {}, {}, {}, {}});
    const QList<FileMoveStep> next = moveOf("/m/b", "/m/c");
    for (const bool placesSave : {true, false}) {
        SCOPED_TRACE(placesSave ? "every place saves" : "a place cannot save");
        const QString path = folder + (placesSave ? QStringLiteral("/Saved.json") : QStringLiteral("/Unsaved.json"));
        writeBytes(path, FileMoveJournal::encode(full, full.size()));
        int asked = 0;
        {
            FileMoveJournal journal(path);
            ASSERT_EQ(journal.entries().size(), FileMoveJournal::kMaximumEntries);
            journal.setSaveEveryPlace([&] {
                ++asked;
                return placesSave ? journal.lastSequence() : 0;
            });
            const FileMoveJournal::Noted noted = journal.note(next, {}, false);
            EXPECT_EQ(asked, 1);
            EXPECT_EQ(noted.written, placesSave);
            EXPECT_EQ(noted.sequence, FileMoveJournal::kMaximumEntries + 1) << "followed all the same";
            if (!placesSave) {
                EXPECT_FALSE(journal.note(next, {}, false).written);
                EXPECT_EQ(asked, 1) << "asked again while nothing more is held";
            }
        }
        const VeskResult<FileMoveJournal::Contents> onDisk = FileMoveJournal::decode(fileBytes(path));
        ASSERT_TRUE(onDisk.ok());
        if (placesSave) {
            ASSERT_EQ(onDisk->entries.size(), 1);
            EXPECT_EQ(onDisk->entries[0].steps, next);
        } else {
            EXPECT_EQ(onDisk->entries, full);
        }
    }
}

namespace {

constexpr const char* kKilledJournalFolderVariable = "VESK_TEST_KILLED_FILE_MOVES_FOLDER";

void say(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QList<FileMoveStep> numberedMove(qint64 number)
{
    return moveOf(QStringLiteral("/m/%1").arg(number), QStringLiteral("/m/%1").arg(number + 1));
}

} // namespace

// The child: writes moves down one after another, forgets all but the last
// three of them every seventh move, and has the file rewritten without them
// every twenty-first (on a pool thread), until killed; it says which moves
// were written.
TEST(FileMoveJournalCrashChild, notesUntilKilled)
{
    const QByteArray folder = qgetenv(kKilledJournalFolderVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of AKillAnywhereLeavesTheMovesWrittenBeforeIt";
    FileMoveJournal journal(QString::fromLocal8Bit(folder) + QStringLiteral("/FileMoves.json"));
    say("start " + QByteArray::number(journal.lastSequence()));
    for (;;) {
        const FileMoveJournal::Noted noted = journal.note(numberedMove(journal.lastSequence() + 1), {}, false);
        if (!noted.written) {
            say("error");
            std::_Exit(3);
        }
        say("done " + QByteArray::number(noted.sequence));
        if (noted.sequence % 7 == 0)
            journal.forgetFollowedUpTo(noted.sequence - 3);
        if (noted.sequence % 21 == 0)
            journal.waitForRewrite();
    }
}

// Killed anywhere (in an append, in a rewrite), the writer leaves a file
// the reader takes whole, holding every move it had said was written and
// not forgotten, each as it was written; the next writer goes on from it.
TEST(FileMoveJournal, AKillAnywhereLeavesTheMovesWrittenBeforeIt)
{
    const QString folder = makeScratchFolder(QStringLiteral("file-moves-killed"));
    const QString path = folder + QStringLiteral("/FileMoves.json");
    test::KillMoments moments;
    qint64 lastDone = 0;
    for (int kill = 0; kill < 12; ++kill) {
        SCOPED_TRACE(kill);
        {
            test::CrashChild child(QStringLiteral("FileMoveJournalCrashChild.notesUntilKilled"),
                {{kKilledJournalFolderVariable, QFile::encodeName(folder)},
                    {"TMPDIR", QFile::encodeName(makeScratchFolder(QStringLiteral("child-home")))}});
            ASSERT_TRUE(test::killAfterStart(child, moments.between(5, 120)));
            for (const QByteArray& line : child.output().split('\n'))
                if (line.startsWith("done "))
                    lastDone = std::max(lastDone, line.mid(5).toLongLong());
        }
        // Killed before its first move was whole: no file yet.
        if (!QFile::exists(path)) {
            EXPECT_EQ(lastDone, 0);
            continue;
        }
        const VeskResult<FileMoveJournal::Contents> onDisk = FileMoveJournal::decode(fileBytes(path));
        ASSERT_TRUE(onDisk.ok());
        EXPECT_GE(onDisk->lastSequence, lastDone);
        QList<qint64> sequences;
        for (const FileMoveJournalEntry& entry : onDisk->entries) {
            sequences.append(entry.sequence);
            EXPECT_EQ(entry.steps, numberedMove(entry.sequence));
        }
        for (qint64 sequence = std::max<qint64>(1, lastDone - 2); sequence <= lastDone; ++sequence)
            EXPECT_TRUE(sequences.contains(sequence)) << sequence;
    }
    EXPECT_GT(lastDone, 12) << "the kills came before any move was written";
}
