#include "state/AppStateTestSupport.h"
#include "state/StoredPlaybackState.h"

#include "playback/PlayerEngineTestSupport.h"
#include "state/queue/QueuePreferences.h"
#include "playback/PlayerEngine.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace vesk;
using namespace vesk::test;

namespace {

using test::storedPlaybackState;

void storeState(VeskPreferences& preferences, const PersistedPlaybackState& state)
{
    preferences.setData(QueuePreferences::kSavedPlaybackStateKey, *state.encodeWithinLimit());
}

// Lets every timer and background write that could still land do so.
void settle()
{
    waitUntil([] { return false; }, std::chrono::milliseconds(PlaybackStatePersistence::kPlaybackStateSaveDelayMs + 400));
}

QStringList idsOf(const QList<Track>& tracks)
{
    QStringList ids;
    for (const Track& track : tracks)
        ids.append(track.id);
    return ids;
}

} // namespace

// Quit while a track plays, start again over the same preferences: the
// queue (a CUE segment and a missing file among it), the current track, its
// position, shuffle, repeat and playback come back.
TEST(AppStatePlaybackPersistence, ARestartRestoresTheQueueAsItWasLeft)
{
    installOutputDeviceAlsaConfig();
    StateHarness h(std::make_shared<AlsaAudioOutputDeviceSource>());
    QList<Track> queue;
    for (int i = 0; i < 2; ++i) {
        const QString path = makeToneFile(h.folder, QStringLiteral("t%1.flac").arg(i), 10 * kEngineTestRate);
        ASSERT_FALSE(path.isEmpty());
        queue.append(trackFor(path));
    }
    Track segment = queue[1];
    segment.id += QStringLiteral("#cue=2:4.000000");
    segment.title = QStringLiteral("Second half");
    segment.segmentStart = 4.0;
    queue.append(segment);
    queue.append(stateTestTrack(h.folder + QStringLiteral("/gone.flac"), false));

    AppState& state = *h.state;
    state.replaceQueue(queue, std::nullopt);
    state.setShuffleMode(true);
    state.resetShuffleQueue();
    state.setRepeatMode(RepeatMode::all);
    state.setVolume(0.5f);
    state.playTrack(1);
    ASSERT_TRUE(waitUntil([&] { return state.isPlaying(); }, kEngineTimeout));
    state.seek(3.0);
    const QStringList shuffleQueue = state.navigation().shuffleCycle().savedQueueTrackIDs(state.tracks());
    const QStringList shuffleHistory = state.navigation().shuffleCycle().savedHistoryTrackIDs(state.tracks());
    ASSERT_EQ(shuffleQueue.size(), 2);
    state.prepareForTermination();
    const double savedProgress = storedPlaybackState(*h.preferences)->progress;
    EXPECT_GE(savedProgress, 3.0);

    h.restart();
    AppState& restored = *h.state;
    restored.scheduleRestoreSavedPlaybackState(false);
    ASSERT_TRUE(waitUntil([&] { return !restored.tracks().isEmpty(); }));
    EXPECT_EQ(idsOf(restored.tracks()), idsOf(queue));
    EXPECT_EQ(restored.tracks()[2].segmentStart, 4.0);
    EXPECT_EQ(restored.tracks()[2].title, QStringLiteral("Second half"));
    EXPECT_FALSE(restored.tracks()[3].isAvailable);
    EXPECT_EQ(restored.currentIndex(), 1);
    EXPECT_EQ(restored.progress(), savedProgress);
    EXPECT_TRUE(restored.shuffleMode());
    EXPECT_EQ(restored.navigation().shuffleCycle().savedQueueTrackIDs(restored.tracks()), shuffleQueue);
    EXPECT_EQ(restored.navigation().shuffleCycle().savedHistoryTrackIDs(restored.tracks()), shuffleHistory);
    EXPECT_EQ(restored.repeatMode(), RepeatMode::all);
    EXPECT_EQ(restored.volume(), 0.5f);
    EXPECT_FALSE(restored.isRestorePending());
    EXPECT_TRUE(waitUntil([&] { return restored.isPlaying(); }, kEngineTimeout));
}

// Quitting while the launch restore still runs keeps the stored queue and
// position: the empty queue of the moment is not what gets saved.
TEST(AppStatePlaybackPersistence, QuittingDuringTheRestoreKeepsTheStoredState)
{
    StateHarness h;
    h.state->replaceQueue(h.makeQueue(QStringLiteral("a b c")), 2);
    h.state->prepareForTermination();
    const std::optional<QByteArray> saved = h.preferences->dataValue(QueuePreferences::kSavedPlaybackStateKey);
    ASSERT_TRUE(saved);
    const QByteArray progress = PersistedPlaybackProgress{h.state->tracks()[2].id, 30, 100, true, 9e8}.encodeWithinLimit().value();
    h.preferences->setData(QueuePreferences::kSavedPlaybackProgressKey, progress);

    h.restart();
    h.state->scheduleRestoreSavedPlaybackState(false);
    ASSERT_TRUE(h.state->isRestorePending());
    h.state->prepareForTermination();
    settle();
    EXPECT_TRUE(h.state->tracks().isEmpty()) << "a cancelled restore applies nothing";
    EXPECT_EQ(h.preferences->dataValue(QueuePreferences::kSavedPlaybackStateKey), saved);
    EXPECT_EQ(h.preferences->dataValue(QueuePreferences::kSavedPlaybackProgressKey), progress);
}

// The debounced save writes the queue as it stands after the pause; a clear
// within the pause leaves nothing stored; an emptied queue removes the state.
TEST(AppStatePlaybackPersistence, DebouncedSavesWriteOnlyTheNewestQueue)
{
    StateHarness h;
    AppState& state = *h.state;
    state.replaceQueue(h.makeQueue(QStringLiteral("a b")), 0);
    state.schedulePlaybackStateSave();
    state.replaceQueue(h.makeQueue(QStringLiteral("a b c")), 2);
    state.schedulePlaybackStateSave();
    EXPECT_FALSE(h.preferences->contains(QueuePreferences::kSavedPlaybackStateKey)) << "nothing before the pause";
    ASSERT_TRUE(waitUntil([&] { return storedPlaybackState(*h.preferences).has_value(); }));
    EXPECT_EQ(storedPlaybackState(*h.preferences)->trackPaths, state.queue().pathSnapshot());
    EXPECT_EQ(storedPlaybackState(*h.preferences)->currentIndex, 2);

    state.schedulePlaybackStateSave();
    state.playbackStatePersistence().clearSavedPlaybackState();
    settle();
    EXPECT_FALSE(h.preferences->contains(QueuePreferences::kSavedPlaybackStateKey));
}

// A change of the volume alone (the slider, the keys, a remote client) is
// saved after the same pause as a change of the queue, not only at the next
// quit: a kill after the pause keeps it.
TEST(AppStatePlaybackPersistence, AVolumeChangeAloneIsSavedAfterThePause)
{
    StateHarness h;
    AppState& state = *h.state;
    state.replaceQueue(h.makeQueue(QStringLiteral("a b c")), 1);
    state.setVolume(0.8f);
    state.schedulePlaybackStateSave(true);
    ASSERT_EQ(storedPlaybackState(*h.preferences)->volume, 0.8f);

    state.setVolume(0.35f);
    const auto changed = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitUntil([&] { return storedPlaybackState(*h.preferences)->volume == 0.35f; },
        std::chrono::milliseconds(PlaybackStatePersistence::kPlaybackStateSaveDelayMs + 1500)))
        << "the new volume is not saved";
    EXPECT_GE(std::chrono::steady_clock::now() - changed,
        std::chrono::milliseconds(PlaybackStatePersistence::kPlaybackStateSaveDelayMs - 50)) << "saved before the pause";
    EXPECT_EQ(storedPlaybackState(*h.preferences)->trackPaths, state.queue().pathSnapshot());
}

// A change every half second keeps putting the debounced save off; the
// queue is still saved within the longest wait while the changes go on.
TEST(AppStatePlaybackPersistence, ChangesThatNeverPauseAreStillSaved)
{
    StateHarness h;
    AppState& state = *h.state;
    const QList<Track> queues[] = {h.makeQueue(QStringLiteral("a b c")), h.makeQueue(QStringLiteral("c b a"))};
    const auto longestWait = std::chrono::milliseconds(PlaybackStatePersistence::kPlaybackStateLongestSaveWaitMs);
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::duration> savedAfter;
    for (int change = 0; std::chrono::steady_clock::now() - start < longestWait + std::chrono::seconds(3); ++change) {
        state.replaceQueue(queues[change % 2], 0);
        state.schedulePlaybackStateSave();
        waitUntil([] { return false; }, std::chrono::milliseconds(500));
        if (!savedAfter && storedPlaybackState(*h.preferences))
            savedAfter = std::chrono::steady_clock::now() - start;
    }
    ASSERT_TRUE(savedAfter) << "nothing was saved while the queue kept changing";
    EXPECT_GE(*savedAfter, longestWait - std::chrono::milliseconds(600)) << "saved before the longest wait";
}

// A busy machine: the write handed to the pool has not run yet when the
// next change comes. The change puts off only the next write; the one
// already handed over still lands once the pool gets to it.
TEST(AppStatePlaybackPersistence, AChangeDoesNotDropAWriteAlreadyHandedOver)
{
    StateHarness h;
    AppState& state = *h.state;
    QThreadPool& pool = *QThreadPool::globalInstance();
    std::atomic<bool> release = false;
    for (int i = 0; i < pool.maxThreadCount(); ++i)
        pool.start([&release] {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });

    state.replaceQueue(h.makeQueue(QStringLiteral("a b c")), 1);
    state.schedulePlaybackStateSave();
    // The pause passes and the write waits for a free thread.
    waitUntil([] { return false; }, std::chrono::milliseconds(PlaybackStatePersistence::kPlaybackStateSaveDelayMs + 300));
    state.replaceQueue(h.makeQueue(QStringLiteral("c b a")), 0);
    state.schedulePlaybackStateSave();
    release = true;
    pool.waitForDone();

    const std::optional<PersistedPlaybackState> stored = storedPlaybackState(*h.preferences);
    ASSERT_TRUE(stored) << "the write handed over before the change was dropped";
    EXPECT_EQ(stored->currentIndex, 1);
    ASSERT_TRUE(waitUntil([&] { return storedPlaybackState(*h.preferences)->currentIndex == 0; }))
        << "the change after it is saved after its own pause";
}

// Position reports every second write at the first report and then once
// per 5 s; a jump back writes at once.
TEST(AppStatePlaybackPersistence, ProgressIsSavedAtMostOncePerFiveSeconds)
{
    StateHarness h;
    AppState& state = *h.state;
    state.replaceQueue(h.makeQueue(QStringLiteral("a")), 0);
    const auto storedProgress = [&]() -> std::optional<double> {
        const std::optional<QByteArray> data = h.preferences->dataValue(QueuePreferences::kSavedPlaybackProgressKey);
        if (!data)
            return std::nullopt;
        const VeskResult<PersistedPlaybackProgress> record = PersistedPlaybackProgress::decode(*data);
        return record ? std::optional(record->progress) : std::nullopt;
    };
    const auto report = [&](double seconds) {
        state.trackEnd().handlePlayerProgress(seconds, 100);
        QThreadPool::globalInstance()->waitForDone();
    };
    report(0);
    EXPECT_EQ(storedProgress(), 0.0);
    for (double second : {1.0, 2.0, 3.0, 4.0}) {
        report(second);
        EXPECT_EQ(storedProgress(), 0.0) << second;
    }
    report(5);
    EXPECT_EQ(storedProgress(), 5.0);
    report(6);
    EXPECT_EQ(storedProgress(), 5.0);
    report(10);
    EXPECT_EQ(storedProgress(), 10.0);
    report(0.5);
    EXPECT_EQ(storedProgress(), 0.5);
}

// A stored state that does not decode is removed with the stored progress;
// the queue stays empty.
TEST(AppStatePlaybackPersistence, AnUndecodableStoredStateIsRemoved)
{
    StateHarness h;
    h.preferences->setData(QueuePreferences::kSavedPlaybackStateKey, QByteArray("{\"trackPaths\": 7}"));
    h.preferences->setData(QueuePreferences::kSavedPlaybackProgressKey, QByteArray("{}"));
    h.state->scheduleRestoreSavedPlaybackState(false);
    ASSERT_TRUE(waitUntil([&] { return !h.state->isRestorePending(); }));
    EXPECT_FALSE(h.preferences->contains(QueuePreferences::kSavedPlaybackStateKey));
    EXPECT_FALSE(h.preferences->contains(QueuePreferences::kSavedPlaybackProgressKey));
    EXPECT_TRUE(h.state->tracks().isEmpty());
}

// After a launch open built [x], the saved queue [a, x, b] is put in front:
// the open's own x stays current, and the saved settings apply.
TEST(AppStatePlaybackPersistence, AMergeKeepsTheOpenedTrackAndPutsTheSavedQueueAround)
{
    StateHarness h;
    const QList<Track> files = h.makeQueue(QStringLiteral("a x b"));
    PersistedPlaybackState saved;
    saved.trackPaths = idsOf(files);
    saved.currentIndex = 0;
    saved.currentTrackPath = files[0].id;
    saved.repeatMode = QStringLiteral("one");
    saved.volume = 0.25f;
    storeState(*h.preferences, saved);

    AppState& state = *h.state;
    state.markSavedStateMergeAfterLaunchOpen();
    EXPECT_TRUE(state.playbackStateRestore().shouldMergeSavedPlaybackStateAfterCurrentOpen());
    Track opened = files[1];
    opened.title = QStringLiteral("As opened");
    state.replaceQueue({opened}, 0);
    state.scheduleRestoreSavedPlaybackState(true);
    ASSERT_TRUE(waitUntil([&] { return state.tracks().size() == 3; }));
    EXPECT_EQ(idsOf(state.tracks()), idsOf(files));
    EXPECT_EQ(state.tracks()[1].title, QStringLiteral("As opened"));
    EXPECT_EQ(state.currentIndex(), 1);
    EXPECT_EQ(state.repeatMode(), RepeatMode::one);
    EXPECT_EQ(state.volume(), 0.25f);
}

// Favourite toggles in quick succession lead to one write, of the final set,
// only after the pause.
TEST(AppStatePlaybackPersistence, FavouriteTogglesInABurstAreWrittenOnce)
{
    StateHarness h;
    AppState& state = *h.state;
    state.replaceQueue(h.makeQueue(QStringLiteral("a b")), 0);
    std::atomic<int> writes = 0;
    QObject::connect(h.preferences.get(), &VeskPreferences::valueChanged, [&](const QString& key) {
        if (key == QueuePreferences::kFavoriteTrackIDsKey)
            ++writes;
    });
    // The gaps sleep rather than turn the event loop, so a starved machine
    // cannot stretch one into the pause.
    state.toggleFavorite(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    state.toggleFavorite(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    state.toggleFavorite(0);
    EXPECT_EQ(writes.load(), 0) << "nothing before the pause";
    ASSERT_TRUE(waitUntil([&] { return writes.load() > 0; }));
    settle();
    EXPECT_EQ(writes.load(), 1);
    EXPECT_EQ(h.preferences->arrayValue(QueuePreferences::kFavoriteTrackIDsKey), QVariantList{state.tracks()[1].id});
}
