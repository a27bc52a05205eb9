/*
 * Checks how edits of library records reach the queue, the title cache and the track being played.
 * Each test fills a queue, notes its tracks in a library store on a scratch file, edits records
 * taken from that store and hands them to applyEditedLibraryRecords. A host in place of the
 * queue's owner logs the calls it gets as text, so that one comparison covers which calls came, in
 * what order and with what values. The tracks have to be noted before their records can be read
 * and edited.
 */
#include "state/StateTestTracks.h"

#include "state/interchange/QueueLibraryRecords.h"
#include "state/queue/PlaybackQueue.h"
#include "state/queue/QueueTrackLibrarySource.h"

#include "library/JSONMusicLibraryRepository.h"
#include "library/MusicLibraryStore.h"

#include "support/TestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>

using namespace vesk;
using namespace vesk::test;

namespace {

// Records what the record edits ask of the queue's owner, in order.
class RecordingHost final : public QueueLibraryRecords::Host {
public:
    double position = 0;
    bool playing = false;
    QStringList calls;
    QList<TrackMetadata> cachedTitles;

    // A missing record, or one whose volume is not a finite number, counts as full volume, 1.0.
    float trackVolume(const std::optional<LibraryTrackRecord>& record) const override
    {
        return record && std::isfinite(record->customVolume) ? float(record->customVolume) : 1.0f;
    }
    double progress() const override { return position; }
    bool isPlaying() const override { return playing; }
    void queueTitlesChanged() override { calls.append(QStringLiteral("titles")); }
    void enqueueEditedTrackMetadata(const QList<TrackMetadata>& metadata) override
    {
        // Logged once per call, however many titles come with it; the titles themselves add up in
        // cachedTitles.
        calls.append(QStringLiteral("cache"));
        cachedTitles += metadata;
    }
    void loadCurrentTrack(const Track& track, bool autoplay, double startSeconds, float volume) override
    {
        // The values fill %1 to %4 in the order of the arg calls, so a reload of a at 12.5 seconds
        // and half volume reads "load a playing 12.5 0.5".
        calls.append(QStringLiteral("load %1 %2 %3 %4")
                         .arg(track.title)
                         .arg(autoplay ? QStringLiteral("playing") : QStringLiteral("paused"))
                         .arg(startSeconds)
                         .arg(volume));
    }
};

} // namespace

// An edited record renames every queue entry of its file and the title
// cache learns the new title; a changed volume loads the current track
// again where it is, as it was (playing or paused); a record that is not
// queued changes only the library.
TEST(QueueLibraryRecords, EditedRecordsRenameQueuedEntriesAndReloadTheCurrentTrackForItsVolume)
{
    const QString folder = makeScratchFolder(QStringLiteral("records"));
    const QString a = folder + QStringLiteral("/a.flac");
    const QString b = folder + QStringLiteral("/b.flac");
    const QString other = folder + QStringLiteral("/other.flac");

    struct Case {
        const char* name;
        QString id;
        QString title; // empty: unchanged
        double volume;
        double startTime;
        QStringList calls;
    };
    // The host stands at 12.5 seconds. With a start time of 0 the reload goes on from 12.5; with a
    // start time of 20 that position lies before the start, so it begins at 20. A change of volume
    // alone touches neither the cache nor the titles.
    const QList<Case> cases{
        {"title of the current track", a, QStringLiteral("New"), 1.0, 0, {QStringLiteral("cache"), QStringLiteral("titles")}},
        {"title of another track", b, QStringLiteral("Bee"), 1.0, 0, {QStringLiteral("cache"), QStringLiteral("titles")}},
        {"volume of the current track", a, {}, 0.5, 0, {QStringLiteral("load a playing 12.5 0.5")}},
        {"volume with a later start", a, {}, 0.25, 20, {QStringLiteral("load a playing 20 0.25")}},
        {"volume of another track", b, {}, 0.5, 0, {}},
        {"a record not queued", other, QStringLiteral("Other"), 0.5, 0, {}},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a library file of its own, so an edit saved by one case is not read by
        // the next.
        MusicLibraryStore library(std::make_shared<JSONMusicLibraryRepository>(
            folder + QStringLiteral("/library-%1.json").arg(++run), 1 << 20));
        PlaybackQueue queue;
        // The file a is queued twice, at 0 and 2, to show that a rename reaches each entry and not
        // just the current one.
        queue.setTracks({stateTestTrack(a, true, QStringLiteral("a")), stateTestTrack(b, true, QStringLiteral("b")),
            stateTestTrack(a, true, QStringLiteral("a"))});
        queue.setCurrentIndex(0);
        // The record of other is known to the library but has no queue entry, which the last case
        // needs.
        library.noteTracks({libraryTrackSource(queue.tracks()[0]), libraryTrackSource(queue.tracks()[1]),
                               libraryTrackSource(stateTestTrack(other))},
            {});
        RecordingHost host;
        host.position = 12.5;
        host.playing = true;
        QueueLibraryRecords records(host, queue, library);

        // This is a separate object, so the edits below reach the library only through
        // applyEditedLibraryRecords.
        std::optional<LibraryTrackRecord> edited = library.record(c.id);
        ASSERT_TRUE(edited);
        if (!c.title.isEmpty())
            edited->title = c.title;
        edited->customVolume = c.volume;
        edited->startTime = c.startTime;
        records.applyEditedLibraryRecords({*edited});

        EXPECT_EQ(host.calls, c.calls);
        // The library takes the edit in every case, also where the host hears nothing.
        EXPECT_EQ(library.record(c.id)->customVolume, c.volume);
        if (!c.title.isEmpty() && c.id != other) {
            // Entries of the other file must keep their first title, which was the base name of
            // the path: "b" for b.flac.
            for (const Track& track : queue.tracks())
                EXPECT_EQ(track.title, track.id == c.id ? c.title : QFileInfo(track.id).baseName());
            // One title is cached per renamed entry, not per record: two for a, which is queued
            // twice, and one for b.
            ASSERT_EQ(host.cachedTitles.size(), c.id == a ? 2 : 1);
            EXPECT_EQ(host.cachedTitles.first().title, c.title);
        }
    }
}

// A batch of more records than the queue holds: each queued track takes the
// title of the last record with its id, and the current one's volume.
TEST(QueueLibraryRecords, BatchLargerThanTheQueueRenamesQueuedTracks)
{
    const QString folder = makeScratchFolder(QStringLiteral("batch"));
    const QString a = folder + QStringLiteral("/a.flac");
    const QString b = folder + QStringLiteral("/b.flac");
    const QString c = folder + QStringLiteral("/c.flac");
    MusicLibraryStore library(
        std::make_shared<JSONMusicLibraryRepository>(folder + QStringLiteral("/library.json"), 1 << 20));
    PlaybackQueue queue;
    queue.setTracks({stateTestTrack(a, true, QStringLiteral("a"))});
    queue.setCurrentIndex(0);
    library.noteTracks({libraryTrackSource(queue.tracks()[0]), libraryTrackSource(stateTestTrack(b)),
                           libraryTrackSource(stateTestTrack(c))},
        {});
    RecordingHost host;
    QueueLibraryRecords records(host, queue, library);

    // The record of a stands at both ends, so the two disagree about its title and volume and the
    // later one has to win.
    QList<LibraryTrackRecord> batch{*library.record(a), *library.record(b), *library.record(c), *library.record(a)};
    batch[0].title = QStringLiteral("First");
    batch[1].title = QStringLiteral("Bee");
    batch[3].title = QStringLiteral("Last");
    batch[3].customVolume = 0.5;
    records.applyEditedLibraryRecords(batch);

    EXPECT_EQ(queue.tracks()[0].title, QStringLiteral("Last"));
    // Four records lead to one call of each kind. The rename comes before the load, which already
    // carries the title "Last"; "paused" and 0 are the host's untouched defaults.
    EXPECT_EQ(host.calls, (QStringList{QStringLiteral("cache"), QStringLiteral("titles"),
                              QStringLiteral("load Last paused 0 0.5")}));
}
