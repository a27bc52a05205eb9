#include <state/saved/SavedStateFileMoves.h>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

FileMoveJournalEntry renamedOver(const QString& from, const QString& to, const QString& replaced)
{
    return FileMoveJournalEntry{1, false, {FileMoveStep{{{from, to}}}}, {"/m"}, {replaced}, {}, {}, {}, {}, {}};
}

} // namespace

// A saved queue that missed a rename over another file is brought where the
// queue went: the entries of the file that went leave (but the current one,
// which keeps its place), the segments and the current index with them, and
// so do the favourite marks.
TEST(SavedStateFileMoves, TheEntriesOfAFileRenamedOverLeave)
{
    PersistedPlaybackState state;
    state.trackPaths = {"/m/x.wav", "/m/y.wav", "/m/cue.wav", "/m/y.wav", "/m/z.wav"};
    state.virtualTracks = QList<PersistedVirtualTrack>{
        PersistedVirtualTrack{2, "/m/cue.wav", "/m/cue.wav#1", "One", {}, {}, 0, 10}};
    state.currentTrackPath = QStringLiteral("/m/z.wav");
    state.currentIndex = 4;
    SavedStateFileMoves::follow(state, {renamedOver("/m/x.wav", "/m/y.wav", "/m/y.wav")});
    EXPECT_EQ(state.trackPaths, (QStringList{"/m/y.wav", "/m/cue.wav", "/m/z.wav"}));
    EXPECT_EQ(state.currentIndex, 2);
    ASSERT_TRUE(state.virtualTracks);
    ASSERT_EQ(state.virtualTracks->size(), 1);
    EXPECT_EQ((*state.virtualTracks)[0].index, 1);

    // A temporary copy renamed over its original: the copy's entry goes, but
    // when it is the current one, which then names the original.
    PersistedPlaybackState current;
    current.trackPaths = {"/m/y.wav", "/m/y.tmp.wav"};
    current.currentTrackPath = QStringLiteral("/m/y.tmp.wav");
    current.currentIndex = 1;
    SavedStateFileMoves::follow(current, {renamedOver("/m/y.tmp.wav", "/m/y.wav", "/m/y.tmp.wav")});
    EXPECT_EQ(current.trackPaths, (QStringList{"/m/y.wav", "/m/y.wav"}));
    EXPECT_EQ(current.currentTrackPath, QStringLiteral("/m/y.wav"));
    EXPECT_EQ(current.currentIndex, 1);

    EXPECT_EQ(SavedStateFileMoves::followed({"/m/x.wav", "/m/y.wav"}, {renamedOver("/m/x.wav", "/m/y.wav", "/m/y.wav")}),
        (QSet<QString>{"/m/y.wav"}));
}
