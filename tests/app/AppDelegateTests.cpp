#include "app/AppDelegate.h"
#include "app/OrganizerRunMoves.h"

#include "app/UtilityWindowPresenter.h"

#include "core/VeskAppFolders.h"
#include "core/VeskAtomicPersistence.h"
#include "core/VeskUuid.h"
#include "library/MusicLibraryStore.h"
#include "organize/VeskLibraryOrganizer.h"
#include "organize/VeskLibraryOrganizerError.h"
#include "organize/VeskOrganizationJournal.h"
#include "organize/VeskOrganizationManifest.h"
#include "organize/VeskRootDirectory.h"
#include "playback/PlayerEngine.h"
#include "state/moves/FileMoveJournal.h"
#include "state/queue/QueueTrackLibrarySource.h"
#include "tags/VeskTagWriteJournal.h"
#include "platform/dbus/VeskDocumentForwarding.h"
#include "platform/dbus/VeskMprisService.h"
#include "podcasts/PodcastEpisode.h"
#include "podcasts/PodcastStoreFile.h"
#include "radio/InternetRadioStation.h"
#include "state/AppStateTestSupport.h"
#include "state/queue/QueuePreferences.h"
#include "state/saved/SavedPlaybackState.h"
#include "state/saved/TrackMetadataCacheStore.h"
#include "studio/VeskDirectPCMPlayer.h"
#include "studio/VeskStudioAudioEngine.h"
#include "suite/ProfessionalSuite.h"
#include "suite/VeskProfessionalSuiteStore.h"

#include "support/CrashChild.h"
#include "support/LoopbackHttpServer.h"
#include "support/PrivateDBus.h"
#include "support/RealtimeAlsaOutput.h"
#include "support/WavFiles.h"
#include "support/WholeFile.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QLabel>
#include "state/SignalCounter.h"
#include "state/WatchedFolderFeed.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QPointer>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace vesk {
namespace {

using test::StateHarness;
using test::waitUntil;

// Runs `work` on the organizer's own thread, as the suite's runs do, and
// waits until it is done.
bool runOnTheOrganizer(ProfessionalSuite& suite, const std::function<void(VeskLibraryOrganizer&)>& work)
{
    std::atomic_bool done = false;
    suite.store().services().libraryOrganizer().submit({}, [&](VeskLibraryOrganizer& organizer) {
        work(organizer);
        done = true;
    });
    return waitUntil([&] { return done.load(); }, std::chrono::seconds(30));
}

// Where an organization run put each of `paths` (a file it left stays).
QStringList whereTheRunPut(const VeskOrganizationRunResult& run, const QStringList& paths)
{
    QStringList placed;
    for (const QString& path : paths) {
        const auto file = std::find_if(
            run.files.cbegin(), run.files.cend(), [&](const VeskOrganizedFile& f) { return f.source == path; });
        placed.append(file == run.files.cend() ? path : file->destination);
    }
    return placed;
}

// A mover's hold that passes each rename on to `inner`, and before the
// first one does `first` with the path the mover is about to rename to.
class HoldThatActsFirst final : public VeskMoveHold {
public:
    HoldThatActsFirst(std::shared_ptr<VeskMoveHold> inner, std::function<void(const QString& to)> first)
        : m_inner(std::move(inner))
        , m_first(std::move(first))
    {
    }

    void renaming(const QString& from, const QString& to) override
    {
        if (m_first)
            std::exchange(m_first, {})(to);
        m_inner->renaming(from, to);
    }

private:
    std::shared_ptr<VeskMoveHold> m_inner;
    std::function<void(const QString&)> m_first;
};

// The queue a run before this one saved: `paths`, at `current`.
void saveQueue(VeskPreferences& preferences, const QStringList& paths, int current)
{
    PersistedPlaybackState saved;
    saved.trackPaths = paths;
    saved.currentIndex = current;
    saved.currentTrackPath = paths.at(current);
    saved.savedAt = 9e8;
    preferences.setData(QueuePreferences::kSavedPlaybackStateKey, *saved.encodeWithinLimit());
}

QList<QUrl> fileURLs(const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    return urls;
}

// Delegates over a private bus and a scratch lock file, as separate launches
// of the program would have them.
class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus.isRunning()) << bus.errorText().toStdString(); }
    void TearDown() override
    {
        delegates.clear();
        for (int i = 0; i < connections; ++i)
            QDBusConnection::disconnectFromBus(QStringLiteral("launch%1").arg(i));
    }

    AppDelegate& launch(std::chrono::milliseconds primaryWait = std::chrono::milliseconds(3000))
    {
        AppDelegate::Environment environment;
        environment.passive = false;
        environment.lockPath = lockPath;
        environment.bus = QDBusConnection::connectToBus(bus.address(), QStringLiteral("launch%1").arg(connections++));
        environment.primaryNameWait = primaryWait;
        const int index = int(delegates.size());
        environment.terminate = [this, index] { terminated.append(index); };
        delegates.push_back(std::make_unique<AppDelegate>(environment));
        delegates.back()->willFinishLaunching();
        return *delegates.back();
    }

    void saveSomePlaybackState() { h.preferences->setData(QueuePreferences::kSavedPlaybackStateKey, "{}"); }

    test::PrivateDBus bus;
    QString lockPath = test::makeScratchFolder() + QStringLiteral("/app.lock");
    int connections = 0;
    std::vector<std::unique_ptr<AppDelegate>> delegates;
    QList<int> terminated;
    StateHarness h;
};

TEST_F(AppDelegateTest, SecondLaunchForwardsToThePrimaryAndQuitsSoon)
{
    AppDelegate& primary = launch();
    ASSERT_TRUE(primary.isPrimaryInstance());
    ASSERT_TRUE(primary.holdsSingleInstanceLock());

    AppDelegate& secondary = launch();
    ASSERT_FALSE(secondary.isPrimaryInstance());
    secondary.openDocuments(fileURLs({QStringLiteral("/m/a.flac"), QStringLiteral("/m/./a.flac"),
        QStringLiteral("/m/b.flac")}));
    secondary.didFinishLaunching();
    // Not yet attached: the primary keeps them for the attachment.
    EXPECT_EQ(primary.pendingOpenURLs(), fileURLs({QStringLiteral("/m/a.flac"), QStringLiteral("/m/b.flac")}));
    EXPECT_TRUE(waitUntil([&] { return !terminated.isEmpty(); }, std::chrono::milliseconds(500)))
        << "the secondary quits 0.025 s after forwarding";
    EXPECT_EQ(terminated, QList<int>{1});
    EXPECT_TRUE(primary.holdsSingleInstanceLock());
}

TEST_F(AppDelegateTest, SecondLaunchWithoutDocumentsQuitsAfterItsLaunchDelay)
{
    launch();
    AppDelegate& secondary = launch();
    ASSERT_FALSE(secondary.isPrimaryInstance());
    secondary.didFinishLaunching();
    EXPECT_TRUE(waitUntil([&] { return !terminated.isEmpty(); }, std::chrono::milliseconds(3000)));
    EXPECT_EQ(terminated, QList<int>{1});
}

TEST_F(AppDelegateTest, LockThatCannotBeUsedOrHasNoAnsweringHolderStillGivesAPrimary)
{
    // Held by a process that never answers on the bus.
    VeskSingleInstanceLock silentHolder;
    ASSERT_EQ(silentHolder.acquire(lockPath), VeskSingleInstanceLock::Outcome::acquired);
    AppDelegate& alone = launch(std::chrono::milliseconds(100));
    EXPECT_TRUE(alone.isPrimaryInstance());
    EXPECT_FALSE(alone.holdsSingleInstanceLock());
    delegates.clear();
    silentHolder.release();

    // A planted symbolic link: refused, and this launch runs without it.
    QFile::remove(lockPath);
    ASSERT_TRUE(QFile::link(test::makeScratchFolder() + QStringLiteral("/elsewhere"), lockPath));
    AppDelegate& unlocked = launch();
    EXPECT_TRUE(unlocked.isPrimaryInstance());
    EXPECT_FALSE(unlocked.holdsSingleInstanceLock());
    unlocked.openDocuments(fileURLs({QStringLiteral("/m/a.flac")}));
    EXPECT_EQ(unlocked.pendingOpenURLs().size(), 1) << "its documents are kept, not dropped";
}

// A killed run leaves temporary and staging files behind. The launch that
// takes the lock sweeps them at once, however young; one that runs without
// the lock leaves them to the sweep of files a day old.
TEST_F(AppDelegateTest, TheLockHolderSweepsAKilledRunsLeftoversAtLaunch)
{
    const VeskResult<QString> temporary = VeskAppFolders::privateTemporaryDirectory();
    const VeskResult<QString> data = VeskAppFolders::dataDirectory();
    ASSERT_TRUE(temporary && data);
    const QString subscription = PodcastStoreFile::downloadsDirectoryPath(*data) + QStringLiteral("/") + makeUuidString();
    ASSERT_TRUE(QDir().mkpath(subscription));
    const QStringList leftovers{*temporary + QStringLiteral("/VeskNetwork-killed.tmp"),
        subscription + QStringLiteral("/.vesk-podcast-killed.mp3")};
    struct Case {
        const char* what;
        bool heldElsewhere;
        bool swept;
    };
    for (const Case& c : {Case{"the lock is ours", false, true}, Case{"a silent holder has it", true, false}}) {
        for (const QString& path : leftovers) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("partial");
            file.close();
            const time_t minuteAgo = std::time(nullptr) - 60;
            const struct utimbuf times {minuteAgo, minuteAgo};
            ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
        }
        VeskSingleInstanceLock holder;
        if (c.heldElsewhere) {
            ASSERT_EQ(holder.acquire(lockPath), VeskSingleInstanceLock::Outcome::acquired);
        }
        launch(std::chrono::milliseconds(100));
        const auto gone = [&] {
            return std::none_of(leftovers.begin(), leftovers.end(), [](const QString& path) { return QFile::exists(path); });
        };
        if (c.swept) {
            EXPECT_TRUE(waitUntil(gone)) << c.what;
        } else {
            waitUntil([] { return false; }, std::chrono::milliseconds(300));
            for (const QString& path : leftovers)
                EXPECT_TRUE(QFile::exists(path)) << c.what;
        }
        delegates.clear();
    }
}

TEST_F(AppDelegateTest, DocumentsBeforeAttachingAreOpenedWithTheSavedQueueMerged)
{
    saveSomePlaybackState();
    AppDelegate& primary = launch();
    const QStringList paths = {h.folder + QStringLiteral("/a.flac")};
    primary.openDocuments(fileURLs(paths));
    test::SignalCounter scanning(h.state.get(), &AppState::isScanningChanged);
    primary.attach(*h.state, h.player());
    EXPECT_FALSE(primary.isRestoreScheduled());
    EXPECT_TRUE(primary.pendingOpenURLs().isEmpty());
    EXPECT_TRUE(h.state->playbackStateRestore().shouldMergeSavedPlaybackStateAfterCurrentOpen());
    EXPECT_TRUE(primary.isOpenScheduled());
    EXPECT_TRUE(waitUntil([&] { return primary.queuedOpenURLs().isEmpty() && scanning.count() > 0; }));
}

TEST_F(AppDelegateTest, LaunchWithoutDocumentsRestoresOnceShortlyAfterAttaching)
{
    AppDelegate& primary = launch();
    int started = 0;
    primary.addAttachedService([&](AppState&) {
        ++started;
        return std::make_unique<AppAttachedService>();
    });
    primary.attach(*h.state, h.player());
    primary.attach(*h.state, h.player());
    EXPECT_EQ(started, 1) << "a repeated attachment of the same state is ignored";
    EXPECT_TRUE(primary.isRestoreScheduled());
    EXPECT_FALSE(h.state->didAttemptRestoreSavedPlaybackState());
    EXPECT_TRUE(waitUntil([&] { return h.state->didAttemptRestoreSavedPlaybackState(); }));
    EXPECT_FALSE(h.state->playbackStateRestore().shouldMergeSavedPlaybackStateAfterCurrentOpen());
}

// Desktop media widgets find the player's entry and can bring its window
// forward through the bus.
TEST_F(AppDelegateTest, TheDesktopsMediaControlsCanRaiseTheMainWindow)
{
    QLabel window(QStringLiteral("main"));
    window.setWindowTitle(QStringLiteral("Vesk"));
    AppDelegate& primary = launch();
    primary.attach(*h.state, h.player());
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("launch%1").arg(connections++));
    const auto call = [&](const QString& interface, const QString& method, const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(VeskMprisService::kBusName),
            QString::fromLatin1(VeskMprisService::kObjectPath), interface, method);
        message.setArguments(arguments);
        QDBusPendingCall pending = client.asyncCall(message);
        EXPECT_TRUE(waitUntil([&] { return pending.isFinished(); }));
        return pending.reply();
    };
    const auto rootProperty = [&](const QString& name) {
        const QDBusMessage reply = call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
            {QStringLiteral("org.mpris.MediaPlayer2"), name});
        return reply.arguments().isEmpty() ? QVariant() : reply.arguments().constFirst().value<QDBusVariant>().variant();
    };
    EXPECT_TRUE(rootProperty(QStringLiteral("CanRaise")).toBool());
    EXPECT_EQ(rootProperty(QStringLiteral("DesktopEntry")).toString(), QStringLiteral("vesk"));
    ASSERT_FALSE(window.isVisible());
    call(QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Raise"), {});
    EXPECT_TRUE(waitUntil([&] { return window.isVisible(); }));
}

TEST_F(AppDelegateTest, DocumentsThatBeatTheRestoreAreMergedWithTheSavedQueue)
{
    saveSomePlaybackState();
    AppDelegate& primary = launch();
    primary.attach(*h.state, h.player());
    ASSERT_TRUE(primary.isRestoreScheduled());

    // Nothing usable: the restore goes on.
    primary.openDocuments({QUrl(QStringLiteral("https://example.com/a.mp3"))});
    EXPECT_TRUE(primary.isRestoreScheduled());

    primary.openDocuments(fileURLs({h.folder + QStringLiteral("/a.flac")}));
    primary.openDocuments(fileURLs({h.folder + QStringLiteral("/a.flac")}));
    EXPECT_FALSE(primary.isRestoreScheduled());
    EXPECT_EQ(primary.queuedOpenURLs().size(), 1);
    EXPECT_TRUE(h.state->playbackStateRestore().shouldMergeSavedPlaybackStateAfterCurrentOpen())
        << "the saved queue is merged after the open instead of being dropped";
    EXPECT_TRUE(waitUntil([&] { return primary.queuedOpenURLs().isEmpty(); }));
}

// A quit at any moment of start-up (before the restore is due, while it
// reads, once the queue is back but before it plays, while it plays) leaves
// the saved queue, its position, the volume and whether it played as they
// were; only a queue the user emptied is forgotten.
TEST_F(AppDelegateTest, AQuitAtAnyMomentOfStartUpKeepsTheSavedQueue)
{
    // In real time, so that the restored track is still playing at the quit.
    const test::RealtimeAlsaOutput output(44100);
    const QStringList paths{h.folder + QStringLiteral("/a.wav"), h.folder + QStringLiteral("/b.wav")};
    for (const QString& path : paths)
        ASSERT_TRUE(test::writeSilentWav(path, 1, 8000, 8000 * 30));

    enum class Quit { beforeTheRestore, whileTheRestoreReads, beforeTheTrackPlays, whilePlaying, afterClearing,
        afterRemovingEveryTrack };
    const struct {
        const char* name;
        Quit quit;
        bool wasPlaying;
        bool kept;
    } cases[] = {
        {"before the restore is due", Quit::beforeTheRestore, true, true},
        {"while the restore reads", Quit::whileTheRestoreReads, true, true},
        {"queue back, track not playing yet", Quit::beforeTheTrackPlays, true, true},
        {"queue back paused", Quit::beforeTheTrackPlays, false, true},
        {"playing again", Quit::whilePlaying, true, true},
        {"the user cleared the queue", Quit::afterClearing, true, false},
        {"the user removed every track", Quit::afterRemovingEveryTrack, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegates.clear();
        h.restart();
        PersistedPlaybackState saved;
        saved.trackPaths = paths;
        saved.currentIndex = 1;
        saved.currentTrackPath = paths[1];
        saved.progress = 7;
        saved.duration = 30;
        saved.volume = 0.3f;
        saved.repeatMode = QStringLiteral("all");
        saved.wasPlaying = c.wasPlaying;
        saved.savedAt = 9e8;
        h.preferences->setData(QueuePreferences::kSavedPlaybackStateKey, *saved.encodeWithinLimit());

        AppDelegate& delegate = launch();
        AppState& state = *h.state;
        delegate.attach(state, h.player());
        const auto restored = [&] { return !state.tracks().isEmpty(); };
        switch (c.quit) {
        case Quit::beforeTheRestore:
            break;
        case Quit::whileTheRestoreReads: {
            // The restore reads the title cache under its lock: held here,
            // the restore cannot get past its reading.
            std::lock_guard reading(TrackMetadataCacheStore::lock());
            ASSERT_TRUE(waitUntil([&] { return state.didAttemptRestoreSavedPlaybackState(); }));
            ASSERT_TRUE(state.isRestorePending());
            delegate.prepareForExit();
            break;
        }
        case Quit::beforeTheTrackPlays: {
            // The next thing after the restore put the queue back, before
            // the player has even opened its track.
            std::optional<bool> playingAtQuit;
            QObject context;
            QObject::connect(&state, &AppState::tracksChanged, &context, [&] {
                if (playingAtQuit)
                    return;
                playingAtQuit = state.isPlaying();
                delegate.prepareForExit();
            }, Qt::QueuedConnection);
            ASSERT_TRUE(waitUntil([&] { return playingAtQuit.has_value(); }));
            EXPECT_FALSE(*playingAtQuit);
            break;
        }
        case Quit::whilePlaying:
            ASSERT_TRUE(waitUntil([&] { return state.isPlaying(); }, std::chrono::seconds(30)));
            break;
        case Quit::afterClearing:
            ASSERT_TRUE(waitUntil(restored));
            state.clearPlaylist();
            break;
        case Quit::afterRemovingEveryTrack:
            ASSERT_TRUE(waitUntil(restored));
            state.removeTracks({0, 1});
            break;
        }
        delegate.prepareForExit();

        const std::optional<QByteArray> stored = h.preferences->dataValue(QueuePreferences::kSavedPlaybackStateKey);
        if (!c.kept) {
            EXPECT_FALSE(stored.has_value());
            continue;
        }
        ASSERT_TRUE(stored.has_value());
        const VeskResult<PersistedPlaybackState> left = PersistedPlaybackState::decode(*stored);
        ASSERT_TRUE(left.ok());
        EXPECT_EQ(left->trackPaths, paths);
        EXPECT_EQ(left->currentTrackPath, paths[1]);
        // The position heard: a start seek may land up to its tolerance early.
        EXPECT_GE(left->progress, 7.0 - PlayerEngine::kSeekToleranceSeconds);
        EXPECT_LT(left->progress, 12.0);
        EXPECT_NEAR(left->duration, 30.0, 0.01);
        EXPECT_EQ(left->volume, 0.3f);
        EXPECT_EQ(left->repeatMode, QStringLiteral("all"));
        EXPECT_EQ(left->wasPlaying, c.wasPlaying);
    }
}

TEST_F(AppDelegateTest, AlreadyQueuedDocumentsLeaveTheirReasonStanding)
{
    AppDelegate& primary = launch();
    h.state->replaceQueue(h.makeQueue(QStringLiteral("a b")), 0);
    primary.attach(*h.state, h.player());
    primary.openDocuments(fileURLs({h.folder + QStringLiteral("/b.flac")}));
    ASSERT_TRUE(waitUntil([&] { return h.state->scanStatus() == QueueIntake::kAlreadyQueuedMessage; }));
    // Still there turns later, for the user to read.
    test::waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(h.state->scanStatus(), QueueIntake::kAlreadyQueuedMessage);
    EXPECT_EQ(h.state->currentIndex(), std::optional<qsizetype>(1)) << "the queued copy is played";
}

TEST_F(AppDelegateTest, ExitRunsOnceDropsWaitingDocumentsAndFreesTheLockLast)
{
    AppDelegate& primary = launch();
    QStringList order;
    struct Service : AppAttachedService {
        QStringList* order;
        QString name;
        Service(QStringList* o, QString n) : order(o), name(std::move(n)) {}
        void shutdown() override { order->append(name); }
    };
    primary.addAttachedService([&](AppState&) { return std::make_unique<Service>(&order, QStringLiteral("tray")); });
    primary.addAttachedService([&](AppState&) { return std::make_unique<Service>(&order, QStringLiteral("keys")); });
    UtilityWindowPresenter windows;
    primary.setUtilityWindows(windows);
    primary.attach(*h.state, h.player());
    primary.openDocuments(fileURLs({h.folder + QStringLiteral("/a.flac")}));
    windows.present(QStringLiteral("about"), QStringLiteral("About"), [] { return new QLabel; }, 300, 200);

    primary.prepareForExit();
    primary.prepareForExit();
    EXPECT_EQ(order, (QStringList{QStringLiteral("keys"), QStringLiteral("tray")}));
    EXPECT_TRUE(primary.queuedOpenURLs().isEmpty());
    EXPECT_FALSE(primary.isOpenScheduled());
    EXPECT_FALSE(primary.isRestoreScheduled());
    EXPECT_TRUE(windows.openKeys().isEmpty());
    EXPECT_TRUE(h.state->didPrepareForTermination());
    EXPECT_FALSE(primary.holdsSingleInstanceLock());

    // The next launch finds the lock free.
    AppDelegate& next = launch();
    EXPECT_TRUE(next.isPrimaryInstance());
    EXPECT_TRUE(next.holdsSingleInstanceLock());
}

// The suite's store and engines are made on first use: quitting must
// neither build them nor leave them running once built.
TEST_F(AppDelegateTest, ExitShutsTheSuiteEnginesDownOnlyWhenTheyWereBuilt)
{
    ProfessionalSuite suite(h.preferences.get());
    AppDelegate& first = launch();
    first.setProfessionalSuite(suite);
    first.attach(*h.state, h.player());
    first.prepareForExit();
    EXPECT_FALSE(suite.hasStore());
    EXPECT_FALSE(suite.hasStudioEngine());
    EXPECT_FALSE(suite.hasDirectPCMPlayer());

    VeskProfessionalSuiteStore& store = suite.store();
    VeskStudioAudioEngine& engine = suite.studioEngine();
    VeskDirectPCMPlayer& direct = suite.directPCMPlayer();
    AppDelegate& next = launch();
    next.setProfessionalSuite(suite);
    next.attach(*h.state, h.player());
    next.prepareForExit();
    EXPECT_TRUE(store.operations().didShutdown());
    EXPECT_TRUE(engine.didShutdown());
    EXPECT_EQ(engine.statusMessage(), QStringLiteral("Studio engine stopped"));
    EXPECT_TRUE(direct.didShutdown());
}

// A kill or a quit after some of an organization's moves, before the library
// and the saved queue that followed them were both saved, or in the middle
// of the run, its journal left for the next start to settle: the next start
// follows the moves again, also when it settles them before the saved queue
// is back or while the restore reads it, and also when the library was saved
// but the queue was not. Every record keeps its plays, its edits and its
// places in playlists, the restored queue names the files where they now
// are, the current track is where it was left, playing if it played, and no
// record is made anew for an old path.
TEST_F(AppDelegateTest, TheNextStartFollowsMovesThatTheLibraryDidNotSave)
{
    // In real time, so that a restored track that plays is still playing.
    const test::RealtimeAlsaOutput output(44100);
    enum class Relink { beforeTheRestore, whileTheRestoreReads };
    const struct {
        const char* name;
        Relink relink;
        // The kill came between the library's save and the saved queue's.
        bool librarySaved;
        // The kill came after the first two moves (the current track's
        // among them), before the third.
        bool killedInTheRun;
        bool wasPlaying;
    } cases[] = {
        {"before the restore is due", Relink::beforeTheRestore, false, false, false},
        {"while the restore reads", Relink::whileTheRestoreReads, false, false, true},
        {"the library saved, the queue not", Relink::beforeTheRestore, true, false, false},
        {"the library saved, the queue not, while the restore reads", Relink::whileTheRestoreReads, true, false, false},
        {"killed in the run, paused", Relink::beforeTheRestore, false, true, false},
        {"killed in the run, playing", Relink::beforeTheRestore, false, true, true},
        {"killed in the run, playing, while the restore reads", Relink::whileTheRestoreReads, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegates.clear();
        h.restart();
        const QString base = test::makeScratchFolder(QStringLiteral("moves"));
        const QString music = base + QStringLiteral("/music");
        QDir().mkpath(music);
        QList<LibraryTrackSource> sources;
        QStringList before;
        for (const char* name : {"a", "b", "c"}) {
            const QString path = music + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".wav");
            ASSERT_TRUE(test::writeSilentWav(path, 1, 8000, 8000 * 30));
            sources.append(libraryTrackSource(test::stateTestTrack(path)));
            before.append(path);
        }
        MusicLibraryStore& library = h.library();
        library.noteTracks(sources, {});
        for (const QString& id : before) {
            library.updateRecord(id, QDateTime::currentDateTimeUtc());
            LibraryTrackRecord edited = *library.record(id);
            edited.title = QStringLiteral("Edited ") + QFileInfo(id).baseName();
            edited.artist = QStringLiteral("Artist");
            library.applyEditedRecords({edited});
        }
        const QUuid mix = library.addPlaylist(QStringLiteral("Mix"), std::nullopt, SavedPlaylistKind::manual,
            {before.at(2), before.at(0)}, {}, true, std::nullopt, std::nullopt, std::nullopt)->id;
        library.flushPersistence();
        PersistedPlaybackState saved;
        saved.trackPaths = before;
        saved.currentIndex = 1;
        saved.currentTrackPath = before.at(1);
        saved.progress = 7;
        saved.duration = 30;
        saved.wasPlaying = c.wasPlaying;
        saved.savedAt = 9e8;
        h.preferences->setData(QueuePreferences::kSavedPlaybackStateKey, *saved.encodeWithinLimit());
        ASSERT_TRUE(h.preferences->flush());

        const QString root = base + QStringLiteral("/organized");
        QList<VeskOrganizedFile> moved;
        if (c.killedInTheRun) {
            // What the run left: its journal, pointed at, with the first two
            // moves done; its relink note; its manifest as yet empty.
            ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Artist")));
            const VeskResult<VeskRootDirectory> folder = VeskRootDirectory::open(root);
            ASSERT_TRUE(folder);
            const QString runID = makeUuidString();
            const QString manifest = root + QLatin1Char('/') + VeskOrganizationManifest::fileName(QUuid(runID));
            const QString pointers = *VeskOrganizationJournal::defaultPointerFolder();
            ASSERT_TRUE(VeskOrganizationJournal::writePointer(
                pointers, runID, folder->folder().pathOf(VeskOrganizationJournal::fileName(runID))));
            ASSERT_TRUE(VeskOrganizationJournal::writeRelinkNote(pointers, runID, manifest));
            VeskResult<std::unique_ptr<VeskOrganizationJournal>> journal
                = VeskOrganizationJournal::create(folder->folder(), runID, manifest, true);
            ASSERT_TRUE(journal);
            ASSERT_TRUE(VeskLibraryOrganizer::writeManifest({}, manifest));
            for (int index = 0; index < 2; ++index) {
                VeskJournalOperation operation;
                operation.number = index;
                operation.source = before.at(index);
                operation.destination = root + QStringLiteral("/Artist/Edited ") + QFileInfo(operation.source).fileName();
                operation.moved = true;
                const VeskResult<VeskFileDigest> digest = VeskLibraryOrganizer::sha256OfFile(operation.source);
                ASSERT_TRUE(digest);
                operation.size = digest->byteCount;
                operation.sha256 = digest->sha256;
                ASSERT_TRUE((*journal)->recordIntent(operation));
                ASSERT_TRUE(QFile::rename(operation.source, operation.destination));
                ASSERT_TRUE((*journal)->recordDone(operation.number));
                moved.append(VeskOrganizedFile{operation.source, operation.destination, true});
            }
        } else {
            VeskLibraryOrganizer organizer;
            organizer.setRecordRelinker([&](const QList<VeskOrganizationPathChange>& changes) {
                QList<QPair<QString, QString>> moves;
                for (const VeskOrganizationPathChange& change : changes)
                    moves.append({change.from, change.to});
                // The library follows, and the program ends before it saves,
                // or after it saved the library, before the queue.
                h.state->fileMoves().relinking().relinkMovedFiles(moves);
                if (c.librarySaved)
                    h.library().flushPersistence();
                return VeskRelinkOutcome(0, false);
            });
            QList<LibraryTrackRecord> records;
            for (const QString& id : before)
                records.append(*library.record(id));
            const VeskOrganizationRunResult run
                = organizer.organize(records, root, QStringLiteral("{artist}/{title}"), true, false);
            ASSERT_TRUE(run.ok()) << run.error->message.toStdString();
            ASSERT_EQ(run.files.size(), 3);
            moved = run.files;
        }
        h.reopen([] {});
        // Moves the library followed were written down before it did: the
        // start follows them at once, whether the library saved them or not.
        // A run killed before it had the records follow leaves that to the
        // recovery.
        if (c.killedInTheRun)
            ASSERT_TRUE(h.library().record(before.at(0))) << "the end left the records at the old paths";
        else
            ASSERT_TRUE(h.library().record(moved.at(0).destination)) << "the library follows the moves written down";
        const qsizetype recordCount = h.library().tracks().size();

        AppDelegate& next = launch();
        const QString pointers = *VeskOrganizationJournal::defaultPointerFolder();
        if (c.relink == Relink::whileTheRestoreReads) {
            // The restore reads the title cache under its lock: held here,
            // the restore cannot get past its reading.
            std::lock_guard reading(TrackMetadataCacheStore::lock());
            next.attach(*h.state, h.player());
            ASSERT_TRUE(waitUntil([&] { return h.state->isRestorePending(); }));
            waitUntil([] { return false; }, std::chrono::milliseconds(300));
        } else {
            next.attach(*h.state, h.player());
        }
        ASSERT_TRUE(waitUntil([&] {
            return VeskOrganizationJournal::relinkNotes(pointers).isEmpty()
                && VeskOrganizationJournal::pointers(pointers).isEmpty();
        }));
        QStringList after = before;
        for (const VeskOrganizedFile& file : std::as_const(moved))
            after[before.indexOf(file.source)] = file.destination;
        QStringList queued;
        for (const Track& track : h.state->tracks())
            queued.append(track.id);
        EXPECT_EQ(queued, after) << "the restored queue names the files where they now are";
        EXPECT_TRUE(h.state->hasPlayableTracks());
        ASSERT_TRUE(h.state->currentTrack());
        EXPECT_EQ(h.state->currentTrack()->id, after.at(1));
        EXPECT_TRUE(h.state->currentTrack()->isAvailable);
        EXPECT_EQ(h.library().tracks().size(), recordCount) << "no record is made anew for an old path";
        // Where it was left, playing if it played; a start seek may land up
        // to its tolerance early.
        EXPECT_TRUE(waitUntil([&] {
            return h.player().currentTrack() && h.player().currentTrack()->id == after.at(1);
        }, std::chrono::seconds(20))) << "the current track is loaded at its new path";
        EXPECT_NEAR(h.state->duration(), 30.0, 0.01);
        if (c.wasPlaying)
            EXPECT_TRUE(waitUntil([&] { return h.state->isPlaying(); }, std::chrono::seconds(20)));
        else
            EXPECT_FALSE(h.state->isPlaying());
        EXPECT_GE(h.state->progress(), 7.0 - PlayerEngine::kSeekToleranceSeconds);
        EXPECT_LT(h.state->progress(), 12.0);
        next.prepareForExit();

        h.restart();
        for (const VeskOrganizedFile& file : std::as_const(moved)) {
            EXPECT_FALSE(h.library().record(file.source));
            const std::optional<LibraryTrackRecord> record = h.library().record(file.destination);
            ASSERT_TRUE(record) << file.destination.toStdString();
            // A current track that plays again counts a play, as at any start.
            EXPECT_EQ(record->playCount, c.wasPlaying && file.source == before.at(1) ? 2 : 1);
            EXPECT_EQ(record->title, QStringLiteral("Edited ") + QFileInfo(file.source).baseName());
        }
        const auto playlist = std::find_if(h.library().playlists().cbegin(), h.library().playlists().cend(),
            [&](const SavedPlaylist& p) { return p.id == mix; });
        ASSERT_NE(playlist, h.library().playlists().cend());
        EXPECT_EQ(playlist->trackIDs, (QList<QString>{after.at(2), after.at(0)}));
        const VeskResult<PersistedPlaybackState> kept
            = PersistedPlaybackState::decode(*h.preferences->dataValue(QueuePreferences::kSavedPlaybackStateKey));
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->trackPaths, after) << "the saved queue follows the moves too";
        EXPECT_EQ(kept->currentTrackPath, after.at(1));
        EXPECT_GE(kept->progress, 7.0 - PlayerEngine::kSeekToleranceSeconds);
        EXPECT_LT(kept->progress, 12.0);
        EXPECT_NEAR(kept->duration, 30.0, 0.01);
        EXPECT_EQ(kept->wasPlaying, c.wasPlaying);
    }
}

// An undo of a move killed at various moments: the next start removes its
// hidden copies (putting one back only where it is the file's last copy),
// and the library's records and the saved queue name each file where it
// stands, with no record made anew and the undo's note gone.
TEST_F(AppDelegateTest, TheNextStartSettlesAKilledUndo)
{
    enum class Moment { copyingAFileBack, beforeTheLibrarySaved, afterTheLibraryBeforeTheQueue, onlyTheCopyLeft };
    const struct {
        const char* name;
        Moment moment;
    } cases[] = {
        {"killed while a file was copied back", Moment::copyingAFileBack},
        {"every file back, nothing saved", Moment::beforeTheLibrarySaved},
        {"every file back, the library saved, the queue not", Moment::afterTheLibraryBeforeTheQueue},
        {"a file's hidden copy is all that is left of it", Moment::onlyTheCopyLeft},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegates.clear();
        h.restart();
        const QString base = test::makeScratchFolder(QStringLiteral("undo"));
        const QString music = base + QStringLiteral("/music");
        const QString root = base + QStringLiteral("/organized");
        QDir().mkpath(music);
        QDir().mkpath(root + QStringLiteral("/Artist"));
        QList<VeskOrganizationOperation> operations;
        QStringList organized;
        QList<LibraryTrackSource> sources;
        for (const char* name : {"a", "b", "c"}) {
            VeskOrganizationOperation operation;
            operation.source = music + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".mp3");
            operation.destination = root + QStringLiteral("/Artist/") + QLatin1String(name) + QStringLiteral(".mp3");
            operation.moved = true;
            ASSERT_TRUE(test::writeWholeFile(operation.destination, QByteArray("audio of ").repeated(500) + name));
            const VeskResult<VeskFileDigest> digest = VeskLibraryOrganizer::sha256OfFile(operation.destination);
            ASSERT_TRUE(digest);
            operation.installedByteCount = digest->byteCount;
            operation.installedSHA256 = digest->sha256;
            operations.append(operation);
            organized.append(operation.destination);
            sources.append(libraryTrackSource(test::stateTestTrack(operation.destination)));
        }
        const QString manifest = root + QLatin1Char('/') + VeskOrganizationManifest::fileName(makeUuid());
        ASSERT_TRUE(VeskLibraryOrganizer::writeManifest(operations, manifest));
        h.library().noteTracks(sources, {});
        h.library().flushPersistence();
        const qsizetype recordCount = h.library().tracks().size();
        saveQueue(*h.preferences, organized, 0);
        ASSERT_TRUE(h.preferences->flush());
        const QString pointers = *VeskOrganizationJournal::defaultPointerFolder();
        ASSERT_TRUE(VeskOrganizationJournal::writeUndoNote(pointers, makeUuidString(), manifest));

        // What the undo did before the kill (it goes newest first).
        const auto moveBack = [&](int index) {
            return QFile::rename(operations[index].destination, operations[index].source);
        };
        const QString copy = music + QStringLiteral("/.vesk-organize-undo-") + makeUuidString() + QStringLiteral(".mp3");
        QStringList standing = organized;
        switch (c.moment) {
        case Moment::copyingAFileBack:
            ASSERT_TRUE(moveBack(2));
            standing[2] = operations[2].source;
            ASSERT_TRUE(test::writeWholeFile(copy, test::readWholeFile(operations[1].destination).left(700)));
            break;
        case Moment::onlyTheCopyLeft:
            ASSERT_TRUE(moveBack(2));
            standing[2] = operations[2].source;
            ASSERT_TRUE(QFile::rename(operations[1].destination, copy));
            standing[1] = operations[1].source;
            break;
        case Moment::beforeTheLibrarySaved:
        case Moment::afterTheLibraryBeforeTheQueue:
            for (int index = 2; index >= 0; --index) {
                ASSERT_TRUE(moveBack(index));
                standing[index] = operations[index].source;
            }
            if (c.moment == Moment::afterTheLibraryBeforeTheQueue) {
                QList<QPair<QString, QString>> moves;
                for (const VeskOrganizationOperation& operation : std::as_const(operations))
                    moves.append({operation.destination, operation.source});
                h.state->fileMoves().relinking().relinkMovedFiles(moves);
                h.library().flushPersistence();
            }
            break;
        }
        h.reopen([] {});

        AppDelegate& next = launch();
        next.attach(*h.state, h.player());
        ASSERT_TRUE(waitUntil([&] { return VeskOrganizationJournal::undoNotes(pointers).isEmpty(); }));
        for (const QString& folder : {music, root + QStringLiteral("/Artist")})
            EXPECT_EQ(QDir(folder).entryList({QStringLiteral(".vesk-*")}, QDir::Files | QDir::Hidden), QStringList())
                << "no hidden copy is left in " << folder.toStdString();
        for (const QString& path : std::as_const(standing))
            EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
        QStringList queued;
        for (const Track& track : h.state->tracks())
            queued.append(track.id);
        EXPECT_EQ(queued, standing) << "the queue names the files where they stand";
        EXPECT_EQ(h.library().tracks().size(), recordCount) << "no record is made anew";
        next.prepareForExit();

        h.restart();
        for (int index = 0; index < 3; ++index) {
            EXPECT_TRUE(h.library().record(standing[index])) << standing[index].toStdString();
            const QString other = standing[index] == organized[index] ? operations[index].source : organized[index];
            EXPECT_FALSE(h.library().record(other)) << other.toStdString();
        }
        const VeskResult<PersistedPlaybackState> kept
            = PersistedPlaybackState::decode(*h.preferences->dataValue(QueuePreferences::kSavedPlaybackStateKey));
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->trackPaths, standing) << "the saved queue names the files where they stand";
    }
}

// An organization into a folder inside the watched folder, and its undo: the
// watcher sees every file come (and go) while the run or the undo works.
// A move keeps one record per file, at the path where it stands, with its
// plays, rating and edited title, and the queue one entry per file it held
// (a song the user took out of it stays out). A copy gives each copy a
// record and an entry of its own, and its undo takes them away again,
// whether the watcher tells of the removed copies after the undo's word or
// before it; a copy played meanwhile keeps its record and its entry,
// missing. An album folder the user renames while the undo works, before
// the undo puts its files back, gets none: they stay organized, with their
// records, and the undo says why it stopped. Each holds after a restart.
TEST_F(AppDelegateTest, AnOrganizationAndItsUndoInsideAWatchedFolderKeepOneRecordPerFile)
{
    constexpr int kFiles = 16;
    constexpr int kTakenOut = 5;
    const struct {
        const char* name;
        bool move;
        // The watcher's report of the removed copies comes before the
        // undo's word of them.
        bool watcherFirst;
        // The file at kTakenOut is taken out of the queue first.
        bool takenOut = false;
        // The files lie in two album folders, and the one the undo comes
        // to last is renamed as it begins putting files back.
        bool albumRenamed = false;
    } cases[] = {
        {"move", true, false},
        {"move, a song taken out of the queue", true, false, true},
        {"move, an album folder renamed during the undo", true, false, false, true},
        {"copy", false, false},
        {"copy, the watcher first", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegates.clear();
        // A library and preferences of its own (no earlier row's backups).
        h.reopen([&] {
            QDir folder(h.folder);
            for (const QString& name : folder.entryList(
                     {QStringLiteral("*MusicLibrary*"), QStringLiteral("*preferences*")}, QDir::Files | QDir::Hidden))
                folder.remove(name);
        });
        const QString music = test::makeScratchFolder(QStringLiteral("watched-music"));
        const QString organized = music + QStringLiteral("/Organized");
        const QString albumA = music + QStringLiteral("/\u00c4rtist \u00d6/\u00c5lbum A");
        const QString albumB = music + QStringLiteral("/\u00c4rtist \u00d6/\u00c5lbum B");
        QList<LibraryTrackSource> sources;
        QStringList paths;
        for (int index = 0; index < kFiles; ++index) {
            const QString folder = !c.albumRenamed ? music : index < kFiles / 2 ? albumA : albumB;
            ASSERT_TRUE(QDir().mkpath(folder));
            paths.append(folder + QStringLiteral("/%1.mp3").arg(index, 2, 10, QLatin1Char('0')));
            ASSERT_TRUE(test::writeWholeFile(paths.last(), QByteArray::number(index).repeated(20000)));
            sources.append(libraryTrackSource(test::stateTestTrack(paths.last())));
        }
        MusicLibraryStore& library = h.library();
        library.noteTracks(sources, {});
        for (const QString& id : std::as_const(paths)) {
            library.updateRecord(id, QDateTime::currentDateTimeUtc());
            LibraryTrackRecord edited = *library.record(id);
            edited.title = QStringLiteral("Edited ") + QFileInfo(id).baseName();
            edited.artist = QStringLiteral("Artist");
            edited.rating = 4;
            library.applyEditedRecords({edited});
        }
        saveQueue(*h.preferences, paths, 0);

        ProfessionalSuite suite(h.preferences.get());
        AppDelegate& delegate = launch();
        delegate.setProfessionalSuite(suite);
        delegate.attach(*h.state, h.player());
        ASSERT_TRUE(waitUntil([&] { return h.state->tracks().size() == kFiles; }));
        h.state->addWatchedFolder({QUrl::fromLocalFile(music)});
        ASSERT_TRUE(waitUntil([&] { return !h.state->isScanning(); }));
        if (c.takenOut) {
            h.state->removeTracks({kTakenOut});
            ASSERT_EQ(h.state->tracks().size(), kFiles - 1);
        }
        test::WatchedFolderFeed feed(*h.state, {music});
        ASSERT_TRUE(waitUntil([&] { return feed.started(); }));
        // What the queue holds of `standing`: all but the file taken out.
        const auto queuedOf = [&](QStringList standing) {
            if (c.takenOut)
                standing.removeAt(kTakenOut);
            return standing;
        };

        // Runs `work` on the organizer's thread and waits until the watcher
        // has reported each file that `standing` names once the work is
        // done, and the queue has taken in what came.
        const auto onTheOrganizer = [&](const std::function<void(VeskLibraryOrganizer&)>& work,
                                        const std::function<QStringList()>& standing) {
            ASSERT_TRUE(runOnTheOrganizer(suite, work));
            const QStringList files = standing();
            ASSERT_TRUE(waitUntil([&] {
                return std::all_of(
                    files.cbegin(), files.cend(), [&](const QString& path) { return feed.covered(path); });
            }));
            waitUntil([] { return false; }, std::chrono::milliseconds(500)); // for any late batch
            ASSERT_TRUE(waitUntil([&] { return !h.state->isScanning(); }));
        };
        const auto sorted = [](QStringList list) {
            std::sort(list.begin(), list.end());
            return list;
        };
        // One record per file, where it stands, with what the user gave it,
        // and one per copy in `copies`; the queue names the same files.
        const auto expectOneRecordPerFile = [&](const QStringList& standing, const QStringList& copies,
                                                const char* when) {
            SCOPED_TRACE(when);
            QStringList recorded;
            for (const LibraryTrackRecord& record : h.library().tracks())
                recorded.append(record.path);
            EXPECT_EQ(sorted(recorded), sorted(standing + copies));
            for (int index = 0; index < kFiles; ++index) {
                const std::optional<LibraryTrackRecord> record = h.library().record(standing[index]);
                ASSERT_TRUE(record) << standing[index].toStdString();
                EXPECT_EQ(record->playCount, 1) << standing[index].toStdString();
                EXPECT_EQ(record->rating, 4) << standing[index].toStdString();
                EXPECT_EQ(record->title, QStringLiteral("Edited ") + QFileInfo(paths[index]).baseName());
            }
            QStringList queued;
            for (const Track& track : h.state->tracks())
                queued.append(track.id);
            EXPECT_EQ(sorted(queued), sorted(queuedOf(standing) + copies));
            const std::optional<qsizetype> current = h.state->currentIndex();
            ASSERT_TRUE(current && *current < h.state->tracks().size());
            EXPECT_EQ(h.state->tracks()[*current].id, standing[0]) << "the current entry";
        };

        VeskOrganizationRunResult run;
        const QList<LibraryTrackRecord> records = h.library().tracks().toList();
        QStringList made;
        onTheOrganizer([&](VeskLibraryOrganizer& organizer) {
            run = organizer.organize(records, organized, QStringLiteral("{artist}/{title}"), c.move, false);
        }, [&] { return made = whereTheRunPut(run, paths); });
        ASSERT_TRUE(run.ok()) << run.error->message.toStdString();
        ASSERT_EQ(run.files.size(), kFiles);
        for (const QString& path : std::as_const(made))
            ASSERT_TRUE(path.startsWith(organized + QLatin1Char('/'))) << path.toStdString();
        if (c.move)
            expectOneRecordPerFile(made, {}, "after the move");
        else
            expectOneRecordPerFile(paths, made, "after the copy");

        // A copy played before the undo keeps its record and its entry.
        const QString played = c.move ? QString() : made.first();
        QStringList left;
        if (!c.move) {
            h.library().updateRecord(played, QDateTime::currentDateTimeUtc());
            left.append(played);
        }
        feed.forgetReported();
        // The journal of moves as the undo left it, before the moves that
        // every place holds go from it (and the file before, should they
        // have gone just then).
        QByteArray journalBefore;
        QByteArray journalAfter;
        QByteArray journalAfterBackup;
        // Where each file stands once the undo is done.
        QStringList back = paths;
        if (c.albumRenamed) {
            // The folder the undo comes to last is renamed before the undo
            // puts the first file back anywhere.
            QString renamed;
            QString renamedTo;
            const std::function<WatchedFolders::ChangeHold()> holder = h.state->watchedFolders().changeHolder();
            onTheOrganizer([&](VeskLibraryOrganizer& organizer) {
                organizer.setMoveHold([&]() -> std::shared_ptr<VeskMoveHold> {
                    return std::make_shared<HoldThatActsFirst>(holder(), [&](const QString& to) {
                        renamed = to.startsWith(albumA + QLatin1Char('/')) ? albumB : albumA;
                        renamedTo = renamed + QStringLiteral(" R\u00ebnamed");
                        EXPECT_TRUE(QDir().rename(renamed, renamedTo));
                    });
                });
                const VeskResult<VeskOrganizationUndoReport> undone = organizer.undo(run.manifestPath);
                organizer.setMoveHold(holder);
                ASSERT_FALSE(undone.ok());
                EXPECT_TRUE(VeskLibraryOrganizerError::is(undone.error(), VeskLibraryOrganizerError::Kind::folderMoved));
                EXPECT_EQ(undone.error().path, renamed);
            }, [&] {
                QStringList reported{renamedTo};
                for (int index = 0; index < kFiles; ++index) {
                    if (!paths[index].startsWith(renamed + QLatin1Char('/')))
                        reported.append(paths[index]);
                }
                return reported;
            });
            ASSERT_FALSE(renamed.isEmpty());
            for (int index = 0; index < kFiles; ++index) {
                if (paths[index].startsWith(renamed + QLatin1Char('/')))
                    back[index] = made[index];
                EXPECT_TRUE(QFileInfo::exists(back[index])) << back[index].toStdString();
            }
            EXPECT_TRUE(QDir(renamedTo).isEmpty());
            EXPECT_FALSE(QFileInfo::exists(renamed));
        } else if (!c.watcherFirst) {
            onTheOrganizer([&](VeskLibraryOrganizer& organizer) {
                journalBefore = test::readWholeFile(h.fileMovesPath());
                EXPECT_TRUE(organizer.undo(run.manifestPath).ok());
                journalAfter = test::readWholeFile(h.fileMovesPath());
                journalAfterBackup = test::readWholeFile(VeskAtomicPersistence::backupPath(h.fileMovesPath()));
            }, [&] { return c.move ? paths : QStringList(); });
        } else {
            // Undone without holding the watcher, which marks the copies
            // missing before the undo's word of them arrives.
            QStringList removed;
            VeskLibraryOrganizer organizer;
            organizer.setRecordRemover([&](const QStringList& copies) { removed = copies; });
            ASSERT_TRUE(organizer.undo(run.manifestPath).ok());
            EXPECT_EQ(sorted(removed), sorted(made));
            ASSERT_TRUE(waitUntil([&] {
                return std::none_of(h.state->tracks().cbegin(), h.state->tracks().cend(), [&](const Track& track) {
                    return track.isAvailable && made.contains(track.id);
                });
            }));
            h.state->fileMoves().forgetRemovedCopies(removed);
        }
        EXPECT_TRUE(waitUntil([&] { return h.library().tracks().size() == kFiles + left.size(); }));
        expectOneRecordPerFile(back, left, "after the undo");
        if (c.move && !c.albumRenamed) {
            // The undo's moves are followed once, as one entry that names
            // the manifest (its moves are the run's turned round); none of
            // its renames is taken for a user's and held.
            const VeskResult<FileMoveJournal::Contents> before = FileMoveJournal::decode(journalBefore);
            const VeskResult<FileMoveJournal::Contents> after = FileMoveJournal::decode(journalAfter);
            const VeskResult<FileMoveJournal::Contents> now = FileMoveJournal::decode(test::readWholeFile(h.fileMovesPath()));
            ASSERT_TRUE(before.ok());
            ASSERT_TRUE(after.ok());
            ASSERT_TRUE(now.ok());
            EXPECT_EQ(now->lastSequence, before->lastSequence + 1);
            const std::optional<FileMoveStep> runMoves = OrganizerRunMoves::listed(run.manifestPath);
            ASSERT_TRUE(runMoves);
            const QString undoDigest = FileMoveJournal::organizerStepDigest(reversedStep(*runMoves));
            const auto namesTheUndo = [&](const QByteArray& data) {
                const VeskResult<FileMoveJournal::Contents> contents = FileMoveJournal::decode(data);
                return contents && std::any_of(contents->entries.cbegin(), contents->entries.cend(), [&](const FileMoveJournalEntry& entry) {
                    return entry.organizerManifest == run.manifestPath && entry.organizerDigest == undoDigest;
                });
            };
            EXPECT_TRUE(namesTheUndo(journalAfter) || namesTheUndo(journalAfterBackup)) << journalAfter.toStdString();
            EXPECT_TRUE(std::none_of(after->entries.cbegin(), after->entries.cend(),
                [](const FileMoveJournalEntry& entry) { return entry.held; }));
            for (const QString& path : std::as_const(paths))
                EXPECT_FALSE(journalAfter.contains(path.toUtf8())) << path.toStdString();
        }
        if (!c.move) {
            EXPECT_EQ(h.library().record(played)->playCount, 1);
            const auto entry = std::find_if(h.state->tracks().cbegin(), h.state->tracks().cend(),
                [&](const Track& track) { return track.id == played; });
            ASSERT_NE(entry, h.state->tracks().cend());
            EXPECT_FALSE(entry->isAvailable) << "the played copy's entry is marked missing";
        }
        delegate.prepareForExit();
        delegates.clear();

        h.restart();
        QStringList recorded;
        for (const LibraryTrackRecord& record : h.library().tracks())
            recorded.append(record.path);
        EXPECT_EQ(sorted(recorded), sorted(back + left)) << "after a restart";
        const VeskResult<PersistedPlaybackState> kept
            = PersistedPlaybackState::decode(*h.preferences->dataValue(QueuePreferences::kSavedPlaybackStateKey));
        ASSERT_TRUE(kept);
        EXPECT_EQ(sorted(kept->trackPaths), sorted(queuedOf(back) + left)) << "after a restart";
    }
}

// A station, an episode or a preview that plays while an organization moves
// (or copies) the queued files inside the watched folder, and while its undo
// moves them back (or removes the copies): the session plays on through
// each run, and once it stops (Stop, or the quit) the queue it held aside
// is back with each file once, where it stands, at the same current item
// and position, paused as it was.
TEST_F(AppDelegateTest, AStationEpisodeOrPreviewPlaysOnThroughAnOrganizationAndItsUndoInsideAWatchedFolder)
{
    // In real time, so that what the session plays lasts through the runs.
    const test::RealtimeAlsaOutput output(44100);
    const QString streamFile = test::makeScratchFolder(QStringLiteral("stream")) + QStringLiteral("/stream.wav");
    ASSERT_TRUE(test::writeSilentWav(streamFile, 1, 8000, 8000 * 120));
    const QByteArray stream = test::readWholeFile(streamFile);
    test::LoopbackHttpServer server([&stream](test::LoopbackHttpServer::Connection& c) {
        if (c.send(test::LoopbackHttpServer::head(
                200, {{"Content-Type", "audio/wav"}, {"Content-Length", QByteArray::number(stream.size())}})))
            c.send(stream);
    }, 32, std::chrono::seconds(240));
    ASSERT_TRUE(server.isListening());
    const QString previewFolder = test::makeScratchFolder(QStringLiteral("preview"));
    for (const char* name : {"p1.wav", "p2.wav"})
        ASSERT_TRUE(test::writeSilentWav(previewFolder + QLatin1Char('/') + QLatin1String(name), 1, 8000, 8000 * 120));

    enum class Session { station, episode, preview };
    const struct {
        const char* name;
        Session session;
        // A copy and its undo both run while the session plays.
        bool copy = false;
    } rows[] = {{"a station", Session::station}, {"an episode", Session::episode}, {"a preview", Session::preview},
        {"a station, copied", Session::station, true}, {"an episode, copied", Session::episode, true},
        {"a preview, copied", Session::preview, true}};
    constexpr int kFiles = 6;
    constexpr int kCurrent = 2;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        delegates.clear();
        h.restart();
        h.sessionServices->restoresQueue = true;
        AppState& state = *h.state;
        const QString music = test::makeScratchFolder(QStringLiteral("watched-music"));
        QStringList paths;
        QList<LibraryTrackSource> sources;
        for (int index = 0; index < kFiles; ++index) {
            paths.append(music + QStringLiteral("/%1.wav").arg(index, 2, 10, QLatin1Char('0')));
            ASSERT_TRUE(test::writeSilentWav(paths.last(), 1, 8000, 8000 * 30 + index));
            sources.append(libraryTrackSource(test::stateTestTrack(paths.last())));
        }
        h.library().noteTracks(sources, {});
        for (int index = 0; index < kFiles; ++index) {
            LibraryTrackRecord edited = *h.library().record(paths[index]);
            edited.title = QStringLiteral("Song %1").arg(index);
            edited.artist = QStringLiteral("Artist");
            h.library().applyEditedRecords({edited});
        }
        PersistedPlaybackState saved;
        saved.trackPaths = paths;
        saved.currentIndex = kCurrent;
        saved.currentTrackPath = paths[kCurrent];
        saved.progress = 5.15;
        saved.duration = 30;
        saved.wasPlaying = false;
        saved.savedAt = 9e8;
        h.preferences->setData(QueuePreferences::kSavedPlaybackStateKey, *saved.encodeWithinLimit());

        ProfessionalSuite suite(h.preferences.get());
        AppDelegate& delegate = launch();
        delegate.setProfessionalSuite(suite);
        delegate.attach(state, h.player());
        ASSERT_TRUE(waitUntil([&] {
            return state.tracks().size() == kFiles && h.player().currentTrack()
                && h.player().currentTrack()->id == paths[kCurrent] && state.progress() > 5;
        }, std::chrono::seconds(30)));
        const double position = state.progress();
        state.addWatchedFolder({QUrl::fromLocalFile(music)});
        ASSERT_TRUE(waitUntil([&] { return !state.isScanning(); }));
        test::WatchedFolderFeed feed(state, {music});
        ASSERT_TRUE(waitUntil([&] { return feed.started(); }));

        const auto sessionPlays = [&] {
            switch (row.session) {
            case Session::station: return state.isStreamingRadio() && state.isPlaying();
            case Session::episode: return state.isStreamingPodcast() && state.isPlaying();
            case Session::preview: break;
            }
            return state.isPreviewing() && state.isPlaying();
        };
        const auto startSession = [&] {
            // A late batch of the watcher's may still be opening: a session
            // waits for that.
            ASSERT_TRUE(waitUntil([&] { return !state.isScanning(); }));
            switch (row.session) {
            case Session::station:
                state.startRadio(InternetRadioStation::make(QUuid::createUuid(), QStringLiteral("Loopback FM"),
                    server.url(QStringLiteral("/live")), {}, {}, {}, {}, {}, {}, {}, false,
                    QDateTime::currentDateTimeUtc()));
                break;
            case Session::episode:
                state.sessions().playPodcastEpisode(PodcastEpisode::make(QStringLiteral("id"), QStringLiteral("Episode"),
                                                        server.url(QStringLiteral("/episode.wav")), std::nullopt, 120,
                                                        QString(), false, std::nullopt),
                    QStringLiteral("Show"));
                break;
            case Session::preview:
                state.preview({QUrl::fromLocalFile(previewFolder)});
                break;
            }
            ASSERT_TRUE(waitUntil(sessionPlays, std::chrono::seconds(30)));
        };
        // The library's records of this row's files (the library outlives
        // the rows).
        const auto records = [&] {
            QList<LibraryTrackRecord> found;
            for (const LibraryTrackRecord& record : h.library().tracks())
                if (record.path.startsWith(music + QLatin1Char('/')))
                    found.append(record);
            return found;
        };
        const auto recordedPaths = [&] {
            QStringList recorded;
            for (const LibraryTrackRecord& record : records())
                recorded.append(record.path);
            std::sort(recorded.begin(), recorded.end());
            return recorded;
        };
        // Each file has one record, where it stands.
        const auto expectOneRecordPerFile = [&](QStringList standing) {
            std::sort(standing.begin(), standing.end());
            EXPECT_EQ(recordedPaths(), standing);
        };
        // Runs `work` on the organizer's thread, then waits until the
        // watcher has reported each file that `standing` names, none of its
        // batches waits to be applied any more, and what they opened is in:
        // the records name `recorded`. A batch whose files all had their
        // records follow them opens nothing, so no open need start at all;
        // one that does may still be scanning after the batch came. The
        // caller checks the records: a wait that ends without them matching
        // shows how they differ there.
        const auto onTheOrganizer = [&](const std::function<void(VeskLibraryOrganizer&)>& work,
                                        const std::function<QStringList()>& standing,
                                        const std::function<QStringList()>& recorded) {
            feed.forgetReported();
            ASSERT_TRUE(runOnTheOrganizer(suite, work));
            const QStringList files = standing();
            ASSERT_TRUE(waitUntil([&] {
                return std::all_of(files.cbegin(), files.cend(), [&](const QString& path) { return feed.covered(path); })
                    && state.watchedFolders().heldAppearedPaths().isEmpty();
            }));
            QStringList expected = recorded();
            std::sort(expected.begin(), expected.end());
            waitUntil([&] { return !state.isScanning() && recordedPaths() == expected; });
        };

        const auto stopSession = [&] {
            switch (row.session) {
            case Session::station: state.sessions().stopRadio(true); break;
            case Session::episode: state.sessions().stopPodcast(true); break;
            case Session::preview: state.endPreviewPlaylist(); break;
            }
        };
        // The queue that came back: each file once, where it stands, at its
        // current item and position, paused.
        const auto expectQueueBack = [&](const QStringList& standing) {
            EXPECT_TRUE(waitUntil([&] {
                return h.player().currentTrack() && h.player().currentTrack()->id == standing[kCurrent]
                    && std::abs(state.progress() - position) <= PlayerEngine::kSeekToleranceSeconds;
            }, std::chrono::seconds(10))) << "the current file is loaded where it was: " << state.progress() << " s";
            expectOneRecordPerFile(standing);
            QStringList queued;
            for (const Track& track : state.tracks())
                queued.append(track.id);
            EXPECT_EQ(queued, standing);
            EXPECT_EQ(state.currentIndex(), kCurrent);
            EXPECT_FALSE(state.isPlaying());
        };

        startSession();
        VeskOrganizationRunResult run;
        const QList<LibraryTrackRecord> organized = records();
        QStringList moved;
        onTheOrganizer([&](VeskLibraryOrganizer& organizer) {
            run = organizer.organize(organized, music + QStringLiteral("/Organized"), QStringLiteral("{artist}/{title}"),
                !row.copy, false);
        }, [&] { return moved = whereTheRunPut(run, paths); }, [&] { return row.copy ? paths + moved : moved; });
        ASSERT_TRUE(run.ok()) << run.error->message.toStdString();
        ASSERT_EQ(run.files.size(), kFiles);
        if (row.copy) {
            // The copies joined the queue held aside, each with a record; the
            // undo removes them again, and their records go.
            expectOneRecordPerFile(paths + moved);
            ASSERT_TRUE(runOnTheOrganizer(suite, [&](VeskLibraryOrganizer& organizer) {
                EXPECT_TRUE(organizer.undo(run.manifestPath).ok());
            }));
            ASSERT_TRUE(waitUntil([&] { return records().size() == kFiles; }));
            EXPECT_TRUE(sessionPlays()) << "the session plays on through the copy and its undo";
            stopSession();
            expectQueueBack(paths);
            delegate.prepareForExit();
            continue;
        }
        EXPECT_TRUE(sessionPlays()) << "the session plays on through the move";
        stopSession();
        expectQueueBack(moved);

        startSession();
        onTheOrganizer([&](VeskLibraryOrganizer& organizer) { EXPECT_TRUE(organizer.undo(run.manifestPath).ok()); },
            [&] { return paths; }, [&] { return paths; });
        EXPECT_TRUE(sessionPlays()) << "the session plays on through the undo";
        // The quit puts the queue back as Stop does: that is what is saved.
        delegate.prepareForExit();
        expectOneRecordPerFile(paths);
        const VeskResult<PersistedPlaybackState> kept
            = PersistedPlaybackState::decode(*h.preferences->dataValue(QueuePreferences::kSavedPlaybackStateKey));
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->trackPaths, paths);
        EXPECT_EQ(kept->currentIndex, kCurrent);
        EXPECT_NEAR(kept->progress, position, PlayerEngine::kSeekToleranceSeconds);
        EXPECT_FALSE(kept->wasPlaying);
    }
}

// ---- A real kill around the end of an organization ----------------------

namespace {

constexpr const char* kOrganizeKillBase = "VESK_TEST_ORGANIZE_KILL_BASE";
constexpr const char* kOrganizeKillData = "VESK_TEST_ORGANIZE_KILL_DATA";
// Set: the organization is undone once it is complete.
constexpr const char* kOrganizeKillUndo = "VESK_TEST_ORGANIZE_KILL_UNDO";
constexpr const char* kOrganizeKillRoot = "VESK_TEST_ORGANIZE_KILL_ROOT";
constexpr int kQueuedFiles = 300;

QString queuedMusicPath(const QString& base, int index)
{
    return base + QStringLiteral("/music/%1.mp3").arg(index, 3, 10, QLatin1Char('0'));
}

} // namespace

// The program as a user has it: the library's tracks queued, an
// organization moving them through the suite's organizer, until it is killed.
TEST_F(AppDelegateTest, OrganizeKillChildOrganizesWithTheLibraryQueued)
{
    const QString base = qEnvironmentVariable(kOrganizeKillBase);
    if (base.isEmpty())
        GTEST_SKIP() << "runs only as the child of AKillAroundTheEndOfAnOrganizationKeepsLibraryAndQueue";
    const QString organized = qEnvironmentVariable(kOrganizeKillRoot);
    // The organizer's notes go where the parent's next start looks.
    setenv("XDG_DATA_HOME", qgetenv(kOrganizeKillData).constData(), 1);
    QList<LibraryTrackSource> sources;
    QStringList paths;
    for (int index = 0; index < kQueuedFiles; ++index) {
        paths.append(queuedMusicPath(base, index));
        sources.append(libraryTrackSource(test::stateTestTrack(paths.last(), true, QStringLiteral("Song %1").arg(index))));
    }
    h.library().noteTracks(sources, {});
    h.library().flushPersistence();
    saveQueue(*h.preferences, paths, 0);
    ASSERT_TRUE(h.preferences->flush());

    ProfessionalSuite suite(h.preferences.get());
    AppDelegate& delegate = launch();
    delegate.setProfessionalSuite(suite);
    delegate.attach(*h.state, h.player());
    ASSERT_TRUE(waitUntil([&] { return h.state->tracks().size() == kQueuedFiles; }, std::chrono::seconds(20)));
    std::printf("folder %s\nstart\n", qPrintable(h.folder));
    std::fflush(stdout);
    const bool undo = !qEnvironmentVariableIsEmpty(kOrganizeKillUndo);
    suite.store().services().libraryOrganizer().submit({}, [records = h.library().tracks(), organized, undo](
                                                               VeskLibraryOrganizer& organizer) {
        const VeskOrganizationRunResult run
            = organizer.organize(records.toList(), organized, QStringLiteral("{artist}/{title}"), true, false);
        std::puts(run.ok() ? "complete" : "error");
        std::fflush(stdout);
        if (!undo || !run.ok())
            return;
        const VeskResult<VeskOrganizationUndoReport> undone = organizer.undo(run.manifestPath);
        std::puts(undone ? "undone" : "error");
        std::fflush(stdout);
    });
    waitUntil([] { return false; }, std::chrono::seconds(60));
    std::_Exit(0);
}

// Killed at moments during an organization of queued tracks or its undo,
// and in the second after either ended, the program comes back at the next
// start with one record per file, every queued track found, in the library,
// the queue and the saved queue alike, and no hidden copy left. The undo's
// rows organize into /dev/shm where that is another file system, so that
// files go back by copies.
TEST_F(AppDelegateTest, AKillAroundTheEndOfAnOrganizationKeepsLibraryAndQueue)
{
    if (!qEnvironmentVariableIsEmpty(kOrganizeKillBase))
        GTEST_SKIP() << "inside the child";
    struct stat scratch {};
    struct stat memory {};
    const bool otherFileSystem = ::stat(QFile::encodeName(test::makeScratchFolder()).constData(), &scratch) == 0
        && ::stat("/dev/shm", &memory) == 0 && scratch.st_dev != memory.st_dev && ::access("/dev/shm", W_OK) == 0;
    if (!otherFileSystem)
        std::printf("no /dev/shm on another file system: an undo's files go back by renames\n");
    const struct {
        const char* marker;
        int milliseconds;
        bool undo;
    } kills[] = {{"start", 40, false}, {"start", 120, false}, {"complete", 0, false}, {"complete", 200, false},
        {"complete", 450, false}, {"complete", 750, false}, {"complete", 30, true}, {"complete", 120, true},
        {"complete", 250, true}, {"undone", 0, true}, {"undone", 300, true}, {"undone", 700, true}};
    for (const auto& kill : kills) {
        const std::string moment = std::to_string(kill.milliseconds) + " ms after " + kill.marker
            + (kill.undo ? " (undo)" : "");
        SCOPED_TRACE(moment);
        delegates.clear();
        const QString base = test::makeScratchFolder(QStringLiteral("organize-kill"));
        const QString organized = kill.undo && otherFileSystem
            ? QStringLiteral("/dev/shm/vesk-organize-kill-") + makeUuidString()
            : base + QStringLiteral("/organized");
        QDir().mkpath(base + QStringLiteral("/music"));
        const auto removeOrganized = qScopeGuard([&] { QDir(organized).removeRecursively(); });
        for (int index = 0; index < kQueuedFiles; ++index)
            ASSERT_TRUE(test::writeWholeFile(queuedMusicPath(base, index), QByteArray::number(index).repeated(3000)));

        test::CrashChild::Environment environment{
            {kOrganizeKillBase, QFile::encodeName(base)}, {kOrganizeKillData, qgetenv("XDG_DATA_HOME")},
            {kOrganizeKillRoot, QFile::encodeName(organized)}};
        if (kill.undo)
            environment.append(qMakePair(QByteArray(kOrganizeKillUndo), QByteArray("1")));
        test::CrashChild child(QStringLiteral("AppDelegateTest.OrganizeKillChildOrganizesWithTheLibraryQueued"),
            environment);
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.waitForOutput(QByteArray(kill.marker) + '\n', 60'000)) << child.output().toStdString();
        waitUntil([] { return false; }, std::chrono::milliseconds(kill.milliseconds));
        ASSERT_TRUE(child.kill());
        const QByteArray output = child.output();
        ASSERT_FALSE(output.contains("error")) << output.toStdString();
        const qsizetype at = output.indexOf("folder ");
        ASSERT_GE(at, 0) << output.toStdString();
        const QString childFolder = QString::fromLocal8Bit(output.mid(at + 7, output.indexOf('\n', at) - at - 7));
        const auto hiddenCopies = [&] {
            QStringList hidden;
            for (const QString& folder : {base, organized}) {
                QDirIterator it(folder, {QStringLiteral(".vesk-organize-*")}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
                while (it.hasNext())
                    hidden.append(it.next());
            }
            return hidden;
        };
        const qsizetype leftByTheKill = hiddenCopies().size();
        const qsizetype backByTheKill = QDir(base + QStringLiteral("/music")).entryList(QDir::Files).size();

        // The next start, over the files the killed program left.
        h.reopen([&] {
            for (const QString& name : {QStringLiteral("preferences.json"), QStringLiteral("MusicLibrary.json")}) {
                QFile::remove(h.folder + QLatin1Char('/') + name);
                ASSERT_TRUE(QFile::copy(childFolder + QLatin1Char('/') + name, h.folder + QLatin1Char('/') + name));
            }
        });
        AppDelegate& next = launch();
        next.attach(*h.state, h.player());
        const QString pointers = *VeskOrganizationJournal::defaultPointerFolder();
        const auto found = [&] {
            qsizetype count = 0;
            for (const Track& track : h.state->tracks())
                count += track.isAvailable && QFile::exists(track.url.toLocalFile()) ? 1 : 0;
            return count;
        };
        waitUntil([&] {
            return VeskOrganizationJournal::relinkNotes(pointers).isEmpty()
                && VeskOrganizationJournal::pointers(pointers).isEmpty()
                && VeskOrganizationJournal::undoNotes(pointers).isEmpty() && found() == kQueuedFiles;
        }, std::chrono::seconds(20));
        const QStringList hidden = hiddenCopies();
        std::printf("killed %s (%lld files in the music folder, %lld hidden files): next start %lld records, "
                    "%lld of %d queued tracks found, %lld hidden files\n",
            moment.c_str(), static_cast<long long>(backByTheKill), static_cast<long long>(leftByTheKill),
            static_cast<long long>(h.library().tracks().size()), static_cast<long long>(found()), kQueuedFiles,
            static_cast<long long>(hidden.size()));
        EXPECT_EQ(h.library().tracks().size(), kQueuedFiles) << "no record is made anew for an old path";
        EXPECT_EQ(found(), kQueuedFiles) << "every queued track is found where its file is";
        EXPECT_EQ(hidden, QStringList());
        next.prepareForExit();

        h.restart();
        for (const LibraryTrackRecord& record : h.library().tracks())
            EXPECT_TRUE(QFile::exists(record.path)) << record.path.toStdString();
        const VeskResult<PersistedPlaybackState> kept
            = PersistedPlaybackState::decode(*h.preferences->dataValue(QueuePreferences::kSavedPlaybackStateKey));
        ASSERT_TRUE(kept);
        ASSERT_EQ(kept->trackPaths.size(), kQueuedFiles);
        for (const QString& path : kept->trackPaths)
            EXPECT_TRUE(QFile::exists(path)) << "the saved queue names " << path.toStdString();
    }
}

// A tag write killed on the way left its copy beside the user's file: the
// next start removes it.
TEST_F(AppDelegateTest, TheNextStartClearsWhatAKilledTagWriteLeft)
{
    const QString album = test::makeScratchFolder(QStringLiteral("album"));
    const QString song = album + QStringLiteral("/Song.wav");
    const QString copy = album + QStringLiteral("/.vesk-export-") + makeUuidString() + QStringLiteral(".wav");
    ASSERT_TRUE(test::writeWholeFile(song, "audio"));
    ASSERT_TRUE(test::writeWholeFile(copy, "audio"));
    const QString journal = *VeskTagWriteJournal::defaultFolder();
    ASSERT_TRUE(test::writeWholeFile(journal + QLatin1Char('/') + makeUuidString() + QStringLiteral(".json"),
        "{\"file\":\"" + song.toUtf8() + "\"}"));

    launch().attach(*h.state, h.player());
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(copy); }));
    EXPECT_TRUE(QFile::exists(song));
}

} // namespace
} // namespace vesk
