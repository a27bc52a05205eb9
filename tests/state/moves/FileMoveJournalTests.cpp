#include <state/moves/FileMoveJournal.h>

#include <support/TestSupport.h>

#include <QFile>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

QList<FileMoveStep> moveOf(const QString& from, const QString& to)
{
    return {FileMoveStep{{{from, to}}}};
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
    EXPECT_EQ(journal.followHeld(moveOf("/m/g", "/m/h"), {"/m"}, as).sequence, 8);
    ASSERT_EQ(journal.followedAfter(7).size(), 1);
    EXPECT_EQ(journal.followedAfter(7)[0].steps, as.steps);
    EXPECT_EQ(journal.followedAfter(7)[0].replaced, as.replaced);
    EXPECT_EQ(journal.followedAfter(7)[0].displaced, as.displaced);
    EXPECT_EQ(FileMoveJournal(path).followedAfter(7), journal.followedAfter(7));
    EXPECT_EQ(journal.note(moveOf("/m/g", "/m/h"), {"/m"}, true).sequence, 0);

    journal.forgetFollowedUpTo(8);
    journal.waitForRewrite();
    FileMoveJournal reread(path);
    EXPECT_TRUE(reread.followedAfter(0).isEmpty());
    EXPECT_EQ(reread.heldEntries().size(), 1);
    EXPECT_EQ(reread.note(moveOf("/m/i", "/m/j"), {}, false).sequence, 9);
}

// The file is read as outside input: anything but a well-formed journal
// with safe absolute paths and rising numbers is refused whole.
TEST(FileMoveJournal, RefusesWhatItDidNotWrite)
{
    const QByteArray good = FileMoveJournal::encode(
        {FileMoveJournalEntry{3, false, moveOf("/m/a", "/m/b"), {"/m"}, {"/m/b"}, {"/m/c"}},
            FileMoveJournalEntry{0, true, moveOf("/m/c", "/m/d"), {}, {}, {}}},
        3);
    const VeskResult<FileMoveJournal::Contents> decoded = FileMoveJournal::decode(good);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->lastSequence, 3);
    EXPECT_EQ(decoded->entries.size(), 2);
    EXPECT_EQ(decoded->entries[0].replaced, QStringList{"/m/b"});
    EXPECT_EQ(decoded->entries[0].displaced, QStringList{"/m/c"});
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
        QByteArray(R"({"version":1,"lastSequence":1,"entries":[{"held":true,"steps":[[["/m/a)") + '\0'
            + R"(","/m/b"]]],"watchedFolders":[]}]})"};
    for (const QByteArray& data : refused)
        EXPECT_FALSE(FileMoveJournal::decode(data).ok()) << data.toStdString();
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
