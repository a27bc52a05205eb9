/*
 * Exercises the file side of persistence on real files in a test folder: opening regular files
 * only, reading a file whole within a byte limit, and collecting the primary and backup copies of
 * a stored state. Links, pipes, folders, missing files and oversized files stand beside readable
 * ones, so each refusal has a counterpart that works. The candidate sequence builds on the same
 * rules: a copy that is absent, a link or too large is left out, and the rest come primary first.
 */
#include "VeskPersistenceTestSupport.h"

#include "core/VeskPersistenceCandidate.h"
#include "core/VeskTaskContext.h"

#include <cerrno>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include <stop_token>
#include <vector>

using namespace vesk;
using namespace vesk::test;
namespace P = vesk::VeskAtomicPersistence;

namespace {
// Both classes add nothing to PersistenceTest; they give the two groups of tests their own suite
// names.
class VeskBoundedFileReading : public PersistenceTest {};
class VeskPersistenceCandidateSequenceTest : public PersistenceTest {};
} // namespace

TEST_F(VeskBoundedFileReading, openRegularFileRefusesLinksAndSpecialFiles)
{
    writeBytes(path("regular"), "12345");
    // The link target is relative and is resolved against the folder of the link, so it names the
    // regular file next to it.
    ASSERT_EQ(::symlink("regular", QFile::encodeName(path("link")).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
    QDir(folder).mkdir(QStringLiteral("folder"));

    // A successful open hands over the descriptor, which the caller has to close.
    auto regular = P::openRegularFile(path("regular"));
    ASSERT_TRUE(regular.ok());
    EXPECT_EQ(regular->size, 5);
    ::close(regular->descriptor);

    // ELOOP is the error for a final path component that is a symbolic link when following links
    // is ruled out. The target is a readable regular file, so the link itself is the reason for
    // the refusal.
    auto link = P::openRegularFile(path("link"));
    ASSERT_FALSE(link.ok());
    EXPECT_TRUE(link.error().isPosix(ELOOP));

    // The pipe has no writer, so an ordinary blocking open for reading would hang here instead of
    // returning an error.
    for (const char* name : {"fifo", "folder"}) {
        auto special = P::openRegularFile(path(QString::fromLatin1(name)));
        ASSERT_FALSE(special.ok()) << name;
        EXPECT_TRUE(special.error().isFile(VeskFileErrorCode::fileReadUnsupportedScheme)) << name;
    }
    auto missing = P::openRegularFile(path("missing"));
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().isPosix(ENOENT));
}

TEST_F(VeskBoundedFileReading, readBoundedFileReadsOnlyWithinItsLimit)
{
    writeBytes(path("ten"), "0123456789");
    writeBytes(path("empty"), "");
    ASSERT_EQ(::symlink("ten", QFile::encodeName(path("link")).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
    QDir(folder).mkdir(QStringLiteral("folder"));

    struct Case {
        const char* name;
        qint64 limit;
        bool readable;
    };
    // A file longer than the limit is refused, never cut short: 9 for ten bytes gives nothing. The
    // largest 64-bit limit is refused as well, although the file is far smaller, and an empty file
    // counts as unreadable.
    const Case cases[] = {
        {"ten", 10, true},
        {"ten", 1'000, true},
        {"ten", 9, false},
        {"ten", 0, false},
        {"ten", -1, false},
        {"ten", std::numeric_limits<qint64>::max(), false},
        {"empty", 10, false},
        {"link", 10, false},
        {"fifo", 10, false}, // and does not block
        {"folder", 10, false},
        {"missing", 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " limit " + std::to_string(c.limit));
        auto bytes = P::readBoundedFile(path(QString::fromLatin1(c.name)), c.limit);
        // Stops the test on a mismatch, so the value below is read only when there is one.
        ASSERT_EQ(bytes.has_value(), c.readable);
        if (c.readable) {
            EXPECT_EQ(*bytes, "0123456789");
        }
    }

    std::stop_source stop;
    stop.request_stop();
    VeskTaskContext::Scope scope(stop.get_token());
    // The same file and limit succeeded above; only the stopped task makes this read fail.
    EXPECT_FALSE(P::readBoundedFile(path("ten"), 10).has_value());
}

TEST_F(VeskBoundedFileReading, readBoundedFileReadsLargeFilesWhole)
{
    // 196,625 bytes, 17 more than three times 65,536, so reading in blocks of that size ends with
    // a short one. The limit passed below equals the size exactly.
    QByteArray large(3 * 65'536 + 17, '\0');
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 31);
    writeBytes(path("large"), large);
    auto bytes = P::readBoundedFile(path("large"), large.size());
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, large);
}

TEST_F(VeskPersistenceCandidateSequenceTest, yieldsReadableCopiesPrimaryFirst)
{
    const QString primary = path("state.json");
    const QString backup = path(".state.json.backup");
    // One sequence serves all cases: collect must look at the files anew on each call, because
    // they change between the calls.
    VeskPersistenceCandidateSequence sequence(primary, 100);
    EXPECT_EQ(sequence.backup(), backup);

    struct Case {
        const char* name;
        QByteArray primary;  // empty: no file
        QByteArray backup;
        bool primaryIsLink;
        // Gives the expected order and, through its length, the expected number of candidates.
        std::vector<bool> expectedIsBackup;
    };
    // One byte over the limit of 100 given to the sequence.
    const QByteArray tooLarge(101, 'x');
    const Case cases[] = {
        {"both valid", "P", "B", false, {false, true}},
        {"missing primary", {}, "B", false, {true}},
        {"oversized primary", tooLarge, "B", false, {true}},
        {"primary is a link", {}, "B", true, {true}},
        {"nothing", {}, {}, false, {}},
    };
    // Both copies are removed first, so no case sees the files or the link of the case before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (void)P::removeItemIfPresent(primary);
        (void)P::removeItemIfPresent(backup);
        if (!c.primary.isEmpty())
            writeBytes(primary, c.primary);
        // The target exists and is small enough to read, so the primary is skipped for being a
        // link and not for being unreadable.
        if (c.primaryIsLink) {
            writeBytes(path("elsewhere"), "L");
            ASSERT_EQ(::symlink("elsewhere", QFile::encodeName(primary).constData()), 0);
        }
        if (!c.backup.isEmpty())
            writeBytes(backup, c.backup);

        const auto candidates = sequence.collect();
        ASSERT_EQ(candidates.size(), c.expectedIsBackup.size());
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            EXPECT_EQ(candidates[i].isBackup, c.expectedIsBackup[i]);
            EXPECT_EQ(candidates[i].url, candidates[i].isBackup ? backup : primary);
            EXPECT_EQ(candidates[i].data, candidates[i].isBackup ? c.backup : c.primary);
        }
    }

    // A limit of zero yields no candidates even though a primary exists, and a negative limit is
    // stored as zero.
    writeBytes(primary, "P");
    EXPECT_TRUE(VeskPersistenceCandidateSequence(primary, 0).collect().empty());
    EXPECT_EQ(VeskPersistenceCandidateSequence(primary, -5).maximumBytes(), 0);
}
