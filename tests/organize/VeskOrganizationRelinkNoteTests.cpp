// A move run whose moved records were not saved (the program killed right
// after the moves) is given back by the next recovery until they are.

#include "support/library/OrganizationTestLibrary.h"

#include "organize/VeskLibraryOrganizer.h"
#include "organize/VeskOrganizationJournal.h"
#include "organize/VeskOrganizationTemplate.h"

#include "support/CrashChild.h"
#include "support/QtTestPrinters.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace vesk;
using namespace vesk::test;

namespace {

class RelinkNoteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_scratch = makeScratchFolder(QStringLiteral("relink-notes"));
        m_options.pointerFolder = m_scratch + "/pointers";
        QDir().mkpath(m_options.pointerFolder);
        m_library = OrganizationTestLibrary::make(m_scratch + "/library", 4);
        m_relinker = [this](const QList<VeskOrganizationPathChange>& changes) {
            m_followed += changes;
            return VeskRelinkOutcome(0, m_saves);
        };
        m_organizer.setRecordRelinker(m_relinker);
    }

    VeskOrganizationRunResult organize(bool move)
    {
        return m_organizer.organize(m_library.records, m_scratch + "/root",
            QString::fromLatin1(kDefaultOrganizationPattern), move, false, {}, m_options);
    }

    QList<VeskOrganizationRunResult> recover() const
    {
        return VeskLibraryOrganizer::recoverUnfinishedRuns(m_options.pointerFolder);
    }

    qsizetype noteCount() const { return VeskOrganizationJournal::relinkNotes(m_options.pointerFolder).size(); }

    QString m_scratch;
    VeskOrganizationOptions m_options;
    OrganizationTestLibrary m_library;
    VeskLibraryOrganizer m_organizer;
    VeskLibraryOrganizer::RecordRelinker m_relinker;
    QList<VeskOrganizationPathChange> m_followed;
    bool m_saves = true;
};

QList<VeskOrganizationPathChange> changesOf(const QList<VeskOrganizedFile>& files)
{
    QList<VeskOrganizationPathChange> changes;
    for (const VeskOrganizedFile& file : files)
        changes.append({file.source, file.destination});
    return changes;
}

} // namespace

TEST_F(RelinkNoteTest, movesWhoseRecordsWereNotSavedComeBackUntilTheyAre)
{
    m_saves = false;
    const VeskOrganizationRunResult run = organize(true);
    ASSERT_TRUE(run.ok()) << run.error->message.toStdString();
    ASSERT_EQ(run.files.size(), 4);
    EXPECT_EQ(m_followed, changesOf(run.files));
    EXPECT_EQ(noteCount(), 1);

    // Meanwhile one file went back to where it was (an undo, or the user):
    // its record must stay where the file is.
    ASSERT_TRUE(QFile::rename(run.files.at(0).destination, run.files.at(0).source));
    const QList<VeskOrganizationRunResult> recovered = recover();
    ASSERT_EQ(recovered.size(), 1);
    EXPECT_EQ(recovered.first().runID, run.runID);
    EXPECT_EQ(recovered.first().files, run.files.mid(1));

    // Still not saved: the note stays for the start after.
    m_followed.clear();
    for (const VeskOrganizationRunResult& again : recovered)
        VeskLibraryOrganizer::followMovedFiles(again, m_relinker, m_options.pointerFolder);
    EXPECT_EQ(m_followed, changesOf(run.files.mid(1)));
    EXPECT_EQ(noteCount(), 1);

    m_saves = true;
    for (const VeskOrganizationRunResult& again : recover())
        VeskLibraryOrganizer::followMovedFiles(again, m_relinker, m_options.pointerFolder);
    EXPECT_EQ(noteCount(), 0);
    EXPECT_TRUE(recover().isEmpty());
}

TEST_F(RelinkNoteTest, savedMovesCopiesAndLostManifestsLeaveNoNote)
{
    // Saved at once: nothing to follow at the next start.
    ASSERT_TRUE(organize(true).ok());
    EXPECT_EQ(noteCount(), 0);

    // A copy moves nothing that records follow.
    m_library = OrganizationTestLibrary::make(m_scratch + "/library2", 2, 1024, 8192, 2);
    m_saves = false;
    ASSERT_TRUE(organize(false).ok());
    EXPECT_EQ(noteCount(), 0);

    // A manifest deleted since, in a root that is there, has nothing left
    // to give; one whose root is away (a drive not mounted) waits for it.
    m_library = OrganizationTestLibrary::make(m_scratch + "/library3", 2, 1024, 8192, 3);
    const VeskOrganizationRunResult unsaved = organize(true);
    ASSERT_TRUE(unsaved.ok());
    ASSERT_EQ(noteCount(), 1);
    const QString root = m_scratch + "/root";
    ASSERT_TRUE(QFile::rename(root, m_scratch + "/unmounted"));
    EXPECT_TRUE(recover().isEmpty());
    EXPECT_EQ(noteCount(), 1);
    ASSERT_TRUE(QFile::rename(m_scratch + "/unmounted", root));
    ASSERT_TRUE(QFile::remove(unsaved.manifestPath));
    EXPECT_TRUE(recover().isEmpty());
    EXPECT_EQ(noteCount(), 0);
}

// A run cut short on its way lists its moves only in its journal (its
// manifest is written at its end, or by the next start's settling): the
// paths they change await a relink from the first move on, so that a
// restore meanwhile waits for the relink of a queued file the run moved.
TEST_F(RelinkNoteTest, theMovesOfARunOnItsWayAwaitARelink)
{
    QStringList notAwaited;
    int commits = 0;
    m_options.beforeCommit = [&](const QString& destination) {
        ++commits;
        const QList<VeskOrganizationPathChange> awaited = VeskLibraryOrganizer::pathsAwaitingRelink(m_options.pointerFolder);
        if (std::none_of(awaited.cbegin(), awaited.cend(),
                [&](const VeskOrganizationPathChange& change) { return change.to == destination; }))
            notAwaited.append(destination);
    };
    const VeskOrganizationRunResult run = organize(true);
    ASSERT_TRUE(run.ok()) << run.error->message.toStdString();
    EXPECT_EQ(commits, 4);
    EXPECT_EQ(notAwaited, QStringList());
}

// ---- A real kill -------------------------------------------------------------

namespace {

constexpr const char* kScratchVariable = "VESK_TEST_RELINK_NOTE_SCRATCH";

} // namespace

TEST(VeskOrganizationRelinkNoteChild, movesThenDiesBeforeTheLibraryIsSaved)
{
    const QString scratch = qEnvironmentVariable(kScratchVariable);
    if (scratch.isEmpty())
        GTEST_SKIP() << "runs only as the child of killedAfterTheMovesTheRunIsFollowedAtTheNextStart";
    VeskOrganizationOptions options;
    options.pointerFolder = scratch + "/pointers";
    VeskLibraryOrganizer organizer;
    organizer.setRecordRelinker([](const QList<VeskOrganizationPathChange>& changes) {
        // The library's save takes its time; the kill comes first.
        std::printf("moved %lld\n", static_cast<long long>(changes.size()));
        std::fflush(stdout);
        QThread::sleep(60);
        return VeskRelinkOutcome(0, false);
    });
    const OrganizationTestLibrary library = OrganizationTestLibrary::make(scratch + "/library", 8);
    organizer.organize(library.records, scratch + "/root", QString::fromLatin1(kDefaultOrganizationPattern), true,
        false, {}, options);
    std::_Exit(3);
}

TEST(VeskOrganizationRelinkNote, killedAfterTheMovesTheRunIsFollowedAtTheNextStart)
{
    if (!qEnvironmentVariableIsEmpty(kScratchVariable))
        GTEST_SKIP() << "inside the child";
    const QString scratch = makeScratchFolder(QStringLiteral("relink-kill"));
    QDir().mkpath(scratch + "/pointers");
    test::CrashChild child(QStringLiteral("VeskOrganizationRelinkNoteChild.movesThenDiesBeforeTheLibraryIsSaved"),
        {{kScratchVariable, QFile::encodeName(scratch)}});
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitForOutput("moved 8", 60'000)) << child.output().toStdString();
    ASSERT_TRUE(child.kill());

    const QList<VeskOrganizationRunResult> recovered = VeskLibraryOrganizer::recoverUnfinishedRuns(scratch + "/pointers");
    ASSERT_EQ(recovered.size(), 1);
    EXPECT_EQ(recovered.first().files.size(), 8);
    for (const VeskOrganizedFile& file : recovered.first().files) {
        EXPECT_TRUE(file.moved);
        EXPECT_TRUE(QFile::exists(file.destination)) << file.destination.toStdString();
        EXPECT_FALSE(QFile::exists(file.source)) << file.source.toStdString();
    }
}
