/*
 * Checks that the listed repeat and playlist view modes survive the way to text and back.
 */
#include "state/queue/QueueModes.h"

#include <gtest/gtest.h>

using namespace vesk;

TEST(QueueModes, RawValuesRoundTripAndUnknownTextsNameNoMode)
{
    for (RepeatMode mode : kAllRepeatModes) {
        EXPECT_EQ(repeatModeFromRawValue(rawValue(mode)), mode);
    }
    for (PlaylistViewMode mode : kAllPlaylistViewModes) {
        EXPECT_EQ(playlistViewModeFromRawValue(rawValue(mode)), mode);
    }
    // Spells out two texts, since the round trip would still pass if both directions changed
    // together.
    EXPECT_EQ(rawValue(RepeatMode::all), "all");
    EXPECT_EQ(rawValue(PlaylistViewMode::recentlyAdded), "recentlyAdded");
    // Matching is case-sensitive, and an empty text names no mode.
    for (const char* unknown : {"", "Off", "ALL", "recentlyadded", "queue"}) {
        EXPECT_FALSE(repeatModeFromRawValue(QString::fromUtf8(unknown)).has_value()) << unknown;
        EXPECT_FALSE(playlistViewModeFromRawValue(QString::fromUtf8(unknown)).has_value()) << unknown;
    }
}
