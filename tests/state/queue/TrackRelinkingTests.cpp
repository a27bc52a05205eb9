#include "state/queue/TrackRelinking.h"

#include "state/queue/PlaybackQueue.h"
#include "state/queue/QueueTrackLibrarySource.h"
#include "state/StateTestTracks.h"

#include "core/VeskOperationSlot.h"
#include "library/JSONMusicLibraryRepository.h"
#include "library/MusicLibraryStore.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// Writes down what relinking asks of its owner, one line each.
class RecordingRelinkHost final : public TrackRelinking::Host {
public:
    QStringList calls;
    QHash<QString, QString> idChanges;
    QStringList titlePaths;
    QList<PreviewQueueSnapshot*> setAside;

    void setErrorMessage(const std::optional<QString>& message) override
    {
        calls.append(QStringLiteral("error ") + message.value_or(QString()));
    }
    void setScanning(bool scanning, const QString& status) override
    {
        calls.append(scanning ? QStringLiteral("scanning ") + status : QStringLiteral("not scanning"));
    }
    void finishScanningOperation() override { calls.append(QStringLiteral("finish scanning")); }
    void followRelinkedTracks(const QHash<QString, QString>& changes, const QList<TrackMetadata>& titleEntries,
        const std::optional<Track>& relinkedCurrent) override
    {
        calls.append(QStringLiteral("follow ") + relinkedCurrent.value_or(Track()).id);
        idChanges.insert(changes);
        for (const TrackMetadata& entry : titleEntries)
            titlePaths.append(entry.path);
    }
    void removeQueueTracks(const QSet<qsizetype>& offsets) override
    {
        calls.append(QStringLiteral("remove %1").arg(offsets.size()));
    }
    QList<PreviewQueueSnapshot*> setAsideQueues() override { return setAside; }
};

// Relinking over a queue and a library of its own, without a state.
struct RelinkingFixture {
    QString folder = makeScratchFolder(QStringLiteral("relinking"));
    RecordingRelinkHost host;
    PlaybackQueue queue;
    MusicLibraryStore library{std::make_shared<JSONMusicLibraryRepository>(
        folder + QStringLiteral("/MusicLibrary.json"), qint64(1) << 20)};
    VeskOperationSlot slot;
    FileMoveJournal journal{folder + QStringLiteral("/FileMoves.json")};
    TrackRelinking relinking{host, queue, library, slot, journal};

    QString at(const QString& name) const { return folder + QLatin1Char('/') + name; }
    void touch(const QString& name) const
    {
        QDir().mkpath(QFileInfo(at(name)).path());
        QFile file(at(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    }
};

} // namespace

// Moved files: queued tracks and records follow, the owner hears of every id
// change with the title-cache entries, and a track whose new place another
// record already names stays where it was and is counted.
TEST(TrackRelinking, MovedFilesRelinkTheQueueAndCountWhatAnotherRecordHolds)
{
    RelinkingFixture f;
    const Track a = stateTestTrack(f.at(QStringLiteral("old/a.flac")));
    const Track taken = stateTestTrack(f.at(QStringLiteral("old/taken.flac")));
    f.library.noteTracks({libraryTrackSource(a), libraryTrackSource(taken),
                             libraryTrackSource(stateTestTrack(f.at(QStringLiteral("new/taken.flac"))))},
        {});
    f.queue.setTracks({a, taken});
    f.queue.rebuildPathSnapshot();

    const qint64 skipped = f.relinking.relinkMovedFiles({{a.id, f.at(QStringLiteral("new/a.flac"))},
        {taken.id, f.at(QStringLiteral("new/taken.flac"))}});
    EXPECT_EQ(skipped, 2) << "the queued track and the library record of taken.flac";
    EXPECT_EQ(f.queue.tracks()[0].id, f.at(QStringLiteral("new/a.flac")));
    EXPECT_EQ(f.queue.tracks()[1].id, taken.id);
    EXPECT_EQ(f.queue.pathSnapshot(), QStringList({f.at(QStringLiteral("new/a.flac")), taken.id}));
    EXPECT_EQ(f.host.calls, QStringList({QStringLiteral("follow ")}));
    EXPECT_EQ(f.host.idChanges, (QHash<QString, QString>{{a.id, f.at(QStringLiteral("new/a.flac"))}}));
    EXPECT_EQ(f.host.titlePaths, QStringList({f.at(QStringLiteral("new/a.flac"))}));

    // Nothing moved that is queued: the owner hears nothing.
    f.host.calls.clear();
    EXPECT_EQ(f.relinking.relinkMovedFiles({{f.at(QStringLiteral("elsewhere.flac")), f.at(QStringLiteral("x.flac"))}}),
        0);
    EXPECT_TRUE(f.host.calls.isEmpty());
}

// The queue a station, an episode or a preview holds aside follows its files
// as the queue does, at the same current item and position: a file in both
// queues moves its record once, and a set-aside track whose new place
// another record holds stays where it was and is counted.
TEST(TrackRelinking, MovedFilesAreFollowedIntoTheQueueSetAside)
{
    // A track that cannot follow its file is one skip, whether the live
    // queue holds it too or not.
    for (const bool takenQueuedToo : {false, true}) {
        SCOPED_TRACE(takenQueuedToo ? "taken.flac in both queues" : "taken.flac set aside only");
        RelinkingFixture f;
        const Track a = stateTestTrack(f.at(QStringLiteral("old/a.flac")));
        const Track b = stateTestTrack(f.at(QStringLiteral("old/b.flac")));
        const Track taken = stateTestTrack(f.at(QStringLiteral("old/taken.flac")));
        f.library.noteTracks({libraryTrackSource(a), libraryTrackSource(b), libraryTrackSource(taken),
                                 libraryTrackSource(stateTestTrack(f.at(QStringLiteral("new/taken.flac"))))},
            {});
        f.queue.setTracks(takenQueuedToo ? QList<Track>{a, taken} : QList<Track>{a});
        f.queue.rebuildPathSnapshot();
        PreviewQueueSnapshot aside{{a, b, taken}, {a.id, b.id, taken.id}, 1, 4.5, 30, false};
        f.host.setAside = {&aside};

        const QString newA = f.at(QStringLiteral("new/a.flac"));
        const QString newB = f.at(QStringLiteral("new/b.flac"));
        const qint64 skipped = f.relinking.relinkMovedFiles(
            {{a.id, newA}, {b.id, newB}, {taken.id, f.at(QStringLiteral("new/taken.flac"))}});
        EXPECT_EQ(skipped, 2) << "the set-aside track and the library record of taken.flac";
        QStringList asideIDs;
        for (const Track& track : std::as_const(aside.tracks))
            asideIDs.append(track.id);
        EXPECT_EQ(asideIDs, QStringList({newA, newB, taken.id}));
        EXPECT_EQ(aside.trackPaths, asideIDs);
        EXPECT_EQ(aside.currentIndex, 1);
        EXPECT_EQ(aside.progress, 4.5);
        EXPECT_EQ(f.queue.tracks()[0].id, newA);
        EXPECT_TRUE(f.library.record(newB));
        EXPECT_FALSE(f.library.record(b.id));
        EXPECT_EQ(f.library.tracks().size(), 4) << "no record is made anew";
        EXPECT_EQ(f.host.idChanges, (QHash<QString, QString>{{a.id, newA}, {b.id, newB}}));
        EXPECT_EQ(f.host.titlePaths, QStringList({newA, newB}));
    }
}

// A folder search: refusals are sentences; a found file relinks the missing
// current track, which the owner loads again, and the scan ends last.
TEST(TrackRelinking, MissingFilesAreFoundByNameAndTheScanEndsLast)
{
    RelinkingFixture f;
    f.relinking.relinkMissingFiles(QUrl::fromLocalFile(f.at(QStringLiteral("nowhere"))));
    const Track missing = stateTestTrack(f.at(QStringLiteral("old/song.flac")), false);
    f.queue.setTracks({missing});
    f.queue.setCurrentIndex(0);
    f.queue.rebuildPathSnapshot();
    f.touch(QStringLiteral("new/song.flac"));

    f.relinking.relinkMissingFiles(QUrl::fromLocalFile(f.at(QStringLiteral("new"))));
    ASSERT_TRUE(waitUntil([&] { return !f.slot.isRunning(); }));
    EXPECT_EQ(f.host.calls,
        QStringList({QStringLiteral("error ") + TrackRelinking::kRelinkInvalidFolderMessage,
            QStringLiteral("scanning Relinking 1 missing track..."),
            QStringLiteral("follow ") + f.at(QStringLiteral("new/song.flac")), QStringLiteral("finish scanning")}));
    EXPECT_TRUE(f.queue.tracks()[0].isAvailable);
}
