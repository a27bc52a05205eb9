// Organizing into "/" itself, the root of the file system. The test starts
// this executable again as a child that sees a scratch folder as "/"
// (chroot), so that nothing is written into the machine's real root.

#include "support/TestFiles.h"
#include "support/library/OrganizationTestLibrary.h"

#include "organize/VeskLibraryOrganizer.h"
#include "organize/VeskOrganizationTemplate.h"

#include "core/VeskFileSystemFaults.h"
#include "support/CrashChild.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// Carries the scratch folder to the child and also tells the two processes apart: the child test
// skips itself when this is empty, and the parent test skips itself when it is set.
constexpr const char* kRootVariable = "VESK_TEST_ORGANIZE_FILE_SYSTEM_ROOT";
// The child's exit code when it may not change its root here.
constexpr int kNoChroot = 77;

// Text that is not a JSON object with an operations array counts as 0, so a broken manifest shows
// up as a wrong count.
qsizetype manifestOperationCount(const QString& manifestPath)
{
    return QJsonDocument::fromJson(readWholeFile(manifestPath)).object().value("operations").toArray().size();
}

} // namespace

TEST(OrganizationFileSystemRootChild, organizesIntoSlashAndUndoes)
{
    const QByteArray folder = qgetenv(kRootVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of aRunIntoTheFileSystemRootLeavesAManifestUndoCanUse";
    // chroot leaves the working directory where it was, so chdir has to follow, or relative paths
    // would still resolve outside the new root. chroot needs a privilege that many test machines
    // don't grant.
    if (::chroot(folder.constData()) != 0 || ::chdir("/") != 0) {
        std::printf("no chroot here: %s\n", std::strerror(errno));
        // _Exit doesn't flush stdio, so without this the parent could lose the reason it prints
        // when it skips.
        std::fflush(stdout);
        std::_Exit(kNoChroot);
    }
    const OrganizationTestLibrary lib = OrganizationTestLibrary::make(QStringLiteral("/library"), 12);
    // Taken before the first run and keyed by the source path, so that both undo steps are
    // measured against the untouched library.
    QHash<QString, QByteArray> digests;
    for (const LibraryTrackRecord& record : lib.records)
        digests.insert(record.path, fileDigest(record.path));
    // Passes only if the files are back at their old paths with their old contents, and neither
    // work files in "/" nor entries in the pointer folder are left over.
    const auto expectLibraryAsItWas = [&] {
        for (const LibraryTrackRecord& record : lib.records)
            EXPECT_EQ(fileDigest(record.path), digests.value(record.path)) << record.path.toStdString();
        const QStringList hidden = hiddenWorkFiles(QStringLiteral("/"));
        EXPECT_TRUE(hidden.isEmpty()) << hidden.join(u' ').toStdString();
        const QStringList pointers = QDir(QStringLiteral("/pointers")).entryList(QDir::Files | QDir::Hidden);
        EXPECT_TRUE(pointers.isEmpty()) << pointers.join(u' ').toStdString();
    };
    const QString pattern = QString::fromLatin1(kDefaultOrganizationPattern);
    VeskOrganizationOptions options;
    options.pointerFolder = QStringLiteral("/pointers");
    QDir().mkpath(options.pointerFolder);

    // A move that fails after its first files: they are in the manifest,
    // and the undo puts them back.
    int commits = 0;
    // Counts commits and, before the fifth, arms a single EIO for a rename that involves
    // "/library/". Four files have moved by then, which is where the 4s below come from.
    options.beforeCommit = [&](const QString&) {
        if (++commits == 5)
            VeskFileSystemFaults::failNext(VeskFileSystemFaults::Call::renameNoReplace, EIO, 1, "/library/");
    };
    const VeskOrganizationRunResult failed = VeskLibraryOrganizer().organize(lib.records, "/", pattern, true, false, {}, options);
    // Fault and hook are both taken down here, so that the undo and the copy run without
    // interference.
    VeskFileSystemFaults::reset();
    options.beforeCommit = nullptr;
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error->isPosix(EIO)) << failed.error->message.toStdString();
    ASSERT_EQ(failed.files.size(), 4);
    // With "/" as the root, a careless join would give "//". The manifest's folder and the
    // destination below must each have a single leading slash.
    EXPECT_EQ(QFileInfo(failed.manifestPath).path(), "/");
    EXPECT_EQ(manifestOperationCount(failed.manifestPath), 4);
    EXPECT_EQ(failed.files.front().destination, "/Artist 0/Album 0/00 - Title 0.mp3");
    VeskResult<VeskOrganizationUndoReport> undone = VeskLibraryOrganizer().undo(failed.manifestPath);
    ASSERT_TRUE(undone.ok()) << undone.error().message.toStdString();
    // Undoing a move restores files, while undoing the copy further down removes them, so the two
    // runs check different counters of the report.
    EXPECT_EQ(undone->restoredCount, 4);
    expectLibraryAsItWas();

    // A copy of the whole library, and its undo.
    const VeskOrganizationRunResult copied = VeskLibraryOrganizer().organize(lib.records, "/", pattern, false, false, {}, options);
    // The fourth argument is false this time, so the sources stay in place and all 12 files are
    // expected in the manifest.
    ASSERT_TRUE(copied.ok()) << copied.error->message.toStdString();
    EXPECT_EQ(manifestOperationCount(copied.manifestPath), 12);
    for (const VeskOrganizedFile& file : copied.files)
        EXPECT_EQ(fileDigest(file.destination), digests.value(file.source)) << file.destination.toStdString();
    undone = VeskLibraryOrganizer().undo(copied.manifestPath);
    ASSERT_TRUE(undone.ok()) << undone.error().message.toStdString();
    EXPECT_EQ(undone->removedCount, 12);
    // Removing the copied files is not enough: the folders made for them have to go as well.
    EXPECT_FALSE(QFileInfo::exists("/Artist 0"));
    expectLibraryAsItWas();
}

TEST(OrganizationFileSystemRoot, aRunIntoTheFileSystemRootLeavesAManifestUndoCanUse)
{
    // The child inherits the variable, so this stops it from starting a child of its own.
    if (!qEnvironmentVariableIsEmpty(kRootVariable))
        GTEST_SKIP() << "inside the child";
    const QString folder = makeScratchFolder(QStringLiteral("organize-slash"));
    // The text must match the suite and test name above exactly. With a stale name the child would
    // run no test and still exit with 0.
    CrashChild child(QStringLiteral("OrganizationFileSystemRootChild.organizesIntoSlashAndUndoes"),
        {{kRootVariable, QFile::encodeName(folder)}});
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitForExit(120'000)) << child.output().toStdString();
    // A refused chroot says nothing about the organizer, so it becomes a skip with the child's
    // message and not a failure.
    if (child.exitedNormally() && child.exitCode() == kNoChroot)
        GTEST_SKIP() << child.output().toStdString();
    EXPECT_TRUE(child.exitedNormally());
    EXPECT_EQ(child.exitCode(), 0) << child.output().toStdString();
    // The exit code alone is not proof, since a run with no matching test or a skipped one also
    // ends with 0. This line appears only when one test really passed.
    EXPECT_TRUE(child.output().contains("[  PASSED  ] 1 test")) << child.output().toStdString();
    QDir(folder).removeRecursively();
}
