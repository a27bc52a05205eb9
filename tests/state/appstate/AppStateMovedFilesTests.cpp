#include "state/AppStateTestSupport.h"

#include "state/queue/QueuePreferences.h"
#include "state/queue/QueueTrackLibrarySource.h"
#include "state/moves/FileMoveJournal.h"
#include "state/saved/SavedPlaybackState.h"

#include "library/MusicLibraryStore.h"
#include "platform/VeskPreferences.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <thread>

namespace vesk {
namespace {

using test::StateHarness;

// How the move reaches the state: followed on the main thread at once, or
// worked out over shared copies (as on an organizer's thread) and taken in;
// or so worked out while the library or the queue changed before it was
// taken in, which the main thread then works out anew.
enum class Follow { atOnce, prepared, preparedLibraryChanged, preparedQueueChanged };

std::string followName(Follow follow)
{
    switch (follow) {
    case Follow::atOnce:
        return "AtOnce";
    case Follow::prepared:
        return "Prepared";
    case Follow::preparedLibraryChanged:
        return "PreparedLibraryChanged";
    case Follow::preparedQueueChanged:
        return "PreparedQueueChanged";
    }
    return {};
}

class MovedFilesFollowed : public ::testing::TestWithParam<Follow> { };

TEST_P(MovedFilesFollowed, QueueLibraryFavouritesAndUpNextFollowMovedFiles)
{
    StateHarness harness;
    AppState& state = *harness.state;
    const QString from = harness.folder + QStringLiteral("/Library");
    const QString to = harness.folder + QStringLiteral("/Organized/Ann/LP");
    ASSERT_TRUE(QDir().mkpath(from) && QDir().mkpath(to));
    const auto path = [](const QString& folder, const char* name) { return folder + QLatin1Char('/') + name; };
    for (const char* name :
        {"a.flac", "b.flac", "disc.flac", "taken.flac", "stays.flac", "unqueued.flac", "missing.flac"}) {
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
    // Missing where the queue had it: found where it was moved to.
    Track missing = test::stateTestTrack(path(from, "missing.flac"));
    missing.isAvailable = false;
    // A record already names the new place of "taken.flac": it is not taken over.
    harness.library().noteTracks({libraryTrackSource(a), libraryTrackSource(b), libraryTrackSource(cue),
                                   libraryTrackSource(taken),
                                   libraryTrackSource(test::stateTestTrack(path(to, "taken.flac"))),
                                   libraryTrackSource(test::stateTestTrack(path(from, "unqueued.flac")))},
        {});
    state.replaceQueue({a, b, cue, taken, stays, missing}, 0);
    state.setFavoriteTrackIDs({a.id});
    state.addToUpNext(1);

    const QList<QPair<QString, QString>> moves{{path(from, "a.flac"), path(to, "a.flac")},
        {path(from, "b.flac"), path(to, "b.flac")}, {path(from, "disc.flac"), path(to, "disc.flac")},
        {path(from, "taken.flac"), path(to, "taken.flac")}, {path(from, "unqueued.flac"), path(to, "unqueued.flac")},
        {path(from, "missing.flac"), path(to, "missing.flac")}};
    TrackRelinking& relinking = state.fileMoves().relinking();
    qint64 skipped = 0;
    if (GetParam() == Follow::atOnce) {
        skipped = relinking.relinkMovedFiles(moves);
    } else {
        std::shared_ptr<TrackRelinking::PreparedMove> prepared;
        std::thread([&, base = relinking.moveBase()] { prepared = TrackRelinking::prepareMovedFiles(base, moves); }).join();
        if (GetParam() == Follow::preparedLibraryChanged)
            harness.library().updateRecord(b.id, QDateTime::currentDateTimeUtc());
        if (GetParam() == Follow::preparedQueueChanged)
            state.removeTracks({4});
        EXPECT_EQ(relinking.preparedStillHolds(*prepared), GetParam() == Follow::prepared);
        skipped = relinking.relinkPreparedMovedFiles(*prepared);
    }
    EXPECT_EQ(skipped, 2) << "the queued track and the library record of taken.flac";
    const QList<Track> tracks = state.tracks();
    ASSERT_EQ(tracks.size(), GetParam() == Follow::preparedQueueChanged ? 5 : 6);
    EXPECT_EQ(tracks[0].id, path(to, "a.flac"));
    EXPECT_EQ(tracks[0].url, QUrl::fromLocalFile(path(to, "a.flac")));
    EXPECT_EQ(tracks[1].id, path(to, "b.flac"));
    EXPECT_EQ(tracks[2].id, path(to, "disc.flac") + QStringLiteral("#cue=2:61.5"));
    EXPECT_EQ(tracks[3].id, taken.id);
    if (tracks.size() > 5)
        EXPECT_EQ(tracks[4].id, stays.id);
    EXPECT_EQ(tracks.last().id, path(to, "missing.flac"));
    EXPECT_TRUE(tracks.last().isAvailable);
    EXPECT_EQ(state.favoriteTrackIDs(), (QSet<QString>{path(to, "a.flac")}));
    EXPECT_EQ(state.upNextTrackIDs(), (QStringList{path(to, "b.flac")}));
    EXPECT_TRUE(harness.library().record(path(to, "a.flac")).has_value());
    EXPECT_FALSE(harness.library().record(a.id).has_value());
    EXPECT_TRUE(harness.library().record(path(to, "disc.flac") + QStringLiteral("#cue=2:61.5")).has_value());
    EXPECT_TRUE(harness.library().record(taken.id).has_value());
    EXPECT_TRUE(harness.library().record(path(to, "unqueued.flac")).has_value());
    EXPECT_TRUE(state.editedTitles().pending().contains(path(to, "a.flac")));
    EXPECT_TRUE(harness.library().indexesMatchRecords());
    if (GetParam() == Follow::preparedLibraryChanged)
        EXPECT_EQ(harness.library().record(path(to, "b.flac"))->playCount, 1);
}

INSTANTIATE_TEST_SUITE_P(Ways, MovedFilesFollowed,
    ::testing::Values(Follow::atOnce, Follow::prepared, Follow::preparedLibraryChanged, Follow::preparedQueueChanged),
    [](const ::testing::TestParamInfo<Follow>& info) { return followName(info.param); });

// The relink that an organization waits for reports its moves saved only
// once the saved queue on disk names the new paths too (a kill right after
// would otherwise bring the old ones back); while a temporary session
// stands in for the queue it cannot, and says so.
TEST(AppStateMovedFiles, TheRelinkReportsSavedOnlyWithTheSavedQueueOnDisk)
{
    for (const bool temporarySession : {false, true}) {
        SCOPED_TRACE(temporarySession ? "in a temporary session" : "the queue itself");
        StateHarness harness;
        AppState& state = *harness.state;
        const QString from = harness.folder + QStringLiteral("/Library");
        const QString to = harness.folder + QStringLiteral("/Organized");
        ASSERT_TRUE(QDir().mkpath(from) && QDir().mkpath(to));
        QList<Track> queue;
        QList<QPair<QString, QString>> moves;
        QStringList moved;
        for (const char* name : {"a.flac", "b.flac"}) {
            QFile file(to + QLatin1Char('/') + QLatin1String(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            queue.append(test::stateTestTrack(from + QLatin1Char('/') + QLatin1String(name)));
            moves.append({queue.last().id, file.fileName()});
            moved.append(file.fileName());
        }
        harness.library().noteTracks({libraryTrackSource(queue[0]), libraryTrackSource(queue[1])}, {});
        state.replaceQueue(queue, 0);
        state.playbackStatePersistence().setSuppressPlaybackPersistence(temporarySession);

        std::optional<bool> saved;
        state.fileMoves().relinkMovedFilesAndSave(moves, [&](bool onDisk) { saved = onDisk; });
        ASSERT_TRUE(test::waitUntil([&] { return saved.has_value(); }));
        EXPECT_EQ(*saved, !temporarySession);
        if (temporarySession)
            continue;
        const VeskPreferences onDisk(harness.preferences->filePath());
        const std::optional<QByteArray> data = onDisk.dataValue(QueuePreferences::kSavedPlaybackStateKey);
        ASSERT_TRUE(data);
        const VeskResult<PersistedPlaybackState> kept = PersistedPlaybackState::decode(*data);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->trackPaths, moved);
    }
}

// A move leaves the journal on disk in the same run once the library, the
// saved queue and the favourites all hold it on disk; while one of them
// does not (its saves held back), the move stays for the next start.
TEST(AppStateMovedFiles, AMoveLeavesTheJournalOnceEverySavedPlaceHoldsIt)
{
    for (const bool queueLags : {false, true}) {
        SCOPED_TRACE(queueLags ? "the saved queue lags" : "every place saves");
        StateHarness harness;
        AppState& state = *harness.state;
        const QList<Track> queue = harness.makeQueue(QStringLiteral("a b"));
        harness.library().noteTracks({libraryTrackSource(queue[0]), libraryTrackSource(queue[1])}, {});
        state.replaceQueue(queue, 0);
        state.setFavoriteTrackIDs({queue[0].id});
        ASSERT_TRUE(state.playbackStatePersistence().savePlaybackStateNow());
        harness.library().flushPersistence();
        state.playbackStatePersistence().setSuppressPlaybackPersistence(queueLags);

        const auto moved = [&](const Track& track) { return harness.folder + QStringLiteral("/moved-") + track.url.fileName(); };
        (void)state.fileMoves().relinking().relinkMovedFiles({{queue[0].id, moved(queue[0])}});
        (void)state.fileMoves().relinking().relinkMovedFiles({{queue[1].id, moved(queue[1])}});
        const auto onDisk = [&] {
            QFile file(harness.fileMovesPath());
            return file.open(QIODevice::ReadOnly) ? FileMoveJournal::decode(file.readAll())
                                                  : VeskResult<FileMoveJournal::Contents>(FileMoveJournal::Contents{});
        };
        ASSERT_TRUE(onDisk().ok());
        if (!queueLags) {
            ASSERT_TRUE(test::waitUntil([&] { return onDisk().ok() && onDisk()->entries.isEmpty(); }));
            EXPECT_EQ(onDisk()->lastSequence, 2);
            continue;
        }
        ASSERT_TRUE(test::waitUntil([&] {
            return harness.library().fileMovesOnDisk() == 2
                && harness.preferences->writtenValue(QueuePreferences::kFavoriteTrackIDsMovesKey) == QVariant(qint64(2));
        }));
        QCoreApplication::processEvents();
        ASSERT_TRUE(onDisk().ok());
        EXPECT_EQ(onDisk()->entries.size(), 2) << "the saved queue on disk holds neither move";
    }
}

// An organizer run whose manifest lists its moves is named in the journal,
// not listed again; a start after a kill that left a saved place without
// the run still follows it, from the manifest.
TEST(AppStateMovedFiles, AnOrganizerRunIsNamedInTheJournalAndFollowedFromItsManifest)
{
    StateHarness harness;
    const QString manifest = harness.folder + QStringLiteral("/Vesk-Organization-Manifest.json");
    const QList<Track> queue = harness.makeQueue(QStringLiteral("a b"));
    FileMoveStep run;
    QStringList moved;
    for (const Track& track : queue) {
        moved.append(harness.folder + QStringLiteral("/Organized-") + track.url.fileName());
        ASSERT_TRUE(QFile::rename(track.id, moved.last()));
        run.pairs.append({track.id, moved.last()});
    }
    harness.organizerRunMoves = [&](const QString& path) -> std::optional<FileMoveStep> {
        if (path == manifest)
            return run;
        return std::nullopt;
    };
    harness.restart();
    AppState* state = harness.state.get();
    harness.library().noteTracks({libraryTrackSource(queue[0]), libraryTrackSource(queue[1])}, {});
    state->replaceQueue(queue, 0);
    ASSERT_TRUE(state->playbackStatePersistence().savePlaybackStateNow());
    // A temporary session stands in for the queue: the saved one keeps the
    // old paths, and the run stays in the journal.
    state->playbackStatePersistence().setSuppressPlaybackPersistence(true);
    std::optional<bool> saved;
    state->fileMoves().relinkMovedFilesAndSave(run.pairs, [&](bool onDisk) { saved = onDisk; }, manifest);
    ASSERT_TRUE(test::waitUntil([&] { return saved.has_value(); }));
    EXPECT_FALSE(*saved);

    QFile file(harness.fileMovesPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_TRUE(written.contains(manifest.toUtf8()));
    EXPECT_FALSE(written.contains(moved[0].toUtf8())) << "the run's pairs are listed again";

    harness.reopen([] {});
    harness.state->scheduleRestoreSavedPlaybackState(false);
    const auto queuedIDs = [&] {
        QStringList ids;
        for (const Track& track : harness.state->tracks())
            ids.append(track.id);
        return ids;
    };
    EXPECT_TRUE(test::waitUntil([&] { return queuedIDs() == moved; })) << queuedIDs().join(u' ').toStdString();
}

// A move a start follows because the run before ended before every place
// saved it: the places that took nothing from it (favourites that name no
// moved file, the position) are saved with it too, so that it leaves the
// journal in this run rather than at some later start.
TEST(AppStateMovedFiles, AMoveAStartFollowsLeavesTheJournalInThatRun)
{
    StateHarness harness;
    AppState& state = *harness.state;
    const QList<Track> queue = harness.makeQueue(QStringLiteral("a b"));
    harness.library().noteTracks({libraryTrackSource(queue[0]), libraryTrackSource(queue[1])}, {});
    state.replaceQueue(queue, 0);
    state.setFavoriteTrackIDs({queue[1].id});
    ASSERT_TRUE(test::waitUntil(
        [&] { return harness.preferences->writtenValue(QueuePreferences::kFavoriteTrackIDsKey).has_value(); }));
    ASSERT_TRUE(state.playbackStatePersistence().savePlaybackStateNow());
    harness.library().flushPersistence();

    const QString moved = harness.folder + QStringLiteral("/moved-") + queue[0].url.fileName();
    ASSERT_TRUE(QFile::rename(queue[0].id, moved));
    (void)state.fileMoves().relinking().relinkMovedFiles({{queue[0].id, moved}});
    // Killed before any place saved the move.
    harness.reopen([] {});
    harness.state->scheduleRestoreSavedPlaybackState(false);
    ASSERT_TRUE(test::waitUntil([&] {
        return !harness.state->tracks().isEmpty() && harness.state->tracks()[0].id == moved;
    }));
    EXPECT_TRUE(test::waitUntil([&] { return harness.fileMovesJournalIsEmpty(); })) << "the move stays in the journal";
    EXPECT_EQ(harness.library().record(moved)->path, moved);
}

} // namespace
} // namespace vesk
