// An undo killed at any moment loses no file: a moved file is at its source
// or at its organized path, never at neither, and a copy's source is never
// touched. The recovery after each kill leaves no hidden copy and gives back
// every moved file that stands at its source again, for its records to
// follow. The test starts this executable again as a child that undoes a
// manifest until it is killed, then lets the next undo finish the work.

#include "support/TestFiles.h"

#include "organize/VeskLibraryOrganizer.h"
#include "organize/VeskOrganizationJournal.h"
#include "organize/VeskOrganizationManifest.h"

#include "support/CrashChild.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>
#include <QUuid>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sched.h>
#include <sys/mount.h>

using namespace vesk;
using namespace vesk::test;

namespace {

constexpr const char* kManifestVariable = "VESK_TEST_UNDO_CRASH_MANIFEST";
constexpr const char* kPointerVariable = "VESK_TEST_UNDO_CRASH_POINTERS";
constexpr int kFiles = 240;
constexpr int kKills = 16;

QByteArray contentOf(int index)
{
    QByteArray bytes(16 * 1024 + index * 37, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 131 + index * 7 + i / 997) & 0xFF);
    return bytes;
}

QStringList leftoverStagingFiles(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, {QStringLiteral(".vesk-*")}, QDir::Files | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    return found;
}

} // namespace

TEST(VeskOrganizationUndoCrashChild, undoesUntilKilled)
{
    const QByteArray manifest = qgetenv(kManifestVariable);
    if (manifest.isEmpty())
        GTEST_SKIP() << "runs only as the child of killedUndoLosesNoFile";
    std::puts("start");
    std::fflush(stdout);
    VeskLibraryOrganizer organizer;
    organizer.setPointerFolder(qEnvironmentVariable(kPointerVariable));
    const VeskResult<VeskOrganizationUndoReport> undone = organizer.undo(QString::fromLocal8Bit(manifest));
    std::puts(undone ? "done" : qPrintable("error " + undone.error().message));
    std::fflush(stdout);
}

TEST(VeskOrganizationUndoCrash, killedUndoLosesNoFile)
{
    if (!qEnvironmentVariableIsEmpty(kManifestVariable))
        GTEST_SKIP() << "inside the child";
    const QString scratch = makeScratchFolder(QStringLiteral("undo-crash"));
    const QString library = scratch + "/Library";
    const QString root = scratch + "/Organized";
    const QString pointers = scratch + "/pointers";
    ASSERT_TRUE(QDir().mkpath(library));
    ASSERT_TRUE(QDir().mkpath(root));
    // The organized files lie on a tmpfs of a mount namespace of this test's
    // own (the children share it), so that they go back by a copy into a
    // hidden file beside the source, which a kill may leave.
    const bool acrossFileSystems = ::unshare(CLONE_NEWNS) == 0
        && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
        && ::mount("tmpfs", QFile::encodeName(root).constData(), "tmpfs", 0, "size=64m") == 0;
    if (!acrossFileSystems)
        std::printf("no private tmpfs (%s): files go back by renames\n", std::strerror(errno));
    const auto unmount = qScopeGuard([&] {
        if (acrossFileSystems)
            ::umount2(QFile::encodeName(root).constData(), MNT_DETACH);
    });
    QList<VeskOrganizationOperation> operations;
    for (int index = 0; index < kFiles; ++index) {
        VeskOrganizationOperation op;
        op.source = library + QStringLiteral("/%1.flac").arg(index);
        op.destination = root + QStringLiteral("/Artist %1/Album/%2.flac").arg(index % 12).arg(index);
        op.moved = index % 3 != 0;
        const QByteArray bytes = contentOf(index);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(op.destination).path()));
        writeWholeFile(op.destination, bytes);
        if (!op.moved)
            writeWholeFile(op.source, bytes);
        const VeskResult<VeskFileDigest> digest = VeskLibraryOrganizer::sha256OfFile(op.destination);
        ASSERT_TRUE(digest.ok());
        op.installedByteCount = digest->byteCount;
        op.installedSHA256 = digest->sha256;
        operations.append(op);
    }
    const QString manifest = root + "/" + VeskOrganizationManifest::fileName(QUuid::createUuid());
    ASSERT_TRUE(VeskLibraryOrganizer::writeManifest(operations, manifest).ok());

    test::KillMoments moments;
    int copiesLeft = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        test::CrashChild child(QStringLiteral("VeskOrganizationUndoCrashChild.undoesUntilKilled"),
            {{kManifestVariable, QFile::encodeName(manifest)}, {kPointerVariable, QFile::encodeName(pointers)}});
        ASSERT_TRUE(test::killAfterStart(child, moments.between(0, 80)));
        const QByteArray output = child.output();
        copiesLeft += int(leftoverStagingFiles(library).size());

        // The next start: no hidden copy stays, and every moved file that is
        // back at its source is given for its records to follow.
        QList<VeskOrganizationPathChange> back;
        for (const VeskOrganizationRunResult& recovered : VeskLibraryOrganizer::recoverUnfinishedRuns(pointers)) {
            ASSERT_TRUE(recovered.ok()) << recovered.error->message.toStdString();
            ASSERT_TRUE(recovered.undo);
            for (const VeskOrganizedFile& file : recovered.files)
                back.append({file.source, file.destination});
            VeskLibraryOrganizer::followMovedFiles(recovered, {}, pointers);
        }
        EXPECT_TRUE(VeskOrganizationJournal::undoNotes(pointers).isEmpty());
        EXPECT_TRUE(leftoverStagingFiles(library).isEmpty()) << leftoverStagingFiles(library).join(' ').toStdString();
        EXPECT_TRUE(leftoverStagingFiles(root).isEmpty()) << leftoverStagingFiles(root).join(' ').toStdString();
        if (!back.isEmpty()) {
            QList<VeskOrganizationPathChange> expected;
            for (const VeskOrganizationOperation& op : std::as_const(operations))
                if (op.moved && QFile::exists(op.source) && !QFile::exists(op.destination))
                    expected.append({op.destination, op.source});
            EXPECT_EQ(back, expected);
        }

        for (int index = 0; index < kFiles; ++index) {
            const VeskOrganizationOperation& op = operations[index];
            const QByteArray bytes = contentOf(index);
            const bool atSource = readWholeFile(op.source) == bytes;
            const bool atDestination = readWholeFile(op.destination) == bytes;
            // A kill between a copied file's commit and the removal of its
            // organized copy leaves it at both; the next undo removes that.
            if (op.moved)
                ASSERT_TRUE(atSource || atDestination) << "file " << index << " lost";
            else
                ASSERT_TRUE(atSource) << "copied file " << index << "'s source was touched";
        }
        if (output.contains("done"))
            break;
    }

    std::printf("%d hidden copies left by the kills\n", copiesLeft);

    VeskLibraryOrganizer organizer;
    organizer.setPointerFolder(pointers);
    const VeskResult<VeskOrganizationUndoReport> finished = organizer.undo(manifest);
    ASSERT_TRUE(finished.ok()) << finished.error().message.toStdString();
    qsizetype moved = 0;
    for (int index = 0; index < kFiles; ++index) {
        EXPECT_EQ(readWholeFile(operations[index].source), contentOf(index)) << index;
        EXPECT_FALSE(QFile::exists(operations[index].destination)) << index;
        moved += operations[index].moved ? 1 : 0;
    }
    EXPECT_EQ(finished->relinked.size(), moved) << "files back before this undo are relinked too";
    EXPECT_TRUE(leftoverStagingFiles(library).isEmpty()) << leftoverStagingFiles(library).join(' ').toStdString();
    EXPECT_TRUE(leftoverStagingFiles(root).isEmpty()) << leftoverStagingFiles(root).join(' ').toStdString();
    EXPECT_TRUE(VeskOrganizationJournal::undoNotes(pointers).isEmpty());
}
