/*
 * Checks the life of the suite's store: made at first use, kept from then on, and closed by
 * shutdown(), which creates nothing by itself. The second test sets a relinker before there is a
 * store, then runs the organizer to see that path changes reach it, and that they stop once it is
 * cleared.
 */
#include "support/library/OrganizationTestLibrary.h"

#include "organize/VeskOrganizationJournal.h"
#include "suite/ProfessionalSuite.h"
#include "suite/VeskProfessionalSuiteStore.h"

#include "platform/VeskPreferences.h"
#include "support/TestSupport.h"

#include <atomic>
#include <mutex>
#include <utility>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// Runs the organizer over `library` and undoes the run; the path changes
// the relinker saw.
QList<VeskOrganizationPathChange> organizeAndUndo(VeskProfessionalSuiteStore& store,
    const OrganizationTestLibrary& library, const QString& root, std::mutex& mutex,
    QList<VeskOrganizationPathChange>& followed)
{
    // The submitted work refers to this flag and to the arguments of the function, and may run on
    // another thread. Hence the atomic, and the wait before returning.
    std::atomic_bool done = false;
    store.services().libraryOrganizer().submit({}, [&](VeskLibraryOrganizer& organizer) {
        const VeskOrganizationRunResult run = organizer.organize(library.records, root, "{artist}/{title}", true, false);
        EXPECT_TRUE(run.ok());
        EXPECT_TRUE(organizer.undo(run.manifestPath).ok());
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done.load(); }));
    std::lock_guard lock(mutex);
    // Hands over the collected changes and leaves the list empty, so that the next run counts from
    // zero.
    return std::exchange(followed, {});
}

} // namespace

TEST(ProfessionalSuite, makesItsStoreOnFirstUseAndShutsDownOnlyWhatItMade)
{
    const QString folder = makeScratchFolder();
    VeskPreferences preferences(folder + "/preferences.json");
    // Written before the store exists: the store must pick the mode up from the preferences when
    // it is made.
    preferences.setString("com.quenmar.audio.professional.dsd-mode", "dop");
    ProfessionalSuite suite(&preferences);
    // Shutting down an unused suite must not make a store just to close it.
    suite.shutdown();
    EXPECT_FALSE(suite.hasStore());
    EXPECT_FALSE(suite.hasStudioEngine());
    EXPECT_FALSE(suite.hasDirectPCMPlayer());

    VeskProfessionalSuiteStore& store = suite.store();
    EXPECT_EQ(&suite.store(), &store);
    EXPECT_EQ(store.settings().dsdMode(), VeskDSDOutputMode::dop);
    EXPECT_FALSE(store.operations().didShutdown());
    suite.shutdown();
    EXPECT_TRUE(store.operations().didShutdown());
    // The store object is still there after shutdown, but its runner takes on no new operation.
    EXPECT_FALSE(store.operations().beginOperation("After").has_value());
    EXPECT_FALSE(suite.hasStudioEngine());
    EXPECT_FALSE(suite.hasDirectPCMPlayer());
}

TEST(ProfessionalSuite, theRecordRelinkerReachesAStoreMadeLaterUntilItIsCleared)
{
    const QString folder = makeScratchFolder();
    VeskPreferences preferences(folder + "/preferences.json");
    ProfessionalSuite suite(&preferences);
    std::mutex mutex;
    QList<VeskOrganizationPathChange> followed;
    suite.setOrganizerRecordRelinker([&](const QList<VeskOrganizationPathChange>& changes) {
        std::lock_guard lock(mutex);
        followed += changes;
        return qint64(0);
    });

    const OrganizationTestLibrary library = OrganizationTestLibrary::make(folder + "/library", 2);
    // Two records are moved by the run and moved back by the undo: 2 × 2 = 4 changes. The undo
    // also puts the library back for the second run.
    EXPECT_EQ(organizeAndUndo(suite.store(), library, folder + "/root", mutex, followed).size(), 4);
    suite.setOrganizerRecordRelinker({});
    EXPECT_TRUE(organizeAndUndo(suite.store(), library, folder + "/root", mutex, followed).isEmpty());
    // Nothing could follow: the run's and the undo's notes stay for the
    // next start (and go here, so that no later test takes them for its own).
    const QString pointers = *VeskOrganizationJournal::defaultPointerFolder();
    const QList<std::pair<QString, QString>> undos = VeskOrganizationJournal::undoNotes(pointers);
    EXPECT_EQ(undos.size(), 1);
    for (const auto& [undoID, manifest] : undos)
        VeskOrganizationJournal::removeUndoNote(pointers, undoID);
    for (const auto& [runID, manifest] : VeskOrganizationJournal::relinkNotes(pointers))
        VeskOrganizationJournal::removeRelinkNote(pointers, runID);
}
