/*
 * Checks what is saved, stopped and forgotten when the program quits and when the playlist is
 * cleared. For quitting, preference writes and service calls go into one list, and a callback
 * samples the state at chosen entries, because the values in force in the middle of
 * prepareForTermination cannot be seen afterwards. The list is then compared with the expected
 * order, and the preferences file is opened afresh to see what reached the disk. For clearing, the
 * queue, the radio session and the saved playback must go, while favourites and a shown message
 * stay.
 */
#include "state/AppStateTestSupport.h"

#include "state/hotkeys/GlobalHotKeySettingsStore.h"
#include "state/queue/QueuePreferences.h"
#include "state/saved/TrackMetadataCacheStore.h"

#include "playback/AdvancedAudioSettingsStore.h"
#include "playback/PlayerEngine.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// The first place of a call in the list, or -1 if it was never made. As -1 sorts before every real
// place, callers must rule it out before comparing.
qsizetype positionOf(const QStringList& calls, const QString& call)
{
    return calls.indexOf(call);
}

} // namespace

// Quitting while a radio station plays: the settings are flushed first, the
// queue from before the station is what gets saved, then the stores, the
// favourites and titles are written, and only then are listeners and the
// engine stopped.
TEST(AppStateTermination, WritesEverythingSynchronouslyAndStopsInOrder)
{
    StateHarness h;
    AppState& state = *h.state;
    const QList<Track> queue = h.makeQueue(QStringLiteral("a b c"));
    state.replaceQueue(queue, std::nullopt);
    state.playTrack(1);  // makes the artwork provider
    state.toggleFavorite(2);  // its asynchronous write never gets to run
    state.applyLocalTitle(QStringLiteral("Edited"), 0);
    h.advancedAudio().setCrossfeedEnabled(true);  // waits for its debounce
    GlobalHotKeyBinding edited = h.globalHotKeys().binding(GlobalHotKeyAction::next);
    edited.isEnabled = false;
    h.globalHotKeys().update(edited);  // waits for its debounce too

    // Index 1, progress 12.5 and playing are what the save must find again. The live queue is
    // replaced by the lone stream next, so a save that skipped the restoring would store that
    // instead.
    state.sessions().beginTemporarySession(TemporarySession::radio,
        PreviewQueueSnapshot{queue, {queue[0].id, queue[1].id, queue[2].id}, 1, 12.5, 200, true});
    Track stream = stateTestTrack(QStringLiteral("/radio"));
    stream.url = QUrl(QStringLiteral("https://radio.example/stream"));
    state.replaceQueue({stream}, 0);

    QStringList& calls = h.services->calls;
    // Drops what the set-up recorded. calls is a reference, so later entries appear in it.
    calls.clear();
    // With no receiver object the lambda runs directly in the thread that writes, so each entry
    // takes its place at the moment of the write. A queued call would arrive too late to show the
    // order.
    QObject::connect(h.preferences.get(), &VeskPreferences::valueChanged, [&](const QString& key) {
        h.services->record(QStringLiteral("write ") + key);
    });
    // The initial values differ from the expected ones, so a save that never came fails the
    // checks.
    struct AtSave {
        QList<Track> tracks;
        std::optional<qsizetype> currentIndex;
        double progress = 0;
        bool isPlaying = false;
        bool isStreamingRadio = true;
    } atSave;
    bool libraryWrittenBeforeStores = false;
    std::optional<TrackMetadata> cachedTitleBeforeListenersStop;
    h.services->onCall = [&](const QString& call) {
        if (call == QStringLiteral("stop watching folders")) {
            std::lock_guard guard(TrackMetadataCacheStore::lock());
            // Sampled at the first listener's stop: the edited title must be in the cache by then,
            // under the track's id.
            cachedTitleBeforeListenersStop = TrackMetadataCacheStore::lookup(TrackMetadataCacheStore::load(), queue[0].id);
        }
        if (call == QStringLiteral("write ") + QueuePreferences::kSavedPlaybackStateKey)
            atSave = {state.tracks(), state.currentIndex(), state.progress(), state.isPlaying(), state.isStreamingRadio()};
        if (call == QStringLiteral("save radio"))
            libraryWrittenBeforeStores = QFileInfo::exists(h.libraryPath());
    };

    // Nothing is awaited between this call and the checks on its results, so a write left to a
    // pool thread or a debounce timer could be missed.
    state.prepareForTermination();

    EXPECT_EQ(atSave.tracks, queue);
    EXPECT_EQ(atSave.currentIndex, 1);
    EXPECT_EQ(atSave.progress, 12.5);
    EXPECT_TRUE(atSave.isPlaying);
    EXPECT_FALSE(atSave.isStreamingRadio);
    EXPECT_TRUE(libraryWrittenBeforeStores);
    ASSERT_TRUE(cachedTitleBeforeListenersStop.has_value());
    EXPECT_EQ(cachedTitleBeforeListenersStop->title, QStringLiteral("Edited"));

    const QString hotKeysWrite = QStringLiteral("write ") + GlobalHotKeySettingsStore::kPreferenceKey;
    QStringList settingsWrites = calls.filter(QStringLiteral("write com.quenmar.audio."));
    settingsWrites.removeAll(hotKeysWrite);
    // A progress save the set-up started on the pool may land at any time.
    settingsWrites.removeAll(QStringLiteral("write ") + QueuePreferences::kSavedPlaybackProgressKey);
    // The advanced audio key is not named here; its write is taken to be the first one left. Were
    // another key of the chain first, it would stand in the order twice and fail the strict
    // comparison.
    const QString advancedWrite = settingsWrites.value(0);
    ASSERT_FALSE(advancedWrite.isEmpty());
    const QStringList order{hotKeysWrite, advancedWrite,
        QStringLiteral("write ") + QueuePreferences::kSavedPlaybackStateKey,
        QStringLiteral("save radio"), QStringLiteral("shut down podcasts"),
        QStringLiteral("write ") + QueuePreferences::kFavoriteTrackIDsKey, QStringLiteral("stop watching folders"), QStringLiteral("invalidate artwork session")};
    // Comparing neighbours is enough to prove the whole chain. The last entry needs no presence
    // check, as it must come after one that was found.
    for (qsizetype i = 0; i + 1 < order.size(); ++i) {
        EXPECT_GE(positionOf(calls, order[i]), 0) << order[i].toStdString();
        EXPECT_LT(positionOf(calls, order[i]), positionOf(calls, order[i + 1]))
            << order[i].toStdString() << " before " << order[i + 1].toStdString();
    }
    EXPECT_TRUE(state.didPrepareForTermination());
    EXPECT_TRUE(state.playbackStatePersistence().suppressPlaybackPersistence());
    EXPECT_FALSE(state.isPlaying());
    EXPECT_TRUE(state.editedTitles().pending().isEmpty());

    // The favourite reached the file itself, not only the store's memory.
    VeskPreferences onDisk(h.preferencesPath());
    EXPECT_EQ(onDisk.arrayValue(QueuePreferences::kFavoriteTrackIDsKey), QVariantList{queue[2].id});
    EXPECT_FALSE(GlobalHotKeySettingsStore::decode(onDisk.dataValue(GlobalHotKeySettingsStore::kPreferenceKey))
                     .at(int(GlobalHotKeyAction::next)).isEnabled);

    // A second call (the menu's Quit, then the application's exit) does
    // nothing; late reports from the listeners change nothing.
    const QStringList afterFirst = calls;
    // afterFirst is a copy, so anything these calls add to the live list shows up as a difference.
    state.prepareForTermination();
    h.folderWatcher->watchedFolderHandler({WatchedFolderPathChange{QStringLiteral("/music"), true, true}});
    state.audioOutputSelection().handleOutputDevicesChanged();
    state.schedulePlaybackStateSave();
    // Leaves 300 ms for a delayed save or a queued report to run, if one was still scheduled.
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(calls, afterFirst);
    EXPECT_FALSE(state.operations().audioOutputRefresh.isRunning());
}

TEST(AppStateTermination, ClearingEmptiesTheQueueAndForgetsTheSavedState)
{
    StateHarness h;
    AppState& state = *h.state;
    const QList<Track> queue = h.makeQueue(QStringLiteral("a b c"));
    state.replaceQueue(queue, std::nullopt);
    state.playTrack(1);
    state.toggleFavorite(0);
    state.addToUpNext(2);
    state.setErrorMessage(QStringLiteral("Shown before."));
    // The session holds a queue that could be put back. Clearing has to discard it, or the old
    // tracks would return when the radio ends.
    state.sessions().beginTemporarySession(TemporarySession::radio, PreviewQueueSnapshot{queue, {}, 0, 0, 0, true});
    // The texts need not decode to anything: the test only asks whether the two keys are gone.
    h.preferences->setString(QueuePreferences::kSavedPlaybackStateKey, QStringLiteral("state"));
    h.preferences->setString(QueuePreferences::kSavedPlaybackProgressKey, QStringLiteral("progress"));
    // Compared for inequality only, as the amount by which the revision moves is not part of the
    // rule.
    const qint64 contentRevision = state.trackContentRevision();

    state.clearPlaylist();
    EXPECT_TRUE(state.tracks().isEmpty());
    EXPECT_EQ(state.currentIndex(), std::nullopt);
    EXPECT_FALSE(state.isPlaying());
    EXPECT_TRUE(state.upNextTrackIDs().isEmpty());
    EXPECT_FALSE(state.isStreamingRadio());
    EXPECT_FALSE(state.sessions().queueSnapshot(TemporarySession::radio).has_value());  // never put back
    EXPECT_FALSE(state.hasPlayableTracks());
    EXPECT_NE(state.trackContentRevision(), contentRevision);
    EXPECT_EQ(state.errorMessage(), QStringLiteral("Shown before."));
    EXPECT_EQ(state.favoriteTrackIDs(), QSet<QString>{queue[0].id});
    EXPECT_FALSE(h.preferences->contains(QueuePreferences::kSavedPlaybackStateKey));
    EXPECT_FALSE(h.preferences->contains(QueuePreferences::kSavedPlaybackProgressKey));
    // Emptying the list is not enough: the player must let go of the track it was given as well.
    EXPECT_FALSE(h.player().currentTrack().has_value());
}
