/*
 * Checks how the state's settings start, persist and take effect: the defaults over empty
 * preferences, the round trip through the stored keys, the fallbacks for malformed values, and the
 * results in the player's output policy and prepared track. Apart from the malformed values, which
 * go straight to QueuePreferences::read, the cases drive AppState through a StateHarness and look
 * at the other end: the preferences, the library store, the player or the recorded service calls.
 * Favourites are written from a pool thread and folder reports arrive from another, so checks on
 * either first wait with waitUntil.
 */
#include "state/AppStateTestSupport.h"

#include "state/queue/QueuePreferences.h"
#include "state/queue/QueueTrackLibrarySource.h"

#include "library/MusicLibraryStore.h"

#include "playback/AdvancedAudioSettingsStore.h"
#include "playback/PlayerEngine.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vesk;
using namespace vesk::test;

// Gapless assist is the one switch here that starts on. A changed default would alter the
// behaviour for everyone who has never stored that key.
TEST(AppStateSettings, DefaultsWithoutStoredPreferences)
{
    StateHarness h;
    const AppState& state = *h.state;
    EXPECT_FALSE(state.shuffleMode());
    EXPECT_EQ(state.repeatMode(), RepeatMode::off);
    EXPECT_FALSE(state.fetchArtworkOnline());
    EXPECT_TRUE(state.favoriteTrackIDs().isEmpty());
    EXPECT_TRUE(state.watchedFolderPaths().isEmpty());
    EXPECT_TRUE(state.gaplessAssistEnabled());
    EXPECT_FALSE(state.replayGainEnabled());
    EXPECT_FALSE(state.softTransitionsEnabled());
    EXPECT_FALSE(state.isCompactPlaylistCollapsed());
    EXPECT_EQ(state.selectedAudioOutputUID(), QStringLiteral("system-default-output"));
    EXPECT_FLOAT_EQ(state.volume(), 0.9f);
    EXPECT_EQ(state.playlistViewMode(), PlaylistViewMode::playlist);
    EXPECT_EQ(state.currentSystemOutputName(), AudioOutputManager::kCurrentOutputFallbackName);
}

// Every setting lands under its own key, in its stored type, and a new
// state over the same preferences file reads it back.
TEST(AppStateSettings, SettingsAreWrittenUnderTheirKeysAndReadBackAfterARestart)
{
    // The selection further down refers to this entry: its "USB" and 0 reappear in
    // hw:CARD=USB,DEV=0.
    auto devices = std::make_shared<TableDeviceSource>();
    devices->devices.append({1, QStringLiteral("USB"), QStringLiteral("USB Audio"), 0, QStringLiteral("Analog")});
    StateHarness h(devices);
    AppState& state = *h.state;
    state.setShuffleMode(true);
    state.setRepeatMode(RepeatMode::one);
    state.setFetchArtworkOnline(true);
    state.setWatchedFolderPaths({QStringLiteral("/music/a"), QStringLiteral("/music/b")});
    state.setGaplessAssistEnabled(false);
    state.setReplayGainEnabled(true);
    state.setSoftTransitionsEnabled(true);
    state.setCompactPlaylistCollapsed(true);
    state.setSelectedAudioOutputUID(QStringLiteral("hw:CARD=USB,DEV=0"));
    // toggleFavorite takes an index into the queue, so the queue has to be there first; index 1 is
    // track b, whose id is what gets stored.
    state.replaceQueue(h.makeQueue(QStringLiteral("a b")), std::nullopt);
    state.toggleFavorite(1);
    const QString favorite = state.tracks()[1].id;
    // The favourites reach the store later than the call that changes them. The other settings are
    // read back below without a wait of their own.
    ASSERT_TRUE(waitUntil([&] { return h.preferences->contains(QStringLiteral("com.quenmar.audio.favorite-track-ids")); }));

    // The keys are spelled out rather than taken from QueuePreferences: a renamed constant would
    // still agree with itself, while preferences already on disk would no longer be found.
    const VeskPreferences& stored = *h.preferences;
    EXPECT_EQ(stored.boolValue(QStringLiteral("com.quenmar.audio.shuffle-mode")), true);
    EXPECT_EQ(stored.stringValue(QStringLiteral("com.quenmar.audio.repeat-mode")), QStringLiteral("one"));
    EXPECT_EQ(stored.boolValue(QStringLiteral("com.quenmar.audio.fetch-artwork-online")), true);
    EXPECT_EQ(stored.arrayValue(QStringLiteral("com.quenmar.audio.favorite-track-ids")), QVariantList{favorite});
    EXPECT_EQ(stored.arrayValue(QStringLiteral("com.quenmar.audio.watched-folder-paths")),
        (QVariantList{QStringLiteral("/music/a"), QStringLiteral("/music/b")}));
    EXPECT_EQ(stored.boolValue(QStringLiteral("com.quenmar.audio.gapless-assist")), false);
    EXPECT_EQ(stored.boolValue(QStringLiteral("com.quenmar.audio.replaygain")), true);
    EXPECT_EQ(stored.boolValue(QStringLiteral("com.quenmar.audio.soft-transitions")), true);
    EXPECT_EQ(stored.boolValue(QStringLiteral("com.quenmar.audio.compact-playlist-collapsed")), true);
    EXPECT_EQ(stored.stringValue(QStringLiteral("com.quenmar.audio.selected-audio-output")),
        QStringLiteral("hw:CARD=USB,DEV=0"));

    // The reference above belongs to the state before the restart, so h.state has to be
    // dereferenced again.
    h.restart();
    const AppState& restarted = *h.state;
    EXPECT_TRUE(restarted.shuffleMode());
    EXPECT_EQ(restarted.repeatMode(), RepeatMode::one);
    EXPECT_TRUE(restarted.fetchArtworkOnline());
    EXPECT_EQ(restarted.favoriteTrackIDs(), QSet<QString>{favorite});
    EXPECT_EQ(restarted.watchedFolderPaths(), (QStringList{QStringLiteral("/music/a"), QStringLiteral("/music/b")}));
    EXPECT_FALSE(restarted.gaplessAssistEnabled());
    EXPECT_TRUE(restarted.replayGainEnabled());
    EXPECT_TRUE(restarted.softTransitionsEnabled());
    EXPECT_TRUE(restarted.isCompactPlaylistCollapsed());
    EXPECT_EQ(restarted.selectedAudioOutputUID(), QStringLiteral("hw:CARD=USB,DEV=0"));
    EXPECT_TRUE(restarted.upNextTrackIDs().isEmpty());  // Up Next lives only while the program runs
}

TEST(AppStateSettings, StoredValuesOfTheWrongFormFallBack)
{
    VeskPreferences preferences(makeScratchFolder() + QStringLiteral("/preferences.json"));
    // The match is case-sensitive: "All" falls back to off, while "all" is accepted further down.
    preferences.setString(QueuePreferences::kRepeatModeKey, QStringLiteral("All"));
    // Both texts say the opposite of their setting's default, so a reader that turned text into a
    // bool would be caught: gapless assist has to stay on and ReplayGain off.
    preferences.setString(QueuePreferences::kGaplessAssistKey, QStringLiteral("false"));
    preferences.setString(QueuePreferences::kReplayGainKey, QStringLiteral("true"));
    preferences.setString(QueuePreferences::kSelectedAudioOutputKey, QString());
    QVariantList favorites;
    for (int i = 0; i < 150000; ++i)
        favorites.append(QStringLiteral("/m/%1.flac").arg(i));
    favorites.prepend(QStringLiteral("/a/./b"));
    favorites.prepend(QStringLiteral("/a/b"));
    preferences.setArray(QueuePreferences::kFavoriteTrackIDsKey, favorites);
    // Four entries to be dropped one by one: a relative path, an empty text, a path with a NUL
    // inside, and one of 4097 characters. They use up none of the 256 places, so the first folder
    // kept is /music/0.
    QVariantList folders{QStringLiteral("Music/x"), QString(), QStringLiteral("/a/\u0000b"),
        QStringLiteral("/") + QString(4096, QLatin1Char('x'))};
    for (int i = 0; i < 300; ++i)
        folders.append(QStringLiteral("/music/%1").arg(i));
    preferences.setArray(QueuePreferences::kWatchedFolderPathsKey, folders);

    QueuePreferences::Values values = QueuePreferences::read(preferences);
    EXPECT_EQ(values.repeatMode, RepeatMode::off);
    EXPECT_TRUE(values.gaplessAssistEnabled);
    EXPECT_FALSE(values.replayGainEnabled);
    EXPECT_EQ(values.selectedAudioOutputUID, QueuePreferences::kSystemDefaultOutput);
    // The list is cut at 100000 in stored order. /a/b takes one place and /a/./b none of its own,
    // which leaves 99999 for /m/0 to /m/99998; /m/99999 is the first left out.
    EXPECT_EQ(values.favoriteTrackIDs.size(), 100000);
    EXPECT_TRUE(values.favoriteTrackIDs.contains(QStringLiteral("/a/b")));
    EXPECT_FALSE(values.favoriteTrackIDs.contains(QStringLiteral("/m/99999.flac")));
    EXPECT_TRUE(values.favoriteTrackIDs.contains(QStringLiteral("/m/99998.flac")));
    ASSERT_EQ(values.watchedFolderPaths.size(), 256);
    EXPECT_EQ(values.watchedFolderPaths.first(), QStringLiteral("/music/0"));

    preferences.setString(QueuePreferences::kRepeatModeKey, QStringLiteral("all"));
    // One number among the texts discards the whole list, the valid /music included, whereas an
    // unusable text above only lost its own place.
    preferences.setArray(QueuePreferences::kWatchedFolderPathsKey, {QStringLiteral("/music"), 3});
    values = QueuePreferences::read(preferences);
    EXPECT_EQ(values.repeatMode, RepeatMode::all);
    EXPECT_TRUE(values.watchedFolderPaths.isEmpty());  // not a list of texts
}

TEST(AppStateSettings, TwoQuickFavouriteChangesWriteTheLaterSet)
{
    StateHarness h;
    AppState& state = *h.state;
    state.replaceQueue(h.makeQueue(QStringLiteral("a b")), std::nullopt);
    int writes = 0;
    // The write comes from a pool thread; counted on the main thread.
    QObject::connect(h.preferences.get(), &VeskPreferences::valueChanged, &state, [&](const QString& key) {
        // Other keys may be written meanwhile; only writes of the favourites count.
        if (key == QueuePreferences::kFavoriteTrackIDsKey)
            ++writes;
    });
    state.toggleFavorite(0);
    state.toggleFavorite(1);
    ASSERT_TRUE(waitUntil([&] { return writes > 0; }));
    // The condition is never met, so this just lets events run for 100 ms. Without it a second
    // write could arrive after the count was checked.
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(writes, 1);
    QVariantList stored = *h.preferences->arrayValue(QueuePreferences::kFavoriteTrackIDsKey);
    // Both ids in the only write show that it carried the set as it stood after the second toggle.
    EXPECT_EQ(stored.size(), 2);

    // Each toggle mirrors the new state into the library record; twice
    // leaves the set as it was.
    h.library().noteTracks({libraryTrackSource(state.tracks()[0])}, {});
    // Track a is already a favourite from the first part, so this toggle takes it out and the next
    // one puts it back.
    state.toggleFavorite(0);
    EXPECT_FALSE(h.library().record(state.tracks()[0].id)->isFavorite);
    state.toggleFavorite(0);
    EXPECT_TRUE(h.library().record(state.tracks()[0].id)->isFavorite);
    EXPECT_EQ(state.favoriteTrackIDs().size(), 2);
}

TEST(AppStateSettings, OutputRoutingFollowsTheSelectionAndExclusiveMode)
{
    StateHarness h;
    AppState& state = *h.state;
    // Exclusive mode has no effect while the system default output is selected: the policy names
    // no device and stays shared. It takes hold below once a device is chosen, without being
    // switched on again.
    h.advancedAudio().setExclusiveModeEnabled(true);
    EXPECT_EQ(h.player().outputPolicy().deviceUID, std::nullopt);
    EXPECT_FALSE(h.player().outputPolicy().exclusiveMode);

    state.setSelectedAudioOutputUID(QStringLiteral("hw:CARD=USB,DEV=0"));
    EXPECT_EQ(h.player().outputPolicy().deviceUID, QStringLiteral("hw:CARD=USB,DEV=0"));
    EXPECT_TRUE(h.player().outputPolicy().exclusiveMode);
}

TEST(AppStateSettings, GaplessAssistPreparesThePlayableUpNextEntryOrTheNextTrack)
{
    StateHarness h;
    AppState& state = *h.state;
    const QList<Track> tracks = h.makeQueue(QStringLiteral("a b c d"));
    state.replaceQueue(tracks, std::nullopt);
    // Index 3 is d, which is still playable when it joins Up Next. The queue that replaces this
    // one has the same ids with d unavailable, so the entry is passed over but not removed, and b,
    // after the current a, is prepared.
    state.addToUpNext(3);
    QList<Track> unplayable = tracks;
    unplayable[3].isAvailable = false;
    state.replaceQueue(unplayable, 0);
    state.refreshUpcomingTrackPreparation();
    EXPECT_EQ(h.player().preparedUpcomingTrackID(), tracks[1].id);

    // The pending entry plays again once its track does.
    state.replaceQueue(tracks, 0);
    state.refreshUpcomingTrackPreparation();
    EXPECT_EQ(h.player().preparedUpcomingTrackID(), tracks[3].id);

    // No refresh is called here: the setter itself has to drop the track already prepared.
    state.setGaplessAssistEnabled(false);
    EXPECT_EQ(h.player().preparedUpcomingTrackID(), std::nullopt);
}

TEST(AppStateSettings, WatchedFolderReportsReachTheStateOnTheMainThread)
{
    StateHarness h;
    ASSERT_TRUE(h.folderWatcher->watchedFolderHandler);
    h.folderWatcher->watchedFolderHandler({});  // an empty report is ignored
    std::thread watcher([&] {
        h.folderWatcher->watchedFolderHandler({WatchedFolderPathChange{QStringLiteral("/music/new"), true, false}});
    });
    // The report has been handed over by now, but its effect is awaited below, where the main
    // thread gets to run its events.
    watcher.join();
    ASSERT_TRUE(waitUntil([&] { return h.services->count(QStringLiteral("folder changes")) == 1; }));
    // Time for a surplus call to show up, such as one from the empty report, before the count is
    // checked again.
    waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(h.services->count(QStringLiteral("folder changes")), 1);
}
