/*
 * Checks which queue settings are kept in the preferences and when a setter announces a change.
 * Both tests put a QueueSettings over a preferences file in a scratch folder, write through its
 * setters and then look at the settings, the stored values or both. The setters' answers are
 * compared with signal counts: true goes with one announcement, false with none.
 */
#include "state/queue/QueueSettings.h"

#include "state/queue/QueuePreferences.h"
#include "state/SignalCounter.h"

#include "platform/VeskPreferences.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

QString scratchPreferencesPath()
{
    return test::makeScratchFolder() + QStringLiteral("/preferences.json");
}

} // namespace

// What the setters write, a second part over the same preferences reads;
// the volume and the view mode are not kept.
TEST(QueueSettings, storedSettingsAreReadBackByANewPart)
{
    VeskPreferences preferences(scratchPreferencesPath());
    QueueSettings settings(preferences);
    settings.readPreferences();
    settings.setVolume(0.25f);
    settings.setShuffleMode(true);
    settings.setRepeatMode(RepeatMode::all);
    settings.setFetchArtworkOnline(true);
    settings.setPlaylistViewMode(PlaylistViewMode::albums);
    settings.setWatchedFolderPaths({QStringLiteral("/music")});
    settings.setGaplessAssistEnabled(false);
    settings.setReplayGainEnabled(true);
    settings.setSoftTransitionsEnabled(true);
    settings.setCompactPlaylistCollapsed(true);
    settings.setSelectedAudioOutputUID(QStringLiteral("hw:CARD=USB,DEV=0"));
    // Looks at the stored text itself, since a spelling changed in both writing and reading would
    // go unnoticed below.
    EXPECT_EQ(preferences.stringValue(QueuePreferences::kRepeatModeKey), QStringLiteral("all"));

    // Starts from its own initial values and shares only the preferences object, so what it
    // reports beyond those came through the stored keys.
    QueueSettings reread(preferences);
    reread.readPreferences();
    // This is the starting volume, not the 0.25 set above.
    EXPECT_FLOAT_EQ(reread.volume(), 0.9f);
    EXPECT_TRUE(reread.shuffleMode());
    EXPECT_EQ(reread.repeatMode(), RepeatMode::all);
    EXPECT_TRUE(reread.fetchArtworkOnline());
    EXPECT_EQ(reread.playlistViewMode(), PlaylistViewMode::playlist);
    EXPECT_EQ(reread.watchedFolderPaths(), QStringList{QStringLiteral("/music")});
    EXPECT_FALSE(reread.gaplessAssistEnabled());
    EXPECT_TRUE(reread.replayGainEnabled());
    EXPECT_TRUE(reread.softTransitionsEnabled());
    EXPECT_TRUE(reread.isCompactPlaylistCollapsed());
    EXPECT_EQ(reread.selectedAudioOutputUID(), QStringLiteral("hw:CARD=USB,DEV=0"));
}

// A change is announced once; assigning the value it already has is not
// announced, yet a kept setting is still written.
TEST(QueueSettings, announcesOnlyRealChanges)
{
    VeskPreferences preferences(scratchPreferencesPath());
    QueueSettings settings(preferences);
    test::SignalCounter shuffles(&settings, &QueueSettings::shuffleModeChanged);
    test::SignalCounter volumes(&settings, &QueueSettings::volumeChanged);
    test::SignalCounter favorites(&settings, &QueueSettings::favoriteTrackIDsChanged);

    EXPECT_TRUE(settings.setShuffleMode(true));
    EXPECT_FALSE(settings.setShuffleMode(true));
    EXPECT_EQ(shuffles.count(), 1);
    // Changes the stored value without the settings knowing. They still hold true, so the next
    // call answers false, yet it must put true back into the preferences.
    preferences.setBool(QueuePreferences::kShuffleModeKey, false);
    EXPECT_FALSE(settings.setShuffleMode(true));
    EXPECT_EQ(preferences.boolValue(QueuePreferences::kShuffleModeKey), true);

    // The volume already starts at 0.9, so only the step to 0.5 is counted.
    EXPECT_FALSE(settings.setVolume(0.9f));
    EXPECT_TRUE(settings.setVolume(0.5f));
    EXPECT_EQ(volumes.count(), 1);

    const QSet<QString> ids{QStringLiteral("/m/a.flac")};
    EXPECT_TRUE(settings.setFavoriteTrackIDs(ids));
    EXPECT_FALSE(settings.setFavoriteTrackIDs(ids));
    EXPECT_EQ(favorites.count(), 1);
    // Favorites are announced like the others, but this setter stores nothing under their key.
    EXPECT_FALSE(preferences.contains(QueuePreferences::kFavoriteTrackIDsKey));
}
