/*
 * Runs P::write, P::restorePrimary and loadPersistedState on real files and checks the bytes they
 * leave behind. A write puts new content at the primary's name and turns the previous primary into
 * the backup; a load tries the primary, then the backup. The two are linked: what a load refused
 * or found blocking is moved aside by the next write under a .vesk-corrupt- name, so the order of
 * load and write decides the outcome in several tests. Faults are armed just ahead of the call
 * they should hit, and they are used up by it.
 */
#include "VeskPersistenceTestSupport.h"

#include "core/VeskPersistenceLoad.h"
#include "core/VeskTaskContext.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <QFileInfo>

#include <cerrno>
#include <stop_token>
#include <thread>
#include <unistd.h>

using namespace vesk;
using namespace vesk::test;
namespace P = vesk::VeskAtomicPersistence;
using Faults = VeskFileSystemFaults::Call;

namespace {

// Counted in bytes and inclusive. Tests go over it on purpose, with kLimit + 1 bytes or with two
// blocks of 600.
constexpr qint64 kLimit = 1'000;

// The paths are worked out anew on every call, so a test that assigns a new `folder` for each case
// goes on with the files of that folder.
class VeskAtomicWrite : public PersistenceTest {
protected:
    QString primary() const { return path("state.json"); }
    QString backup() const { return path(".state.json.backup"); }

    // Returns the contents, not the names, because the part of the name after the last dash is not
    // known to the test. Sorting makes the result independent of those names. `name` is the bare
    // file name: "state.json" finds entries starting with ".vesk-corrupt-state.json-".
    QStringList corruptCopies(const QString& name) const
    {
        QStringList contents;
        for (const QString& file : namesStartingWith(folder, ".vesk-corrupt-" + name + "-"))
            contents.append(QString::fromUtf8(readBytes(path(file))));
        contents.sort();
        return contents;
    }

    // Covers new content, backups in the making and rollback copies. A write that has returned,
    // with or without success, must leave none of them. The ".vesk-data-staging-" files of
    // streamed writes are not included and need a check of their own.
    QStringList stagingLeftovers() const
    {
        return namesStartingWith(folder, ".vesk-staging-") + namesStartingWith(folder, ".vesk-backup-staging-")
            + namesStartingWith(folder, ".vesk-replaced-");
    }
};

// A store's document: {"version": n, "value": text}. Versions above 1 come
// from a newer release and are turned down.
QByteArray document(const QString& value, int version = 1)
{
    // QJsonObject keeps its keys sorted, so equal arguments give equal bytes. The tests rely on
    // this when they compare a file with a fresh call of document().
    return QJsonDocument(QJsonObject{{"version", version}, {"value", value}}).toJson(QJsonDocument::Compact);
}

// Gives the loader its verdict on a copy: an error means the copy is refused, a value means it is
// used.
VeskResult<QString> decodeDocument(const VeskPersistenceCandidate& candidate)
{
    QJsonParseError error{};
    const QJsonDocument parsed = QJsonDocument::fromJson(candidate.data, &error);
    // Valid JSON that is not an object, such as an array, is refused like broken text.
    if (error.error != QJsonParseError::NoError || !parsed.isObject())
        return VeskError::decoding({}, candidate.url);
    // toInt() gives 0 for a missing or non-numeric version, so such a document is refused here
    // too, not just one with version 2.
    if (parsed.object().value("version").toInt() != 1)
        return VeskError::decoding(QStringLiteral("The file was written by a newer version."), candidate.url);
    return parsed.object().value("value").toString();
}

// Uses the same limit as the writes, so whatever they accept is small enough to be loaded.
VeskPersistenceLoadResult<QString> load(const QString& destination)
{
    return loadPersistedState<QString>(destination, kLimit, decodeDocument);
}

} // namespace

// The destination lies in a folder that does not exist yet. If a refused write had got as far as
// preparing its files, that folder would be there afterwards.
TEST_F(VeskAtomicWrite, refusesBadArgumentsBeforeTouchingAnything)
{
    const QString destination = path("not-yet/state.json");
    struct Case {
        const char* name;
        QByteArray data;
        qint64 limit;
    };
    const Case cases[] = {
        {"empty data", "", 10},
        {"zero limit", "x", 0},
        {"negative limit", "x", -1},
        {"one byte over", "0123456789", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VeskStatus status = P::write(c.data, destination, c.limit);
        ASSERT_FALSE(status.ok());
        EXPECT_TRUE(status.error().isFile(VeskFileErrorCode::fileWriteOutOfSpace));
        EXPECT_FALSE(exists(path("not-yet")));
    }
    // The same ten bytes that were refused with a limit of 9 pass with a limit of 10, and the
    // missing folder is now created.
    ASSERT_TRUE(P::write("0123456789", destination, 10).ok());
    EXPECT_EQ(readBytes(destination), "0123456789");
}

TEST_F(VeskAtomicWrite, keepsThePreviousContentAsTheBackup)
{
    ASSERT_TRUE(P::write("first", primary(), kLimit).ok());
    EXPECT_EQ(readBytes(primary()), "first");
    EXPECT_FALSE(exists(backup()));

    ASSERT_TRUE(P::write("second", primary(), kLimit).ok());
    ASSERT_TRUE(P::write("third", primary(), kLimit).ok());
    // One generation is kept: after "first", "second" and "third" the backup holds "second", and
    // "first" is gone.
    EXPECT_EQ(readBytes(primary()), "third");
    EXPECT_EQ(readBytes(backup()), "second");
    EXPECT_TRUE(stagingLeftovers().isEmpty());

    // A new primary has the default permissions of a new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat status {};
    ::stat(QFile::encodeName(primary()).constData(), &status);
    // The mask can be read only by setting it, which is why it is set to 0 and put back above.
    // With a mask of 022 the expected mode is 0666 & ~022 = 0644.
    EXPECT_EQ(status.st_mode & 0777, 0666u & ~mask);
}

TEST_F(VeskAtomicWrite, copiesThePreviousPrimaryWhereLinksAreRefused)
{
    ASSERT_TRUE(P::write("first", primary(), kLimit).ok());
    // Fails a single hard link of the primary with EPERM, as a file system without hard links
    // does. The write must then make the backup by copying, with the same result for the caller.
    VeskFileSystemFaults::failNext(Faults::link, EPERM, 1, primary());
    ASSERT_TRUE(P::write("second", primary(), kLimit).ok());
    EXPECT_EQ(readBytes(primary()), "second");
    EXPECT_EQ(readBytes(backup()), "first");
    EXPECT_TRUE(stagingLeftovers().isEmpty());
}

// An empty primary, or one of 1,001 bytes, could not be loaded again. As a backup it would push
// out a good copy, so the existing backup has to stay.
TEST_F(VeskAtomicWrite, movesAnEmptyOrOversizedPrimaryAsideInsteadOfBackingItUp)
{
    const QByteArray oversized(kLimit + 1, 'o');
    for (const QByteArray& previous : {QByteArray(), oversized}) {
        SCOPED_TRACE(previous.size());
        writeBytes(primary(), previous);
        writeBytes(backup(), "good backup");
        ASSERT_TRUE(P::write("new", primary(), kLimit).ok());
        EXPECT_EQ(readBytes(primary()), "new");
        EXPECT_EQ(readBytes(backup()), "good backup");
        // Both rounds share one folder, so the second also finds the copy set aside by the first.
        // That is why this asks for containment and not for an exact list.
        EXPECT_TRUE(corruptCopies("state.json").contains(QString::fromLatin1(previous)));
    }
}

// No load comes before these writes, so nothing has been noted about the entries in the way and
// the write refuses. After a load the same kinds of entry are moved aside instead, as
// aLinkOrFolderAtTheNameIsSetAsideByTheNextSave shows.
TEST_F(VeskAtomicWrite, neverWritesThroughLinksOrOverFolders)
{
    writeBytes(path("target"), "target");
    ASSERT_EQ(::symlink("target", QFile::encodeName(primary()).constData()), 0);
    VeskStatus linked = P::write("new", primary(), kLimit);
    ASSERT_FALSE(linked.ok());
    EXPECT_TRUE(linked.error().isPosix(ELOOP));
    EXPECT_EQ(readBytes(path("target")), "target");
    ::unlink(QFile::encodeName(primary()).constData());

    // A backup name that cannot be replaced stops every replacing write.
    ASSERT_TRUE(P::write("sound", primary(), kLimit).ok());
    // The name is still free, because the single write before it had no previous content to back
    // up.
    QDir(folder).mkdir(QStringLiteral(".state.json.backup"));
    EXPECT_FALSE(P::write("new", primary(), kLimit).ok());
    EXPECT_EQ(readBytes(primary()), "sound");
    QDir(folder).rmdir(QStringLiteral(".state.json.backup"));
    ASSERT_EQ(::symlink("target", QFile::encodeName(backup()).constData()), 0);
    EXPECT_FALSE(P::write("new", primary(), kLimit).ok());
    EXPECT_EQ(readBytes(primary()), "sound");
    EXPECT_EQ(readBytes(path("target")), "target");
    EXPECT_TRUE(stagingLeftovers().isEmpty());
}

// A document streamed in blocks lands like one handed over whole; one that
// fails, comes out empty or grows past the limit leaves the state as it was.
TEST_F(VeskAtomicWrite, streamedDocumentsLandWholeOrNotAtAll)
{
    // Without an expected error a case either succeeds or, if failsAtTheEnd is set, fails with an
    // error whose code is not checked.
    struct Case {
        const char* name;
        QList<QByteArray> blocks;
        bool failsAtTheEnd;
        std::optional<VeskFileErrorCode> expectedError;
    };
    // The first case adds up to 6 + 600 + 5 = 611 bytes and fits into 1,000. In the third each
    // block fits alone, but together they make 1,200, so the limit has to be applied to the
    // running total.
    const Case cases[] = {
        {"three blocks", {"first ", QByteArray(600, 'x'), " last"}, false, std::nullopt},
        {"nothing produced", {}, false, VeskFileErrorCode::fileWriteOutOfSpace},
        {"past the limit", {QByteArray(600, 'a'), QByteArray(600, 'b')}, false, VeskFileErrorCode::fileWriteOutOfSpace},
        {"producer fails", {"partial"}, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps the backup of a case that landed from showing up in the
        // next one.
        folder = makeScratchFolder(QStringLiteral("streamed"));
        ASSERT_TRUE(P::write("old", primary(), kLimit).ok());
        const VeskStatus written = P::write(
            [&](VeskStreamedDataSink& sink) -> VeskStatus {
                for (const QByteArray& block : c.blocks) {
                    // Errors from the sink are handed back unchanged, so the write can report the
                    // limit under its own code.
                    if (VeskStatus appended = sink.append(block.constData(), block.size()); !appended)
                        return appended;
                    if (VeskStatus flushed = sink.flush(); !flushed)
                        return flushed;
                }
                // By now "partial" has been appended and flushed, so the failure comes when there
                // is already content to throw away.
                if (c.failsAtTheEnd)
                    return VeskError::generic(QStringLiteral("The producer gave up."));
                return {};
            },
            primary(), kLimit);
        const bool lands = !c.failsAtTheEnd && !c.expectedError;
        EXPECT_EQ(written.ok(), lands);
        if (c.expectedError) {
            EXPECT_TRUE(written.error().isFile(*c.expectedError));
        }
        EXPECT_EQ(readBytes(primary()), lands ? c.blocks.join() : QByteArray("old"));
        // A write that landed has made "old" the backup. One that failed leaves no backup at all,
        // since "old" was the first write into the folder.
        EXPECT_EQ(readBytes(backup()), lands ? QByteArray("old") : QByteArray());
        EXPECT_TRUE(stagingLeftovers().isEmpty());
        EXPECT_TRUE(namesStartingWith(folder, ".vesk-data-staging-").isEmpty());
    }
}

TEST_F(VeskAtomicWrite, restorePrimaryRecreatesOnlyAMissingPrimaryFromTheExactBackup)
{
    writeBytes(backup(), "backup bytes");
    // The bytes differ from the backup in the last letter only and have the same length, so
    // comparing sizes would not be enough to tell them apart.
    VeskStatus differs = P::restorePrimary("backup byteZ", primary(), kLimit);
    ASSERT_FALSE(differs.ok());
    EXPECT_TRUE(differs.error().isFile(VeskFileErrorCode::fileReadCorruptFile));
    EXPECT_FALSE(exists(primary()));

    ASSERT_TRUE(P::restorePrimary("backup bytes", primary(), kLimit).ok());
    EXPECT_EQ(readBytes(primary()), "backup bytes");
    EXPECT_EQ(readBytes(backup()), "backup bytes");

    // A primary that exists is not replaced, even though its content already equals the backup.
    VeskStatus present = P::restorePrimary("backup bytes", primary(), kLimit);
    ASSERT_FALSE(present.ok());
    EXPECT_TRUE(present.error().isFile(VeskFileErrorCode::fileWriteUnknown));
    EXPECT_TRUE(stagingLeftovers().isEmpty());
}

// Without a primary the backup may be the only copy of the user's data: it
// survives a failed write untouched and a successful one as a corrupt copy.
TEST_F(VeskAtomicWrite, aBackupWithoutPrimaryIsNeverDeleted)
{
    writeBytes(backup(), "only copy");
    // The fault is matched by a part of the staging file's name and hits the rename that would put
    // the new content in place. It applies once, so the second write below gets through.
    VeskFileSystemFaults::failNext(Faults::rename, EIO, 1, QStringLiteral(".vesk-staging-"));
    ASSERT_FALSE(P::write("new", primary(), kLimit).ok());
    EXPECT_EQ(readBytes(backup()), "only copy");
    EXPECT_FALSE(exists(primary()));

    ASSERT_TRUE(P::write("new", primary(), kLimit).ok());
    EXPECT_EQ(readBytes(primary()), "new");
    // There was no primary to become the new backup, and the old one has been moved aside, so the
    // name stays free.
    EXPECT_FALSE(exists(backup()));
    EXPECT_EQ(corruptCopies(".state.json.backup"), QStringList{"only copy"});
}

TEST_F(VeskAtomicWrite, aFailedSyncMeansNotSaved)
{
    ASSERT_TRUE(P::write("old", primary(), kLimit).ok());
    // The new bytes have been written when this fails, but without the sync they might not outlast
    // a power loss. The write therefore has to report the error and keep "old".
    VeskFileSystemFaults::failNext(Faults::fsync, EIO, 1, QStringLiteral(".vesk-staging-"));
    VeskStatus status = P::write("new", primary(), kLimit);
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(status.error().isPosix(EIO));
    EXPECT_EQ(readBytes(primary()), "old");
    EXPECT_TRUE(stagingLeftovers().isEmpty());
}

TEST_F(VeskAtomicWrite, loaderFallsBackToTheBackupAndRestoresThePrimary)
{
    writeBytes(primary(), "{not json");
    writeBytes(backup(), document("saved"));
    // Because the backup decodes, the load itself repairs the folder: it moves the broken primary
    // aside and writes the backup's bytes to the primary's name. When no copy decodes, it leaves
    // the files alone.
    const auto loaded = load(primary());
    ASSERT_EQ(loaded.state, QStringLiteral("saved"));
    EXPECT_TRUE(loaded.report.usedBackup);
    EXPECT_FALSE(loaded.report.refusedExistingData);
    EXPECT_EQ(corruptCopies("state.json"), QStringList{"{not json"});
    ASSERT_EQ(loaded.report.movedAsidePaths.size(), 1);
    EXPECT_EQ(readBytes(primary()), document("saved"));
    EXPECT_EQ(readBytes(backup()), document("saved"));
}

// A read error says nothing about a copy's content: the loader reports the
// copy and does not replace or move it.
TEST_F(VeskAtomicWrite, aCopyThatCannotBeReadNowIsReportedAndLeftInPlace)
{
    writeBytes(primary(), document("newer"));
    writeBytes(backup(), document("older"));
    // The primary is sound and newer than the backup. Treating the failed read as damage would
    // replace "newer" with "older".
    VeskFileSystemFaults::failNext(Faults::read, EIO, 1, primary());
    const auto loaded = load(primary());
    EXPECT_EQ(loaded.state, QStringLiteral("older"));
    EXPECT_TRUE(loaded.report.usedBackup);
    EXPECT_EQ(loaded.report.unreadablePaths, QStringList{primary()});
    EXPECT_TRUE(loaded.report.movedAsidePaths.isEmpty());
    EXPECT_TRUE(corruptCopies("state.json").isEmpty());
    EXPECT_EQ(readBytes(primary()), document("newer"));

    VeskFileSystemFaults::failNext(Faults::read, EIO, 1, backup());
    writeBytes(primary(), "{broken");
    const auto neither = load(primary());
    EXPECT_FALSE(neither.state.has_value());
    // The broken primary is not listed: it could be read, and it was its content that failed to
    // decode.
    EXPECT_EQ(neither.report.unreadablePaths, QStringList{backup()});

    // Missing, empty and oversized copies are not read errors.
    writeBytes(primary(), {});
    writeBytes(backup(), QByteArray(kLimit + 1, ' '));
    EXPECT_TRUE(load(primary()).report.unreadablePaths.isEmpty());
    ASSERT_EQ(::unlink(QFile::encodeName(backup()).constData()), 0);
    // Neither this name nor its backup exists, which is a normal first start.
    EXPECT_TRUE(load(path("absent.json")).report.unreadablePaths.isEmpty());
}

// Copies a loader refused (undecodable, from a newer version) are kept:
// the next save moves them aside instead of overwriting them, and the load
// tells the store that it started without the user's data.
TEST_F(VeskAtomicWrite, copiesTheLoaderRefusedSurviveTheNextSaves)
{
    // Empty bytes mean that the copy is not created at all.
    struct Case {
        const char* name;
        QByteArray primary;
        QByteArray backup;
    };
    const Case cases[] = {
        {"both corrupt", "{broken primary", "{broken backup"},
        {"newer version", document("from the future", 2), document("older future", 2)},
        {"newer primary, no backup", document("from the future", 2), {}},
        {"no primary, corrupt backup", {}, "{broken backup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder = makeScratchFolder(QStringLiteral("refused"));
        if (!c.primary.isEmpty())
            writeBytes(primary(), c.primary);
        if (!c.backup.isEmpty())
            writeBytes(backup(), c.backup);

        const auto loaded = load(primary());
        EXPECT_FALSE(loaded.state.has_value());
        EXPECT_TRUE(loaded.report.refusedExistingData);
        // One path is expected for each copy that was created: two for "both corrupt", 1 + 0 = 1
        // for "newer primary, no backup".
        EXPECT_EQ(loaded.report.refusedPaths.size(), (c.primary.isEmpty() ? 0 : 1) + (c.backup.isEmpty() ? 0 : 1));
        EXPECT_EQ(readBytes(primary()), c.primary); // loading touches nothing

        ASSERT_TRUE(P::write(document("fresh"), primary(), kLimit).ok());
        // The second save shows that normal rotation is back: "fresh" becomes the backup, and
        // nothing more is set aside, so the lists below still hold one entry each.
        ASSERT_TRUE(P::write(document("fresher"), primary(), kLimit).ok());
        EXPECT_EQ(readBytes(primary()), document("fresher"));
        EXPECT_EQ(readBytes(backup()), document("fresh"));
        if (!c.primary.isEmpty()) {
            EXPECT_EQ(corruptCopies("state.json"), QStringList{QString::fromUtf8(c.primary)});
        }
        if (!c.backup.isEmpty()) {
            EXPECT_EQ(corruptCopies(".state.json.backup"), QStringList{QString::fromUtf8(c.backup)});
        }
    }
}

// A link or a folder at a state file's name, or at its backup's, is never
// followed or written through: once a loader has seen it, the next save
// moves it aside like a refused copy and writes fresh regular files; a
// backup the loader started from stays the backup.
TEST_F(VeskAtomicWrite, aLinkOrFolderAtTheNameIsSetAsideByTheNextSave)
{
    struct Case {
        const char* name;
        const char* linkTarget; // none: a folder holding a file
        bool atBackup; // else at the primary's name
        bool withOtherCopy; // a sound backup, or primary
    };
    // The link targets are relative and resolve inside the case's folder. The dangling link
    // matters because an existence check that follows links would report nothing at that name.
    const Case cases[] = {
        {"link to a sound file", "elsewhere.json", false, true},
        {"dangling link", "nowhere.json", false, false},
        {"folder holding a file", nullptr, false, true},
        {"folder at the backup's name", nullptr, true, true},
        {"link at the backup's name", "elsewhere.json", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder = makeScratchFolder(QStringLiteral("blocked"));
        const QString blocked = c.atBackup ? backup() : primary();
        const QString other = c.atBackup ? primary() : backup();
        writeBytes(path("elsewhere.json"), document("theirs"));
        if (c.linkTarget) {
            ASSERT_EQ(::symlink(c.linkTarget, QFile::encodeName(blocked).constData()), 0);
        } else {
            ASSERT_TRUE(QDir().mkpath(blocked));
            writeBytes(blocked + QStringLiteral("/inside"), "kept");
        }
        if (c.withOtherCopy)
            writeBytes(other, document("saved"));

        const auto loaded = load(primary());
        EXPECT_EQ(loaded.state.has_value(), c.withOtherCopy);
        // The entry is reported by its own path, not by that of the link's target.
        EXPECT_EQ(loaded.report.blockingEntryPaths, QStringList{blocked});
        EXPECT_EQ(QFileInfo(blocked).isSymLink(), c.linkTarget != nullptr) << "loading moves nothing";

        ASSERT_TRUE(P::write(document("fresh"), primary(), kLimit).ok());
        const QFileInfo written(primary());
        EXPECT_TRUE(written.isFile() && !written.isSymLink());
        EXPECT_EQ(readBytes(primary()), document("fresh"));
        const QStringList aside = namesStartingWith(folder, ".vesk-corrupt-" + QFileInfo(blocked).fileName() + "-");
        ASSERT_EQ(aside.size(), 1);
        const QFileInfo moved(path(aside.first()));
        // The entry is moved within the same folder, so the relative link still resolves to the
        // same path as before.
        if (c.linkTarget)
            EXPECT_EQ(moved.symLinkTarget(), path(QString::fromLatin1(c.linkTarget)));
        else
            EXPECT_EQ(readBytes(moved.filePath() + QStringLiteral("/inside")), "kept");
        // The link's target keeps its content, so the save neither wrote through the link nor
        // moved the file behind it.
        EXPECT_EQ(readBytes(path("elsewhere.json")), document("theirs"));
        // The backup gets to "saved" in two ways. With the primary's name blocked it was there
        // from the start and is kept; with the backup's name blocked, the sound primary is turned
        // into the backup by this save.
        EXPECT_EQ(readBytes(backup()), c.withOtherCopy ? document("saved") : QByteArray());

        ASSERT_TRUE(P::write(document("fresher"), primary(), kLimit).ok());
        EXPECT_EQ(readBytes(backup()), document("fresh"));
        EXPECT_TRUE(stagingLeftovers().isEmpty());
    }
}

// A refusal belongs to the file the loader saw, not to its name. Going by the name alone would set
// a sound file aside as corrupt.
TEST_F(VeskAtomicWrite, aRefusedFileReplacedMeanwhileIsTreatedAsANewFile)
{
    writeBytes(primary(), "{broken");
    ASSERT_TRUE(load(primary()).report.refusedExistingData);
    // Someone else puts a sound file in its place before the save.
    const QString replacement = path("replacement");
    writeBytes(replacement, document("theirs"));
    // The rename puts a different file at the name and drops the broken one, so no corrupt copy is
    // left to be found later.
    ASSERT_EQ(::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(primary()).constData()), 0);

    ASSERT_TRUE(P::write(document("ours"), primary(), kLimit).ok());
    // The newcomer was not loaded before the save, yet it is backed up like an ordinary previous
    // primary.
    EXPECT_EQ(readBytes(backup()), document("theirs"));
    EXPECT_TRUE(corruptCopies("state.json").isEmpty());
}

// A decoder that stops because of cancellation has not judged the content. If that counted as a
// refusal, the next save would move a sound primary aside.
TEST_F(VeskAtomicWrite, aCancelledLoadDecidesNothing)
{
    writeBytes(primary(), document("saved"));
    std::stop_source stop;
    stop.request_stop();
    VeskPersistenceLoadResult<QString> loaded;
    {
        // The scope has to end before the write below, which would otherwise run under the stopped
        // token and be cancelled as well.
        VeskTaskContext::Scope scope(stop.get_token());
        loaded = loadPersistedState<QString>(primary(), kLimit, [](const VeskPersistenceCandidate&) -> VeskResult<QString> {
            return VeskError::cancelled();
        });
    }
    EXPECT_TRUE(loaded.report.cancelled);
    EXPECT_FALSE(loaded.report.refusedExistingData);
    ASSERT_TRUE(P::write(document("next"), primary(), kLimit).ok());
    EXPECT_EQ(readBytes(backup()), document("saved"));
    EXPECT_TRUE(corruptCopies("state.json").isEmpty());
}

// Large documents are hashed and read back on helper threads; those still
// observe the calling task's cancellation.
TEST_F(VeskAtomicWrite, largeDocumentsAreVerifiedAndCancellable)
{
    constexpr qint64 kLargeLimit = 16 * 1024 * 1024;
    QByteArray first(6 * 1024 * 1024, 'a');
    // The second document is shorter than the first, so a leftover tail would be noticed, and its
    // odd length of 5 MiB + 3 bytes ends in a partial block.
    QByteArray second(5 * 1024 * 1024 + 3, 'b');
    ASSERT_TRUE(P::write(first, primary(), kLargeLimit).ok());
    ASSERT_TRUE(P::write(second, primary(), kLargeLimit).ok());
    EXPECT_EQ(readBytes(primary()), second);
    EXPECT_EQ(readBytes(backup()), first);

    std::stop_source stop;
    stop.request_stop();
    // Stays in force until the end of the test, so a write that should succeed must not be added
    // below it.
    VeskTaskContext::Scope scope(stop.get_token());
    VeskStatus cancelled = P::write(first, primary(), kLargeLimit);
    ASSERT_FALSE(cancelled.ok());
    EXPECT_TRUE(cancelled.error().isCancelled());
    // The cancelled write must change neither copy: the order from the two finished writes still
    // stands.
    EXPECT_EQ(readBytes(primary()), second);
    EXPECT_EQ(readBytes(backup()), first);
    EXPECT_TRUE(stagingLeftovers().isEmpty());
}

// Each thread writes a file of its own in the shared folder, so the final content does not depend
// on how the threads take turns: the last of its ten writes is "9".
TEST_F(VeskAtomicWrite, writesFromSeveralThreadsAndUnderTheLockComplete)
{
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([this, t] {
            for (int i = 0; i < 10; ++i)
                EXPECT_TRUE(P::write(document(QString::number(i)), path(QStringLiteral("file%1.json").arg(t)), kLimit).ok());
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(readBytes(path(QStringLiteral("file%1.json").arg(t))), document("9"));

    // A caller may hold the lock around a write on the same thread. The write must then finish and
    // not wait for a lock its own thread holds.
    std::lock_guard guard(P::writeLock());
    EXPECT_TRUE(P::write("held", primary(), kLimit).ok());
}
