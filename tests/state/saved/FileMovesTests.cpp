#include "state/saved/FileMoves.h"

#include "state/queue/PlaybackQueue.h"
#include "state/queue/QueuePreferences.h"
#include "state/queue/QueueTrackLibrarySource.h"
#include "state/saved/FavoriteTrackIDsPersistence.h"
#include "state/saved/PlaybackStatePersistence.h"
#include "state/saved/SavedStateTestHost.h"
#include "state/StateTestTracks.h"

#include "core/VeskOperationSlot.h"
#include "library/JSONMusicLibraryRepository.h"
#include "library/MusicLibraryStore.h"
#include "platform/VeskPreferences.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace vesk;
using namespace vesk::test;

namespace {

// Holds the favourites and writes down what the moves ask of their owner.
class RecordingMovesHost final : public FileMoves::Host {
public:
    QSet<QString> favorites;
    QStringList calls;

    void setErrorMessage(const std::optional<QString>&) override { }
    void setScanning(bool, const QString&) override { }
    void finishScanningOperation() override { }
    void followRelinkedTracks(const QHash<QString, QString>&, const QList<TrackMetadata>&,
        const std::optional<Track>&) override
    {
        calls.append(QStringLiteral("follow"));
    }
    void removeQueueTracks(const QSet<qsizetype>& offsets) override
    {
        calls.append(QStringLiteral("remove %1").arg(offsets.size()));
    }
    QList<PreviewQueueSnapshot*> setAsideQueues() override { return {}; }
    const QSet<QString>& favoriteTrackIDs() const override { return favorites; }
    void setFavoriteTrackIDs(const QSet<QString>& ids) override
    {
        favorites = ids;
        calls.append(QStringLiteral("favorites"));
    }
    bool isPendingUpNext(const QString&) const override { return false; }
    void queueEntriesMarkedMissing() override { calls.append(QStringLiteral("marked missing")); }
};

// The saved queue as the state saves it: beside the last move it follows.
class MovesSavedStateHost final : public SavedStateTestHost {
public:
    MovesSavedStateHost(PlaybackQueue& queue, const std::unique_ptr<FileMoves>& moves)
        : SavedStateTestHost(queue)
        , m_moves(moves)
    {
    }
    qint64 appliedFileMoves() const override { return m_moves ? m_moves->relinking().appliedFileMoves() : 0; }

private:
    const std::unique_ptr<FileMoves>& m_moves;
};

// The moves over a queue, a library, preferences and saved places of their
// own, without a state; start() makes them as a start does.
struct FileMovesFixture {
    QString folder = makeScratchFolder(QStringLiteral("file-moves"));
    RecordingMovesHost host;
    PlaybackQueue queue;
    MusicLibraryStore library{std::make_shared<JSONMusicLibraryRepository>(
        folder + QStringLiteral("/MusicLibrary.json"), qint64(1) << 20)};
    VeskPreferences preferences{folder + QStringLiteral("/preferences.json")};
    VeskOperationSlot relinkSlot;
    VeskOperationSlot favoritesSlot;
    VeskOperationSlot saveSlot;
    VeskOperationSlot progressSlot;
    std::unique_ptr<FileMoves> moves;
    FavoriteTrackIDsPersistence favorites{host.favorites, preferences, favoritesSlot,
        [this] { return moves ? moves->relinking().appliedFileMoves() : 0; }};
    MovesSavedStateHost savedHost{queue, moves};
    PlaybackStatePersistence playbackState{savedHost, queue, preferences, saveSlot, progressSlot};

    QString at(const QString& name) const { return folder + QLatin1Char('/') + name; }
    QString journalPath() const { return at(QStringLiteral("FileMoves.json")); }
    void start()
    {
        moves = std::make_unique<FileMoves>(host, queue, library, preferences,
            FileMoves::SavedPlaces{favorites, playbackState}, relinkSlot, journalPath());
    }
};

} // namespace

// A kill after a move was written down but before the favourites were
// saved: the next start has them follow it, and the move stays written down
// while the library file does not hold it yet.
TEST(FileMoves, AStartHasTheFavouritesFollowTheMovesWrittenDownAfterThem)
{
    FileMovesFixture f;
    const QString before = f.at(QStringLiteral("old/a.flac"));
    const QString after = f.at(QStringLiteral("new/a.flac"));
    f.preferences.setArray(QueuePreferences::kFavoriteTrackIDsKey, QueuePreferences::favoritesList({before}));
    f.preferences.setInteger(QueuePreferences::kFavoriteTrackIDsMovesKey, 0);
    ASSERT_TRUE(f.preferences.flush());
    {
        FileMoveJournal journal(f.journalPath());
        ASSERT_TRUE(journal.note({FileMoveStep{{{before, after}}}}, {}, false).written);
    }
    f.host.favorites = {before};

    f.start();
    EXPECT_EQ(f.host.favorites, QSet<QString>({after}));
    EXPECT_EQ(f.host.calls, QStringList({QStringLiteral("favorites")}));
    EXPECT_EQ(f.moves->relinking().appliedFileMoves(), 1);
    EXPECT_EQ(f.moves->relinking().movesFollowedAfter(0).size(), 1);
}

// A move followed and saved at once: once `saved` says so the library file,
// the saved queue and the favourites each hold it on disk, and it leaves the
// journal.
TEST(FileMoves, AMoveSavedAtOnceIsHeldEverywhereAndLeavesTheJournal)
{
    FileMovesFixture f;
    const Track a = stateTestTrack(f.at(QStringLiteral("old/a.flac")));
    const QString after = f.at(QStringLiteral("new/a.flac"));
    f.library.noteTracks({libraryTrackSource(a)}, {});
    f.queue.setTracks({a});
    f.queue.rebuildPathSnapshot();
    f.playbackState.noteQueueReplacesSavedState();
    f.start();

    std::optional<bool> saved;
    EXPECT_EQ(f.moves->relinkMovedFilesAndSave({{a.id, after}}, [&](bool onDisk) { saved = onDisk; }), 0);
    ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }));
    EXPECT_TRUE(*saved);
    EXPECT_EQ(f.queue.tracks()[0].id, after);
    EXPECT_EQ(f.library.fileMovesOnDisk(), 1);
    EXPECT_EQ(f.preferences.writtenValue(QueuePreferences::kFavoriteTrackIDsMovesKey), QVariant(qint64(1)));
    EXPECT_EQ(f.preferences.writtenValue(QueuePreferences::kSavedPlaybackStateMovesKey), QVariant(qint64(1)));
    EXPECT_TRUE(waitUntil([&] { return f.moves->relinking().movesFollowedAfter(0).isEmpty(); }));
}
