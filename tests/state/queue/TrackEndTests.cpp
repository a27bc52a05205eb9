#include "state/queue/TrackEnd.h"

#include "state/queue/QueueNavigation.h"

#include "state/StateTestTracks.h"
#include "library/LibraryTrackRecord.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vesk;
using test::stateTestQueue;

namespace {

// A queue, its navigation and its track end over a host that plays what it
// is told at once and records what reached the engine, in order.
struct Ending : QueueNavigation::Host, TrackEnd::Host {
    PlaybackQueue queue;
    QueueNavigation navigation{*this, queue};
    TrackEnd trackEnd{*this, queue, navigation};
    RepeatMode repeat = RepeatMode::off;
    QHash<QString, LibraryTrackRecord> records;
    bool playing = true;
    double progress = -1;
    QStringList calls;
    // The time the engine reports as soon as a track is loaded; none: no report.
    std::optional<double> reportOnLoad;
    // What the engine's output holds and what followed the end in it.
    bool outputHoldsEnd = false;
    std::optional<QString> followed;
    // The engine was told to change what follows the end only in time.
    bool changesOnlyInTime = false;

    explicit Ending(QList<Track> tracks)
    {
        queue.setTracks(std::move(tracks));
        queue.setCurrentIndex(0);
    }

    bool shuffleMode() const override { return false; }
    void tracksDidChange(bool, bool) override {}
    void refreshUpcomingTrackPreparation() override {}

    std::optional<Track> currentTrack() const override { return queue.currentTrack(); }
    bool isPlaying() const override { return playing; }
    RepeatMode repeatMode() const override { return repeat; }
    std::optional<LibraryTrackRecord> libraryRecord(const QString& id) const override
    {
        const auto found = records.constFind(id);
        return found == records.constEnd() ? std::nullopt : std::optional(*found);
    }
    void setProgressValue(double seconds) override { progress = seconds; }
    void setDurationValue(double) override {}
    void setIsPlayingValue(bool value) override { playing = value; }
    void persistProgressIfNeeded(double) override {}
    void schedulePlaybackStateSave() override { calls.append(QStringLiteral("save")); }
    void countPlay(const QString& id) override { calls.append(QStringLiteral("count ") + id); }
    void pausePlayer() override { calls.append(QStringLiteral("pause")); }
    void seekPlayer(double seconds) override { calls.append(QStringLiteral("seek %1").arg(seconds)); }
    void playTrack(qsizetype index, bool play) override
    {
        queue.setCurrentIndex(index);
        trackEnd.trackStarted();
        calls.append((play ? QStringLiteral("play %1") : QStringLiteral("load %1 paused")).arg(index));
        if (reportOnLoad)
            trackEnd.handlePlayerProgress(*reportOnLoad, 0);
    }
    bool endStreamSession() override { return false; }
    bool outputHoldsTrackEnd() const override { return outputHoldsEnd; }
    std::optional<QString> trackFollowingTheEnd() const override { return followed; }
    void changeWhatFollowsTheEndOnlyInTime() override { changesOnlyInTime = true; }

    void setEndTime(qsizetype index, double start, double end)
    {
        LibraryTrackRecord record;
        record.startTime = start;
        record.endTime = end;
        records.insert(queue.tracks()[index].id, record);
    }
};

} // namespace

// What the end of a track plays, by repeat mode, position and Up Next; with
// nothing to follow the queue stops at the current track's start. Paused,
// the next track is loaded and stays paused.
TEST(TrackEnd, theEndOfATrackPlaysWhatFollows)
{
    struct Case {
        const char* name;
        RepeatMode repeat;
        qsizetype current;
        std::optional<qsizetype> upNext;
        QStringList calls;
        bool playing = true;
    };
    const QStringList stopped{QStringLiteral("seek 0"), QStringLiteral("pause"), QStringLiteral("save")};
    const Case cases[] = {
        {"next entry", RepeatMode::off, 0, std::nullopt, {QStringLiteral("play 1")}},
        {"end of the queue", RepeatMode::off, 2, std::nullopt, stopped},
        {"repeat all wraps", RepeatMode::all, 2, std::nullopt, {QStringLiteral("play 0")}},
        {"repeat one", RepeatMode::one, 1, 0, {QStringLiteral("play 1")}},
        {"Up Next first", RepeatMode::off, 2, 0, {QStringLiteral("play 0")}},
        // An end heard just before a pause and reported after it.
        {"paused", RepeatMode::off, 0, std::nullopt, {QStringLiteral("load 1 paused")}, false},
        {"paused, repeat one", RepeatMode::one, 1, std::nullopt, {QStringLiteral("load 1 paused")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ending e(stateTestQueue({"a", "b", "c"}));
        e.repeat = c.repeat;
        e.playing = c.playing;
        e.queue.setCurrentIndex(c.current);
        if (c.upNext)
            e.navigation.addToUpNext(*c.upNext);
        e.trackEnd.handleTrackEnd();
        EXPECT_EQ(e.calls, c.calls);
        EXPECT_EQ(e.playing, c.playing && c.calls != stopped);
    }
}

// The repeat mode changed while the output already held the current track's
// end: the end plays out as the mode heard there says. That is the new one
// when what it calls for followed the end in time (nothing, for a queue that
// now ends), else the one before, whatever followed in the output instead
// (nothing, or the track the mode before called for); the engine is told
// to change what follows there only in time. A change made before the output
// held the end, or followed by a seek that was made, is simply in force; a
// seek too late to be made leaves the end as it was.
TEST(TrackEnd, aLateRepeatChangeIsHeardOnlyWhenWhatItCallsForFollowed)
{
    struct Case {
        const char* name;
        qsizetype current;
        RepeatMode before;
        RepeatMode now;
        std::optional<qsizetype> followed; // the entry the output played after the end
        QStringList calls;
        bool outputHeldTheEnd = true;
        enum { none, made, tooLate } seekAfter = none;
        // A mode passed through between the two.
        std::optional<RepeatMode> between = std::nullopt;
    };
    const QStringList stopped{QStringLiteral("seek 0"), QStringLiteral("pause"), QStringLiteral("save")};
    const Case cases[] = {
        {"repeat all at the last track, in time", 2, RepeatMode::off, RepeatMode::all, 0, {QStringLiteral("play 0")}},
        {"repeat all at the last track, too late", 2, RepeatMode::off, RepeatMode::all, std::nullopt, stopped},
        {"repeat one, in time", 1, RepeatMode::all, RepeatMode::one, 1, {QStringLiteral("play 1")}},
        {"repeat one after the next track began", 1, RepeatMode::all, RepeatMode::one, 2, {QStringLiteral("play 2")}},
        {"repeat off at the last track, in time", 2, RepeatMode::one, RepeatMode::off, std::nullopt, stopped},
        {"repeat off after the track began again", 2, RepeatMode::one, RepeatMode::off, 2, {QStringLiteral("play 2")}},
        {"repeat all before the output held the end", 2, RepeatMode::off, RepeatMode::all, std::nullopt,
            {QStringLiteral("play 0")}, false},
        {"repeat all, then a seek", 2, RepeatMode::off, RepeatMode::all, std::nullopt, {QStringLiteral("play 0")},
            true, Case::made},
        {"repeat all, then a seek too late", 2, RepeatMode::off, RepeatMode::all, std::nullopt, stopped, true,
            Case::tooLate},
        // Repeat One in time, then Repeat Off too late: heard as Repeat One.
        {"repeat one, then repeat off after the track began again", 1, RepeatMode::all, RepeatMode::off, 1,
            {QStringLiteral("play 1")}, true, Case::none, RepeatMode::one},
        {"repeat one, then repeat off, both too late", 1, RepeatMode::all, RepeatMode::off, 2,
            {QStringLiteral("play 2")}, true, Case::none, RepeatMode::one},
        {"repeat all, then repeat one, both too late at the last track", 2, RepeatMode::off, RepeatMode::one,
            std::nullopt, stopped, true, Case::none, RepeatMode::all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ending e(stateTestQueue({"a", "b", "c"}));
        e.queue.setCurrentIndex(c.current);
        e.repeat = c.before;
        e.outputHoldsEnd = c.outputHeldTheEnd;
        e.trackEnd.repeatModeWillChange(c.before);
        EXPECT_EQ(e.changesOnlyInTime, c.outputHeldTheEnd);
        if (c.between) {
            e.repeat = *c.between;
            e.trackEnd.repeatModeWillChange(*c.between);
        }
        e.repeat = c.now;
        if (c.seekAfter != Case::none) {
            // A seek made moves the play head away from the end held.
            e.outputHoldsEnd = c.seekAfter == Case::tooLate;
            e.trackEnd.positionMoved();
        }
        if (c.followed)
            e.followed = e.queue.tracks()[*c.followed].id;
        e.trackEnd.handleTrackEnd();
        EXPECT_EQ(e.calls, c.calls);
    }
}

// A track ends early at its library end time (one after its start) or its
// segment's end, once: the next track's report on loading, still at the old
// time, does not end it in turn.
TEST(TrackEnd, aTrimmedTrackEndsAtItsEndTimeOnce)
{
    Ending e(stateTestQueue({"a", "b", "c"}));
    e.setEndTime(0, 5, 5);  // not after its start: the file's end counts
    e.trackEnd.handlePlayerProgress(50, 100);
    EXPECT_TRUE(e.calls.isEmpty());

    e.setEndTime(0, 5, 20);
    e.setEndTime(1, 0, 10);
    e.reportOnLoad = 30;
    e.trackEnd.handlePlayerProgress(30, 100);
    EXPECT_EQ(e.calls, (QStringList{QStringLiteral("pause"), QStringLiteral("play 1")}));
    EXPECT_EQ(e.queue.currentIndex(), 1);

    e.calls.clear();
    e.reportOnLoad.reset();
    e.playing = false;  // paused: the end waits
    e.trackEnd.handlePlayerProgress(30, 100);
    EXPECT_TRUE(e.calls.isEmpty());
    EXPECT_EQ(e.progress, 30);
}
