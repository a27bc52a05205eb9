// An undo killed at any moment loses no file: a moved file is at its source
// or at its organized path, never at neither, and a copy's source is never
// touched. The test starts this executable again as a child that undoes a
// manifest until it is killed, then lets the next undo finish the work.

#include "support/TestFiles.h"

#include "organize/VeskLibraryOrganizer.h"
#include "organize/VeskOrganizationManifest.h"

#include "support/CrashChild.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

using namespace vesk;
using namespace vesk::test;

namespace {

constexpr const char* kManifestVariable = "VESK_TEST_UNDO_CRASH_MANIFEST";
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
    const VeskResult<VeskOrganizationUndoReport> undone = VeskLibraryOrganizer().undo(QString::fromLocal8Bit(manifest));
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
    ASSERT_TRUE(QDir().mkpath(library));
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
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        test::CrashChild child(QStringLiteral("VeskOrganizationUndoCrashChild.undoesUntilKilled"),
            {{kManifestVariable, QFile::encodeName(manifest)}});
        ASSERT_TRUE(test::killAfterStart(child, moments.between(0, 80)));
        const QByteArray output = child.output();

        for (int index = 0; index < kFiles; ++index) {
            const VeskOrganizationOperation& op = operations[index];
            const QByteArray bytes = contentOf(index);
            const bool atSource = readWholeFile(op.source) == bytes;
            const bool atDestination = readWholeFile(op.destination) == bytes;
            if (op.moved)
                ASSERT_TRUE(atSource != atDestination) << "file " << index << " lost or doubled";
            else
                ASSERT_TRUE(atSource) << "copied file " << index << "'s source was touched";
        }
        if (output.contains("done"))
            break;
    }

    const VeskResult<VeskOrganizationUndoReport> finished = VeskLibraryOrganizer().undo(manifest);
    ASSERT_TRUE(finished.ok()) << finished.error().message.toStdString();
    for (int index = 0; index < kFiles; ++index) {
        EXPECT_EQ(readWholeFile(operations[index].source), contentOf(index)) << index;
        EXPECT_FALSE(QFile::exists(operations[index].destination)) << index;
    }
    EXPECT_TRUE(leftoverStagingFiles(scratch).isEmpty()) << leftoverStagingFiles(scratch).join(' ').toStdString();
}
