/*
 * Tests the suite store through its settings, feature list, operation runner, service queues and
 * shutdown. StoreFixture builds stores over one preferences object, so a stored value is still
 * there for the next store. An operation takes one path: beginOperation gives an id, updates and
 * registered tasks carry that id, and finishOperation turns it into a history entry. The two
 * service tests hand lambdas to a queue and wait for completion before they read the locals that
 * those lambdas filled.
 */
#include "support/library/OrganizationTestLibrary.h"
#include "support/TestFiles.h"

#include "suite/VeskProfessionalSuiteStore.h"

#include "library/LibraryTrackRecord.h"
#include "platform/VeskPreferences.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>

#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;
using Outcome = VeskProfessionalOperationOutcome;

namespace {

class NoArtwork final : public VeskArtworkSource {
public:
    std::optional<QByteArray> artwork(const Track&, bool) override { return std::nullopt; }
    void invalidate(const QSet<QString>&) override { }
    void cancelNetworkTransfers() override { ++cancels; }
    // Read by the shutdown test, where two shutdown calls must leave it at 1.
    int cancels = 0;
};

struct StoreFixture {
    // Declared before preferences, whose initializer builds its path from this folder; members are
    // initialized in declaration order.
    QString folder = makeScratchFolder();
    VeskPreferences preferences{folder + "/preferences.json"};
    // Not owned: it points at the source the factory made last, so it is null until a factory has
    // run and must not be used once that source is destroyed.
    NoArtwork* artwork = nullptr;

    std::unique_ptr<VeskProfessionalSuiteStore> make(QStringList ffmpegCandidates = {})
    {
        VeskProfessionalSuiteStore::Dependencies dependencies;
        dependencies.preferences = &preferences;
        dependencies.ffmpegCandidates = ffmpegCandidates;
        dependencies.makeArtworkSource = [this] {
            auto source = std::make_unique<NoArtwork>();
            artwork = source.get();
            return source;
        };
        return std::make_unique<VeskProfessionalSuiteStore>(std::move(dependencies));
    }
};

const QString kPrefix = QStringLiteral("com.quenmar.audio.professional.");

} // namespace

TEST(VeskProfessionalSuiteStore, readsEachSettingWithItsDefaultAndWritesEveryAssignment)
{
    StoreFixture fixture;
    {
        auto store = fixture.make();
        EXPECT_FALSE(store->settings().gaplessPCMEnabled());
        EXPECT_TRUE(store->settings().stageMetersEnabled());
        EXPECT_EQ(store->settings().srcProfile(), VeskSRCProfile::high);
        EXPECT_FALSE(store->settings().directPCMEnabled());
        EXPECT_EQ(store->settings().dsdMode(), VeskDSDOutputMode::pcm);
        EXPECT_FALSE(store->settings().embedArtwork());
        EXPECT_TRUE(store->settings().saveFolderArtwork());
        EXPECT_TRUE(store->settings().createTagBackups());
        EXPECT_TRUE(store->settings().quickControllerFloats());
        // Reading a default must not store it: a key that appeared here would pin the default as
        // if the user had chosen it.
        for (const char* name : {"gapless", "signal-meters", "src-profile", "direct-pcm", "dsd-mode", "embed-artwork",
                 "folder-artwork", "tag-backups", "quick-floating"})
            EXPECT_FALSE(fixture.preferences.contains(kPrefix + name)) << name;
    }

    // Matching is by exact text. "nonsense" falls back to high, and "High" with its capital letter
    // gives high as well; only the veryHigh and draft rows differ from that default.
    const struct {
        const char* stored;
        VeskSRCProfile profile;
    } profiles[] = {{"veryHigh", VeskSRCProfile::veryHigh}, {"High", VeskSRCProfile::high},
        {"", VeskSRCProfile::high}, {"draft", VeskSRCProfile::draft}, {"nonsense", VeskSRCProfile::high}};
    for (const auto& testCase : profiles) {
        fixture.preferences.setString(kPrefix + "src-profile", testCase.stored);
        EXPECT_EQ(fixture.make()->settings().srcProfile(), testCase.profile) << testCase.stored;
    }
    // Only the exact lower-case "dop" used further down selects the other mode; "DOP" is treated
    // as unknown and gives pcm.
    for (const char* stored : {"DOP", "pcm ", "pcm"}) {
        fixture.preferences.setString(kPrefix + "dsd-mode", stored);
        EXPECT_EQ(fixture.make()->settings().dsdMode(), VeskDSDOutputMode::pcm) << stored;
    }
    fixture.preferences.setString(kPrefix + "dsd-mode", "dop");
    fixture.preferences.setString(kPrefix + "tag-backups", "false"); // a string is no Boolean
    fixture.preferences.setBool(kPrefix + "folder-artwork", false);
    auto store = fixture.make();
    EXPECT_EQ(store->settings().dsdMode(), VeskDSDOutputMode::dop);
    EXPECT_TRUE(store->settings().createTagBackups());
    EXPECT_FALSE(store->settings().saveFolderArtwork());

    int changes = 0;
    // No receiver object is given, so the lambda runs directly inside the setter and the count can
    // be checked right after it.
    QObject::connect(&store->settings(), &SuiteSettingsStore::embedArtworkChanged, [&] { ++changes; });
    store->settings().setEmbedArtwork(false); // the value it has: still announced and written
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(fixture.preferences.boolValue(kPrefix + "embed-artwork"), false);
    store->settings().setSRCProfile(VeskSRCProfile::veryHigh);
    EXPECT_EQ(fixture.preferences.stringValue(kPrefix + "src-profile"), "veryHigh");
    store->settings().setDSDMode(VeskDSDOutputMode::dop);
    EXPECT_EQ(fixture.preferences.stringValue(kPrefix + "dsd-mode"), "dop");
    // The stage meters are the exception: this assignment leaves no signal-meters key in the
    // preferences.
    store->settings().setStageMetersEnabled(false);
    EXPECT_FALSE(fixture.preferences.contains(kPrefix + "signal-meters"));
}

TEST(VeskProfessionalSuiteStore, reportsSixteenFeaturesInOrder)
{
    StoreFixture fixture;
    const QString helper = fixture.folder + "/ffmpeg";
    // The candidates are a path that does not exist, a file without execute permission, and this
    // executable one. The search has to pass over the first two and name the third in row 10.
    writeWholeFile(helper, "#!/bin/sh\n");
    QFile::setPermissions(helper, QFile::ReadOwner | QFile::ExeOwner);
    writeWholeFile(fixture.folder + "/not-executable", "x");

    auto withHelper = fixture.make({fixture.folder + "/missing", fixture.folder + "/not-executable", helper});
    auto without = fixture.make({fixture.folder + "/missing"});
    const Track local = Track::fromStandardizedPath("/music/a.flac", std::nullopt, true);
    Track stream = local;
    stream.url = QUrl("https://radio.example/stream");

    const auto found = withHelper->capabilities(local, "hw:CARD=DAC,DEV=0");
    ASSERT_EQ(found.size(), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(found.at(i).feature, allProfessionalFeatures().at(i));
    EXPECT_EQ(found.at(10).detail, "FFmpeg helper found at " + helper + ".");
    // Row 0 claims nothing this build lacks.
    EXPECT_EQ(found.at(0).detail, "Each build is checked by the CI script's full build and test run.");
    EXPECT_TRUE(std::all_of(found.begin(), found.end(), [](const auto& c) { return c.available; }));

    // No track and a remote track must give the same rows. Of the 16 features, rows 3, 6 and 10
    // are unavailable here (no local track, no physical output, no helper), which leaves 13.
    for (const std::optional<Track>& track : {std::optional<Track>(), std::optional<Track>(stream)}) {
        const auto missing = without->capabilities(track, "system-default-output");
        EXPECT_EQ(std::count_if(missing.begin(), missing.end(), [](const auto& c) { return c.available; }), 13);
        EXPECT_EQ(missing.at(3).detail, "Select a local track.");
        EXPECT_EQ(missing.at(6).detail, "Select a physical output instead of System Default.");
        EXPECT_EQ(missing.at(10).detail,
            "Native codecs remain available; install FFmpeg to add APE/WavPack/WMA/Musepack.");
    }
    EXPECT_EQ(featureTitle(VeskProfessionalFeature::professionalScrubbing), QString::fromUtf8("Waveform, A\u2013B and Scrubbing"));
    EXPECT_EQ(professionalFeatureFromRawValue("cueSheets"), VeskProfessionalFeature::cueSheets);
    EXPECT_FALSE(professionalFeatureFromRawValue("CueSheets").has_value());
}

TEST(VeskProfessionalSuiteStore, runsOneOperationAtATimeAndClampsItsProgress)
{
    StoreFixture fixture;
    auto store = fixture.make();
    SuiteOperationRunner& runner = store->operations();
    auto id = runner.beginOperation("Writing physical metadata\u2026");
    ASSERT_TRUE(id.has_value());
    EXPECT_TRUE(runner.isBusy());
    EXPECT_FALSE(runner.beginOperation("Other").has_value());
    runner.updateOperationMessage("ignored while busy");

    // Values that are not finite count as 0, so positive infinity gives 0 and not 1. Finite ones
    // are clamped to the range 0 to 1: -0.2 becomes 0, 1.5 becomes 1, and 0.4 stays.
    const struct {
        double given;
        double shown;
    } progress[] = {{std::nan(""), 0}, {INFINITY, 0}, {-INFINITY, 0}, {-0.2, 0}, {1.5, 1}, {0.4, 0.4}};
    for (const auto& testCase : progress) {
        runner.updateOperation("step", *id, testCase.given);
        EXPECT_DOUBLE_EQ(runner.operationProgress(), testCase.shown) << testCase.given;
    }
    // An update with an id other than the active one is dropped, so a late worker cannot overwrite
    // the message of a newer operation.
    runner.updateOperation("stale", QUuid::createUuid(), 0.9);
    EXPECT_EQ(runner.operationMessage(), "step");

    // The first finish decides the result; the second comes with an id already closed and changes
    // neither message nor history. Progress ends at 1 even though the outcome is failed.
    runner.finishOperation(*id, Outcome::failed, "2 written, 1 failed");
    runner.finishOperation(*id, Outcome::succeeded, "again");
    EXPECT_FALSE(runner.isBusy());
    EXPECT_EQ(runner.operationMessage(), "2 written, 1 failed");
    EXPECT_EQ(runner.operationProgress(), 1);
    ASSERT_EQ(runner.operationHistory().size(), 1);
    EXPECT_EQ(runner.operationHistory().first().outcome, Outcome::failed);
    EXPECT_EQ(runner.operationHistory().first().title, "Writing physical metadata\u2026");

    // With the operation above, 26 have finished. The history keeps 24 with the latest first, so
    // it runs from "24" down to "1", and both "0" and the first operation have dropped out.
    for (int i = 0; i < 25; ++i) {
        auto next = runner.beginOperation(QString::number(i));
        runner.finishOperation(*next, Outcome::succeeded, "done");
    }
    EXPECT_EQ(runner.operationHistory().size(), 24);
    EXPECT_EQ(runner.operationHistory().first().title, "24");
    EXPECT_EQ(runner.operationHistory().last().title, "1");

    // With nothing running, a message without an id is accepted, and the progress of the last
    // operation stays at 1.
    runner.updateOperationMessage("Loaded");
    EXPECT_EQ(runner.operationMessage(), "Loaded");
    EXPECT_EQ(runner.operationProgress(), 1);
}

TEST(VeskProfessionalSuiteStore, cancellationAndAnUnfinishedTaskBothEndTheOperation)
{
    StoreFixture fixture;
    auto store = fixture.make();
    SuiteOperationRunner& runner = store->operations();

    // Cancelled: progress no longer moves, any finish counts as cancelled.
    auto id = runner.beginOperation("Resolving artwork\u2026");
    VeskOperationTask task;
    runner.registerOperationTasks(task, *id);
    runner.updateOperation("half", *id, 0.5);
    runner.requestCancellation();
    runner.requestCancellation();
    EXPECT_TRUE(task.isCancelled());
    EXPECT_FALSE(runner.isCurrentOperation(*id));
    runner.updateOperation("later", *id, 0.9);
    EXPECT_EQ(runner.operationMessage(), "Cancelling\u2026");
    EXPECT_DOUBLE_EQ(runner.operationProgress(), 0.5);
    // The worker reports success, but the earlier cancellation wins. Progress goes back to 0 here,
    // whereas the failed operation in the test above ends at 1.
    runner.finishOperation(*id, Outcome::succeeded, "All done");
    EXPECT_EQ(runner.operationHistory().first().outcome, Outcome::cancelled);
    EXPECT_EQ(runner.operationMessage(), "Cancelled by user");
    EXPECT_EQ(runner.operationProgress(), 0);

    // Tasks that end without finishing: cancelled ones as cancelled, any
    // other as failed, so the suite is never left busy.
    for (bool cancel : {true, false}) {
        auto next = runner.beginOperation("Work");
        VeskOperationTask work;
        runner.registerOperationTasks(work, *next);
        if (cancel)
            work.cancel();
        // Ending the task without finishOperation makes the runner close the operation itself;
        // whether the task was cancelled picks the outcome.
        work.end();
        EXPECT_FALSE(runner.isBusy());
        EXPECT_EQ(runner.operationHistory().first().outcome, cancel ? Outcome::cancelled : Outcome::failed);
        EXPECT_EQ(runner.operationMessage(),
            cancel ? "Cancelled by user" : "The operation ended without reporting a result.");
    }

    // A task for an operation that is no longer active is cancelled at once.
    VeskOperationTask stale;
    runner.registerOperationTasks(stale, *id);
    EXPECT_TRUE(stale.isCancelled());
}

TEST(VeskProfessionalSuiteStore, shutdownCancelsTheRunningOperationForGood)
{
    StoreFixture fixture;
    auto store = fixture.make();
    SuiteOperationRunner& runner = store->operations();
    auto id = runner.beginOperation("Auditing library\u2026");
    VeskOperationTask task;
    runner.registerOperationTasks(task, *id);
    // The second call must add nothing: the artwork source is cancelled once and the history gets
    // one entry. The late finish and the task's end further down may not add another.
    store->shutdown();
    store->shutdown();
    EXPECT_TRUE(task.isCancelled());
    EXPECT_EQ(fixture.artwork->cancels, 1);
    ASSERT_EQ(runner.operationHistory().size(), 1);
    EXPECT_EQ(runner.operationHistory().first().result, "Cancelled during application shutdown");
    EXPECT_EQ(runner.operationMessage(), "Ready");
    EXPECT_FALSE(runner.isBusy());
    runner.finishOperation(*id, Outcome::succeeded, "late");
    task.end();
    EXPECT_EQ(runner.operationHistory().size(), 1);
    // After shutdown the runner is not busy and yet refuses new work, so an empty id does not by
    // itself mean that another operation is running.
    EXPECT_FALSE(runner.beginOperation("After").has_value());
}

TEST(VeskProfessionalSuiteStore, runsServiceCallsOnTheServiceQueueAndAppliesTheResultHere)
{
    StoreFixture fixture;
    auto store = fixture.make();
    SuiteOperationRunner& runner = store->operations();
    const QString path = fixture.folder + "/song.mp3";
    writeWholeFile(path, QByteArray("\xFF\xFB\x90\x64", 4) + QByteArray(500, 'a'));
    LibraryTrackRecord record;
    record.path = path;
    record.title = "Queued";

    auto id = runner.beginOperation("Writing physical metadata\u2026");
    std::optional<VeskTagWriteResult> applied;
    // The first lambda runs on the service queue and holds its own copy of the record. The second
    // is delivered to this thread, so it can change the locals by reference; it also finishes the
    // operation, which ends the wait below.
    runner.runOperation(*id, store->services().metadataWriter(),
        [record](VeskMetadataWriter& writer) { return writer.writeTags(record, std::nullopt, false); },
        [&](VeskTagWriteResult result) {
            applied = result;
            runner.finishOperation(*id, result.succeeded ? Outcome::succeeded : Outcome::failed, result.message);
        });
    // The result comes through this thread's event loop, so events must be processed while
    // waiting; sleeping alone would not let the result callback run.
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return !runner.isBusy();
    }));
    ASSERT_TRUE(applied.has_value());
    EXPECT_TRUE(applied->succeeded) << applied->message.toStdString();
    EXPECT_EQ(runner.operationHistory().first().outcome, Outcome::succeeded);
    EXPECT_EQ(runner.operationMessage(), "Tags written");
}

TEST(VeskProfessionalSuiteStore, organizerMovesAndUndoLetTheApplicationsRecordsFollow)
{
    StoreFixture fixture;
    auto store = fixture.make();
    const OrganizationTestLibrary library = OrganizationTestLibrary::make(fixture.folder + "/library", 3);
    // Guards followed, which the relinker fills during the organizer's queued work and the test
    // thread reads at the end.
    std::mutex mutex;
    QList<VeskOrganizationPathChange> followed;
    store->services().setOrganizerRecordRelinker([&](const QList<VeskOrganizationPathChange>& changes) {
        std::lock_guard lock(mutex);
        followed += changes;
        return qint64(0);
    });
    std::atomic_bool done = false;
    VeskOrganizationRunResult run;
    std::optional<VeskResult<VeskOrganizationUndoReport>> undone;
    store->services().libraryOrganizer().submit({}, [&](VeskLibraryOrganizer& organizer) {
        run = organizer.organize(library.records, fixture.folder + "/root", "{artist}/{title}", true, false);
        undone = organizer.undo(run.manifestPath);
        // Set last, so that once the test thread reads true, run and undone are completely
        // written.
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    // The relinker refers to mutex and followed, which are destroyed before the store because they
    // were declared after it. Clearing it keeps the store from holding a callback into dead
    // locals.
    store->services().setOrganizerRecordRelinker({});

    ASSERT_TRUE(run.ok()) << run.error->message.toStdString();
    ASSERT_TRUE(undone && undone->ok()) << undone->error().message.toStdString();
    ASSERT_EQ(run.files.size(), 3);
    std::lock_guard lock(mutex);
    // Three moves and three undo moves each report a change, so each file appears once in both
    // directions and ends at its source path.
    ASSERT_EQ(followed.size(), 6);
    for (const VeskOrganizedFile& file : run.files) {
        EXPECT_TRUE(followed.contains(VeskOrganizationPathChange{file.source, file.destination}));
        EXPECT_TRUE(followed.contains(VeskOrganizationPathChange{file.destination, file.source}));
        EXPECT_TRUE(QFile::exists(file.source));
    }
}
