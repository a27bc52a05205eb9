#include "state/AppStateTestSupport.h"

#include "state/queue/QueueTrackLibrarySource.h"

#include "library/MusicLibraryStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace vesk {
namespace {

using test::StateHarness;

TEST(AppStateMovedFiles, QueueLibraryFavouritesAndUpNextFollowMovedFiles)
{
    StateHarness harness;
    AppState& state = *harness.state;
    const QString from = harness.folder + QStringLiteral("/Library");
    const QString to = harness.folder + QStringLiteral("/Organized/Ann/LP");
    ASSERT_TRUE(QDir().mkpath(from) && QDir().mkpath(to));
    const auto path = [](const QString& folder, const char* name) { return folder + QLatin1Char('/') + name; };
    for (const char* name : {"a.flac", "b.flac", "disc.flac", "taken.flac", "stays.flac", "unqueued.flac"}) {
        QFile file(path(to, name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    const Track a = test::stateTestTrack(path(from, "a.flac"));
    const Track b = test::stateTestTrack(path(from, "b.flac"));
    Track cue = test::stateTestTrack(path(from, "disc.flac") + QStringLiteral("#cue=2:61.5"));
    cue.url = QUrl::fromLocalFile(path(from, "disc.flac"));
    cue.segmentStart = 61.5;
    const Track taken = test::stateTestTrack(path(from, "taken.flac"));
    const Track stays = test::stateTestTrack(path(from, "stays.flac"));
    // A record already names the new place of "taken.flac": it is not taken over.
    harness.library().noteTracks({libraryTrackSource(a), libraryTrackSource(b), libraryTrackSource(cue),
                                   libraryTrackSource(taken),
                                   libraryTrackSource(test::stateTestTrack(path(to, "taken.flac"))),
                                   libraryTrackSource(test::stateTestTrack(path(from, "unqueued.flac")))},
        {});
    state.replaceQueue({a, b, cue, taken, stays}, 0);
    state.setFavoriteTrackIDs({a.id});
    state.addToUpNext(1);

    const qint64 skipped = state.relinkMovedFiles({{path(from, "a.flac"), path(to, "a.flac")},
        {path(from, "b.flac"), path(to, "b.flac")}, {path(from, "disc.flac"), path(to, "disc.flac")},
        {path(from, "taken.flac"), path(to, "taken.flac")}, {path(from, "unqueued.flac"), path(to, "unqueued.flac")}});
    EXPECT_EQ(skipped, 2) << "the queued track and the library record of taken.flac";
    const QList<Track> tracks = state.tracks();
    ASSERT_EQ(tracks.size(), 5);
    EXPECT_EQ(tracks[0].id, path(to, "a.flac"));
    EXPECT_EQ(tracks[0].url, QUrl::fromLocalFile(path(to, "a.flac")));
    EXPECT_EQ(tracks[1].id, path(to, "b.flac"));
    EXPECT_EQ(tracks[2].id, path(to, "disc.flac") + QStringLiteral("#cue=2:61.5"));
    EXPECT_EQ(tracks[3].id, taken.id);
    EXPECT_EQ(tracks[4].id, stays.id);
    EXPECT_EQ(state.favoriteTrackIDs(), (QSet<QString>{path(to, "a.flac")}));
    EXPECT_EQ(state.upNextTrackIDs(), (QStringList{path(to, "b.flac")}));
    EXPECT_TRUE(harness.library().record(path(to, "a.flac")).has_value());
    EXPECT_FALSE(harness.library().record(a.id).has_value());
    EXPECT_TRUE(harness.library().record(path(to, "disc.flac") + QStringLiteral("#cue=2:61.5")).has_value());
    EXPECT_TRUE(harness.library().record(taken.id).has_value());
    EXPECT_TRUE(harness.library().record(path(to, "unqueued.flac")).has_value());
    EXPECT_TRUE(state.editedTitles().pending().contains(path(to, "a.flac")));
}

} // namespace
} // namespace vesk
