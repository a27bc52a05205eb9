#include "state/AppStateTestSupport.h"

#include "state/queue/QueueTrackLibrarySource.h"

#include "library/MusicLibraryStore.h"
#include "playback/PlayerEngine.h"
#include "playback/PlayerEngineTestSupport.h"
#include "platform/dbus/VeskMprisService.h"
#include "platform/media/VeskMediaPlayer.h"

#include "support/PrivateDBus.h"
#include "support/RealtimeAlsaOutput.h"
#include "support/SampleComparison.h"

#include <QDBusConnection>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <thread>

using namespace vesk;
using namespace vesk::test;

namespace {

// A CUE segment of a.flac from 120 s to 300 s, followed by track b.
QList<Track> segmentQueue(const StateHarness& h)
{
    QList<Track> tracks = h.makeQueue(QStringLiteral("a b"));
    tracks[0].segmentStart = 120.0;
    tracks[0].segmentEnd = 300.0;
    tracks[0].id += QStringLiteral("#cue=2:120.000000");
    return tracks;
}

} // namespace

TEST(AppStateTrackEnd, ProgressIsRelativeToTheSegment)
{
    struct Case {
        double time;
        double duration;
        double progress;
        double expectedDuration;
    };
    const Case cases[] = {
        {120, 0, 0, 180},
        {150, 600, 30, 180},
        {100, 600, 0, 180},  // before the segment's start
        {std::nan(""), 600, 0, 180},
    };
    StateHarness h;
    AppState& state = *h.state;
    state.replaceQueue(segmentQueue(h), 0);
    for (const Case& c : cases) {
        state.trackEnd().handlePlayerProgress(c.time, c.duration);
        EXPECT_EQ(state.progress(), c.progress) << c.time;
        EXPECT_EQ(state.duration(), c.expectedDuration) << c.time;
    }
    state.replaceQueue({}, std::nullopt);
    state.trackEnd().handlePlayerProgress(42, 90);
    EXPECT_EQ(state.progress(), 42);
    EXPECT_EQ(state.duration(), 90);
}

TEST(AppStateTrackEnd, ASegmentEndsAtItsEndOnlyWhilePlaying)
{
    StateHarness h;
    AppState& state = *h.state;
    state.replaceQueue(segmentQueue(h), 0);
    state.trackEnd().handlePlayerProgress(300, 600);
    EXPECT_EQ(state.currentIndex(), 0);  // paused: nothing ends

    state.trackEnd().handlePlayingChanged(true);
    state.trackEnd().handlePlayerProgress(299.9, 600);
    EXPECT_EQ(state.currentIndex(), 0);
    state.trackEnd().handlePlayerProgress(300, 600);
    EXPECT_EQ(state.currentIndex(), 1);
}

TEST(AppStateTrackEnd, ALibraryEndTimeEndsAWholeFileTrack)
{
    struct Case {
        double startTime;
        double endTime;
        bool ends;
    };
    const Case cases[] = {
        {10, 60, true},
        {10, 10, false},
        {10, 5, false},
        {10, std::numeric_limits<double>::infinity(), false},
        {-1, 0.5, true},  // a start at or below 0 bounds the end by 0
    };
    for (const Case& c : cases) {
        StateHarness h;
        AppState& state = *h.state;
        const QList<Track> tracks = h.makeQueue(QStringLiteral("a b"));
        h.library().noteTracks({libraryTrackSource(tracks[0])}, {});
        LibraryTrackRecord record = *h.library().record(tracks[0].id);
        record.startTime = c.startTime;
        record.endTime = c.endTime;
        h.library().updateRecords({record});
        state.replaceQueue(tracks, 0);
        state.trackEnd().handlePlayingChanged(true);
        state.trackEnd().handlePlayerProgress(60, 600);
        EXPECT_EQ(state.currentIndex(), c.ends ? 1 : 0) << c.startTime << " " << c.endTime;
    }
}

TEST(AppStateTrackEnd, EachStartCountsOnePlay)
{
    StateHarness h;
    AppState& state = *h.state;
    const QList<Track> tracks = h.makeQueue(QStringLiteral("a"));
    h.library().noteTracks({libraryTrackSource(tracks[0])}, {});
    state.replaceQueue(tracks, std::nullopt);
    state.setRepeatMode(RepeatMode::one);

    state.playTrack(0);
    state.trackEnd().handlePlayingChanged(true);
    state.trackEnd().handlePlayingChanged(false);
    state.trackEnd().handlePlayingChanged(true);
    EXPECT_EQ(h.library().record(tracks[0].id)->playCount, 1);

    state.trackEnd().handleTrackEnd();  // repeat one starts it again
    state.trackEnd().handlePlayingChanged(true);
    EXPECT_EQ(h.library().record(tracks[0].id)->playCount, 2);
}

TEST(AppStateTrackEnd, TheEndOfAStreamSessionPutsTheQueueBack)
{
    StateHarness h;
    AppState& state = *h.state;
    const QList<Track> queue = h.makeQueue(QStringLiteral("a b"));
    state.replaceQueue(queue, 0);
    state.sessions().beginTemporarySession(TemporarySession::radio, PreviewQueueSnapshot{queue, {}, 0, 0, 0, true});
    state.trackEnd().handlePlayerTrackEnded();
    EXPECT_EQ(h.services->count(QStringLiteral("end radio")), 1);
    EXPECT_EQ(state.currentIndex(), 0);  // the session's end decides, not the queue

    state.transport().showPlayerMessage(QStringLiteral("Unsupported or unreadable audio file."));
    EXPECT_EQ(state.errorMessage(), QStringLiteral("Unsupported or unreadable audio file."));
}

// The track prepared to follow the current one without a gap is the one the
// end of the current track then starts: under repeat one the current track
// itself (a CUE track its own segment), whatever waits in Up Next, in the
// shuffle cycle or after the last entry.
TEST(AppStateTrackEnd, ThePreparedTrackIsTheOneTheEndStarts)
{
    struct Case {
        const char* name;
        qsizetype current;
        RepeatMode repeat;
        bool shuffle;
        std::optional<qsizetype> upNext;
        bool cue;                           // the entries are segments of one file
        std::optional<qsizetype> expected;  // none: the queue ends
    };
    const Case cases[] = {
        {"next entry", 0, RepeatMode::off, false, std::nullopt, false, 1},
        {"repeat one", 0, RepeatMode::one, false, std::nullopt, false, 0},
        {"end of the queue", 3, RepeatMode::off, false, std::nullopt, false, std::nullopt},
        {"repeat all wraps", 3, RepeatMode::all, false, std::nullopt, false, 0},
        {"repeat one on the last entry", 3, RepeatMode::one, false, std::nullopt, false, 3},
        {"Up Next", 0, RepeatMode::all, false, 2, false, 2},
        {"repeat one before Up Next", 0, RepeatMode::one, false, 2, false, 0},
        {"repeat one while shuffling", 1, RepeatMode::one, true, std::nullopt, false, 1},
        {"next CUE track", 1, RepeatMode::off, false, std::nullopt, true, 2},
        {"repeat one on a CUE track", 1, RepeatMode::one, false, std::nullopt, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StateHarness h;
        AppState& state = *h.state;
        QList<Track> tracks = h.makeQueue(c.cue ? QStringLiteral("album album album album") : QStringLiteral("a b c d"));
        if (c.cue) {
            for (qsizetype i = 0; i < tracks.size(); ++i) {
                tracks[i].segmentStart = 100.0 * double(i);
                tracks[i].segmentEnd = 100.0 * double(i + 1);
                tracks[i].id += QStringLiteral("#cue=%1:%2").arg(i + 1).arg(100.0 * double(i), 0, 'f', 6);
            }
        }
        state.replaceQueue(tracks, c.current);
        state.setRepeatMode(c.repeat);
        state.setShuffleMode(c.shuffle);
        state.resetShuffleQueue();
        if (c.upNext)
            state.addToUpNext(*c.upNext);
        state.refreshUpcomingTrackPreparation();
        EXPECT_EQ(h.player().preparedUpcomingTrackID(),
            c.expected ? std::optional<QString>(tracks[*c.expected].id) : std::nullopt);

        state.trackEnd().handlePlayingChanged(true);
        state.trackEnd().handleTrackEnd();
        EXPECT_EQ(state.currentIndex(), c.expected.value_or(c.current));
        EXPECT_EQ(state.isPlaying(), c.expected.has_value());
    }
}

// A repeat mode chosen while the next track is prepared holds at the coming
// end: the preparation follows each change.
TEST(AppStateTrackEnd, ARepeatModeChangeRedoesThePreparation)
{
    StateHarness h;
    AppState& state = *h.state;
    const QList<Track> tracks = h.makeQueue(QStringLiteral("a b c"));
    state.replaceQueue(tracks, 0);
    state.refreshUpcomingTrackPreparation();
    ASSERT_EQ(h.player().preparedUpcomingTrackID(), tracks[1].id);
    const std::pair<RepeatMode, qsizetype> steps[] = {
        {RepeatMode::all, 1}, {RepeatMode::one, 0}, {RepeatMode::off, 1}};
    for (const auto& [mode, prepared] : steps) {
        state.cycleRepeatMode();
        ASSERT_EQ(state.repeatMode(), mode);
        EXPECT_EQ(h.player().preparedUpcomingTrackID(), tracks[prepared].id) << rawValue(mode).toStdString();
    }
}

// Repeat All switched on at the last track just before its end, through an
// output that takes frames in real time: in time, the first track follows
// the last one's final frame with no gap; once the end has been heard, the
// end plays out as Repeat Off said, and the window says so too: the last
// track stays current, paused at its start, with nothing of the first heard
// (rather than the wrap after a gap), while Repeat All stays on.
TEST(AppStateTrackEnd, RepeatAllAtTheLastTrackWrapsWithoutAGapOrTheQueueEnds)
{
    constexpr int kRate = kEngineTestRate;
    constexpr int kChannels = kEngineTestChannels;
    constexpr int kFrames = kRate * 6 / 5 + 311;
    // The queue's first track: a stretch of the sine far from the last (its
    // tones repeat every second: off whole seconds).
    constexpr int kFirstFrom = 5 * kRate + 123;
    const struct {
        const char* name;
        int leadMs; // before the end is heard; 0: once it was heard
        bool wraps;
    } rows[] = {
        {"150 ms before the end", 150, true},
        {"once the end was heard", 0, false},
    };
    // The test configuration first, which the real-time output then stands in for.
    installOutputDeviceAlsaConfig();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const RealtimeAlsaOutput output(kRate);
        StateHarness h(std::make_shared<AlsaAudioOutputDeviceSource>());
        AppState& state = *h.state;
        const QString first = makeToneFile(h.folder, QStringLiteral("first.flac"), kFrames, kFirstFrom);
        const QString last = makeToneFile(h.folder, QStringLiteral("last.flac"), kFrames);
        ASSERT_FALSE(first.isEmpty() || last.isEmpty());
        state.replaceQueue({trackFor(first), trackFor(last)}, std::nullopt);
        state.setVolume(1.0f);
        state.playTrack(1);
        const VeskMediaPlayer& player = h.player().player();
        const int64_t changeAt = kFrames - int64_t(row.leadMs) * kRate / 1000;
        if (row.wraps) {
            ASSERT_TRUE(waitUntil([&] { return player.outputFramesPlayed() >= changeAt; }, kEngineTimeout));
        } else {
            // To the end without letting the player report it.
            ASSERT_TRUE(waitUntil([&] { return player.outputFramesPlayed() >= kFrames - kRate / 10; }, kEngineTimeout));
            const auto deadline = std::chrono::steady_clock::now() + kEngineTimeout;
            while (player.outputFramesPlayed() < changeAt && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            ASSERT_EQ(state.currentIndex(), 1);
        }
        state.cycleRepeatMode();
        ASSERT_EQ(state.repeatMode(), RepeatMode::all);
        if (row.wraps) {
            ASSERT_TRUE(waitUntil([&] { return output.heard().size() / kChannels >= size_t(kFrames + kRate / 2); },
                kEngineTimeout));
            EXPECT_EQ(state.currentIndex(), 0);
            EXPECT_TRUE(state.isPlaying());
        } else {
            // Well past the end, were the queue to go on.
            ASSERT_TRUE(waitUntil([&] { return !state.isPlaying(); }, std::chrono::seconds(10)));
            EXPECT_EQ(state.currentIndex(), 1);
            EXPECT_EQ(state.progress(), 0);
            // The first track is prepared to follow next time.
            EXPECT_TRUE(waitUntil([&] { return h.player().hasPreparedUpcomingItem(); }, kEngineTimeout));
        }
        EXPECT_EQ(state.repeatMode(), RepeatMode::all);
        h.stop(); // the capture is complete once the output is closed

        const std::vector<float> heard = output.heard();
        const std::vector<float> lastSource = makeSine(kFrames, kRate);
        ASSERT_GE(heard.size(), lastSource.size());
        EXPECT_LE(maxDifference(heard.data(), lastSource.data(), lastSource.size()), 1e-6f)
            << "the last track was not heard whole";
        const std::vector<float> after(heard.begin() + qsizetype(lastSource.size()), heard.end());
        if (row.wraps) {
            const std::vector<float> firstSource = makeSine(kRate / 2, kRate, kChannels, kFirstFrom);
            ASSERT_GE(after.size(), firstSource.size());
            EXPECT_LE(maxDifference(after.data(), firstSource.data(), firstSource.size()), 1e-6f)
                << "the first track did not follow the last frame at once";
        } else {
            EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](float sample) { return sample == 0.0f; }))
                << "music was heard after the end";
        }
    }
}

// The repeat button pressed (Ctrl+Shift+R) in a track's last milliseconds,
// once or twice 3 ms apart (across the join, the second time, at 2 ms),
// through an output that takes frames in real time: the track's last frame
// is followed at once by the first frame of the track that the mode heard at
// that join calls for (the new mode's where it could still be given there,
// else the one before's), which plays on, and the window names it; the mode
// chosen last is in force from the next join on. Never a piece of one track
// and then another, never silence after the join, except where the queue
// ends there (Repeat Off) with nothing heard after its last frame.
TEST(AppStateTrackEnd, ARepeatChangeInATracksLastMillisecondsIsHeardAtThisJoinOrTheNext)
{
    constexpr int kRate = kEngineTestRate;
    constexpr int kChannels = kEngineTestChannels;
    constexpr int kFrames = kRate * 6 / 10 + 311;
    // What is checked of the track after the join: this much of its start.
    constexpr int kAfterFrames = kRate * 3 / 10;
    // Each track is a stretch of the reference sine far from the others (its
    // tones repeat every second: off whole seconds).
    constexpr int kFrom[] = {0, 5 * kRate + 123, 9 * kRate + 457};
    constexpr int kApartMs = 3;
    const struct {
        const char* name;
        RepeatMode from;
        qsizetype current; // of three tracks
    } rows[] = {
        // Repeat One, then (twice) Repeat Off.
        {"from Repeat All in the middle", RepeatMode::all, 0},
        // Repeat All at the last track, then (twice) Repeat One.
        {"from Repeat Off at the last track", RepeatMode::off, 2},
    };
    installOutputDeviceAlsaConfig();
    const QString files = makeScratchFolder(QStringLiteral("late-repeat"));
    QList<Track> tracks;
    std::vector<std::vector<float>> sources;
    for (int i = 0; i < 3; ++i) {
        const QString path = makeToneFile(files, QStringLiteral("%1.flac").arg(i), kFrames, kFrom[i]);
        ASSERT_FALSE(path.isEmpty());
        tracks.append(trackFor(path));
        sources.push_back(makeSine(kFrames, kRate, kChannels, kFrom[i]));
    }
    int runs = 0;
    int heardAsLast = 0;
    for (const auto& row : rows) {
        for (const int presses : {1, 2}) {
            for (const int leadMs : {60, 12, 8, 5, 2}) {
                SCOPED_TRACE(::testing::Message() << row.name << ", " << presses << " press(es), the first " << leadMs
                                                  << " ms before the join");
                ++runs;
                const RealtimeAlsaOutput output(kRate);
                StateHarness h(std::make_shared<AlsaAudioOutputDeviceSource>());
                AppState& state = *h.state;
                state.replaceQueue(tracks, std::nullopt);
                state.setRepeatMode(row.from);
                state.setVolume(1.0f);
                state.playTrack(row.current);
                const VeskMediaPlayer& player = h.player().player();
                // Up to the press without letting the player report anything
                // meanwhile: the presses come as a key's would, between its looks
                // at the output.
                const auto playedTo = [&](int64_t frame) {
                    const auto deadline = std::chrono::steady_clock::now() + kEngineTimeout;
                    while (player.outputFramesPlayed() < frame && std::chrono::steady_clock::now() < deadline)
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                    return player.outputFramesPlayed() >= frame;
                };
                const int64_t pressAt = kFrames - int64_t(leadMs) * kRate / 1000;
                ASSERT_TRUE(waitUntil([&] { return player.outputFramesPlayed() >= pressAt - kRate / 20; },
                    kEngineTimeout));
                // What the mode before calls for follows the end already
                // (nothing, for Repeat Off at the last track).
                ASSERT_TRUE(player.nextItem() != nullptr || row.from == RepeatMode::off)
                    << "the next track was not ready well before the end";
                std::vector<RepeatMode> modes{row.from};
                ASSERT_TRUE(playedTo(pressAt));
                // The output plays silence after an end with nothing to
                // follow, which its count of frames played does not run on
                // through: the second press is timed by the clock.
                const auto firstPress = std::chrono::steady_clock::now();
                for (int press = 0; press < presses; ++press) {
                    while (std::chrono::steady_clock::now() < firstPress + press * std::chrono::milliseconds(kApartMs))
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                    state.cycleRepeatMode();
                    modes.push_back(state.repeatMode());
                }
                ASSERT_EQ(state.currentIndex(), row.current) << "the end was reported before the press";
                // The track that each mode would have follow the current one.
                const auto followedUnder = [&](RepeatMode mode) -> std::optional<qsizetype> {
                    if (mode == RepeatMode::one)
                        return row.current;
                    if (row.current + 1 < tracks.size())
                        return row.current + 1;
                    return mode == RepeatMode::all ? std::optional<qsizetype>(0) : std::nullopt;
                };
                // Well past the end, were the queue to end there.
                ASSERT_TRUE(waitUntil([&] {
                    return output.heard().size() / kChannels >= size_t(kFrames + kAfterFrames) || !state.isPlaying();
                }, kEngineTimeout));
                const std::optional<qsizetype> current = state.currentIndex();
                const bool playing = state.isPlaying();
                const double progress = state.progress();
                const std::optional<QString> prepared = h.player().preparedUpcomingTrackID();
                h.stop(); // the capture is complete once the output is closed

                const std::vector<float> heard = output.heard();
                ASSERT_GE(heard.size(), sources[size_t(row.current)].size());
                EXPECT_LE(maxDifference(heard.data(), sources[size_t(row.current)].data(), size_t(kFrames) * kChannels),
                    1e-6f)
                    << "the track was not heard whole";
                const std::vector<float> after(heard.begin() + qsizetype(kFrames) * kChannels, heard.end());
                // Which mode's track followed the last frame.
                std::optional<RepeatMode> heardAs;
                for (const RepeatMode mode : modes) {
                    const std::optional<qsizetype> next = followedUnder(mode);
                    if (next && after.size() >= size_t(kAfterFrames) * kChannels
                        && maxDifference(after.data(), sources[size_t(*next)].data(), size_t(kAfterFrames) * kChannels)
                            <= 1e-6f) {
                        heardAs = mode;
                    }
                }
                if (!heardAs) {
                    // Only a queue that a mode pressed ends there may end.
                    ASSERT_TRUE(std::any_of(modes.begin(), modes.end(),
                        [&](RepeatMode mode) { return !followedUnder(mode).has_value(); }))
                        << "the last frame was not followed by the first of a track a mode called for";
                    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](float sample) { return sample == 0.0f; }))
                        << "something was heard after the end, which was not the start of a track a mode called for";
                    EXPECT_EQ(current, row.current);
                    EXPECT_FALSE(playing);
                    EXPECT_EQ(progress, 0);
                    heardAsLast += modes.back() == RepeatMode::off ? 1 : 0;
                    continue;
                }
                heardAsLast += *heardAs == modes.back() ? 1 : 0;
                ASSERT_TRUE(current.has_value());
                EXPECT_TRUE(playing);
                EXPECT_EQ(current, followedUnder(*heardAs)) << "the window does not name the track heard";
                // What was heard is checked frame by frame above: silence the
                // output played while its writer was kept from its turn (a
                // loaded machine) tells nothing of the join, any other fails.
                for (const RealtimeAlsaOutput::Gap& gap : output.gaps()) {
                    if (gap.beforeFrame <= 0 || gap.beforeFrame > kFrames + kAfterFrames)
                        continue;
                    if (output.writerWasAway(gap))
                        std::cout << "[ NOTE     ] " << gap.frames << " frames of silence before frame "
                                  << gap.beforeFrame << " while the output's writer was kept from its turn\n";
                    else
                        ADD_FAILURE() << gap.frames << " frames of silence heard before frame " << gap.beforeFrame;
                }
                // From the next join on, the mode chosen last.
                const RepeatMode last = modes.back();
                const std::optional<qsizetype> upcoming = last == RepeatMode::one ? current
                    : *current + 1 < tracks.size()                             ? std::optional<qsizetype>(*current + 1)
                    : last == RepeatMode::all                                  ? std::optional<qsizetype>(0)
                                                                               : std::nullopt;
                EXPECT_EQ(prepared, upcoming ? std::optional<QString>(tracks[*upcoming].id) : std::nullopt)
                    << "the mode chosen last is not the one prepared for the next join";
            }
        }
    }
    std::cout << "[ NOTE     ] the mode chosen last was heard at the join in " << heardAsLast << " of " << runs
              << " runs\n";
}

// A repeat change in a track's last moments that the output takes (the end
// plays out and the queue stops, or the new mode takes over) or leaves (the
// mode before plays out), and a pause pressed right after one: whatever
// the output had begun after the end and gave up is gone for good. Once the
// music stands, the window's position is what was heard; Play goes on from
// there, a seek is heard from the frame asked for, the position follows what
// is heard, and the queue ends on its last frame with nothing after it. The
// presses come from 150 ms before the join to the join, a step no wider than
// the output's period (25 ms) apart, closer near the join, on a track that
// followed its own end (Repeat One), as on an album played through.
TEST(AppStateTrackEnd, AfterALateRepeatChangeNothingOfTheLapItGaveUpIsHeard)
{
    constexpr int kRate = kEngineTestRate;
    constexpr int kChannels = kEngineTestChannels;
    constexpr int kFrames = kRate + 311;
    constexpr size_t kCheckFrames = kRate * 15 / 100;
    // What a look at the position may lag or lead what is heard: the output
    // publishes both every few milliseconds.
    constexpr int64_t kToleranceFrames = kRate / 100;
    constexpr int kFrom[] = {0, 5 * kRate + 123};
    const struct {
        const char* name;
        RepeatMode from;
        qsizetype current; // of two tracks
        bool pauses;       // a pause follows the press
    } rows[] = {
        {"Repeat One, then Off, at the last track", RepeatMode::one, 1, false},
        {"Repeat Off, then All, at the last track", RepeatMode::off, 1, false},
        {"Repeat All, then One and a pause, at the first track", RepeatMode::all, 0, true},
    };
    // A period apart at most, closer where the output's margins lie.
    constexpr int kLeadsMs[] = {150, 125, 100, 75, 50, 25, 12, 4, 0};
    constexpr int kPauseDelaysMs[] = {0, 5, 10};
    installOutputDeviceAlsaConfig();
    const QString files = makeScratchFolder(QStringLiteral("late-repeat-lap"));
    QList<Track> tracks;
    std::vector<std::vector<float>> sources;
    for (int i = 0; i < 2; ++i) {
        const QString path = makeToneFile(files, QStringLiteral("%1.flac").arg(i), kFrames, kFrom[i]);
        ASSERT_FALSE(path.isEmpty());
        tracks.append(trackFor(path));
        sources.push_back(makeSine(kFrames, kRate, kChannels, kFrom[i]));
    }
    // Whether `heard` from frame `at` holds `frames` of track `index` from its frame `from`.
    const auto heardAs = [&](const std::vector<float>& heard, size_t at, qsizetype index, size_t from, size_t frames) {
        const std::vector<float>& source = sources[size_t(index)];
        return (at + frames) * kChannels <= heard.size() && (from + frames) * kChannels <= source.size()
            && maxDifference(heard.data() + at * kChannels, source.data() + from * kChannels, frames * kChannels)
            <= 1e-6f;
    };
    // Silence the output adds after an end, to complete its period.
    const auto silentBetween = [](const std::vector<float>& heard, size_t from, size_t to) {
        return to * kChannels <= heard.size()
            && std::all_of(heard.begin() + qsizetype(from * kChannels), heard.begin() + qsizetype(to * kChannels),
                [](float sample) { return sample == 0.0f; });
    };
    // How many frames from `at` go on with track `index` from its frame
    // `from`, and into the next track from its start at the join; silence
    // at the join is counted in `gapAtJoin`.
    const auto goesOnFor = [&](const std::vector<float>& heard, size_t at, qsizetype index, size_t from,
                               size_t& gapAtJoin) {
        size_t frames = 0;
        gapAtJoin = 0;
        while (index < tracks.size()) {
            if (from == 0 && frames > 0) {
                while (!heardAs(heard, at + frames, index, 0, 64) && silentBetween(heard, at + frames, at + frames + 1)) {
                    ++frames;
                    ++gapAtJoin;
                }
            }
            if (!heardAs(heard, at + frames, index, from, 1))
                break;
            ++frames;
            if (++from == size_t(kFrames)) {
                ++index;
                from = 0;
            }
        }
        return frames;
    };
    // The position against what is heard as it is read: the last frames
    // heard are found in the current track.
    const auto positionFollowsHeard = [&](const StateHarness& h, const RealtimeAlsaOutput& output, const char* when) {
        const std::vector<float> heard = output.heard();
        const double position = h.player().player().currentTime();
        const size_t heardLater = output.heard().size() / kChannels;
        size_t now = heard.size() / kChannels;
        // A track that reached the queue's end meanwhile (a loaded machine
        // is slow to look) is followed by the silence the output adds to
        // complete its period: what was heard of it ends before that.
        while (now > 0 && !h.state->isPlaying() && silentBetween(heard, now - 1, now))
            --now;
        ASSERT_TRUE(h.state->currentIndex().has_value());
        int64_t heardFrame = -1;
        for (size_t from = 0; heardFrame < 0 && from + 64 <= size_t(kFrames) && now >= 64; ++from) {
            if (heardAs(heard, now - 64, *h.state->currentIndex(), from, 64))
                heardFrame = int64_t(from) + 64;
        }
        ASSERT_GE(heardFrame, 0) << when << ": what is heard is not of the current track";
        const int64_t said = std::llround(position * kRate);
        EXPECT_GE(said, heardFrame - kToleranceFrames) << when << ": the position lags what is heard";
        EXPECT_LE(said, heardFrame + int64_t(heardLater - now) + kToleranceFrames)
            << when << ": the position is ahead of what is heard";
    };
    int run = 0;
    for (const auto& row : rows) {
        for (const int leadMs : kLeadsMs) {
            const int pauseDelayMs = row.pauses ? kPauseDelaysMs[size_t(run++) % std::size(kPauseDelaysMs)] : -1;
            SCOPED_TRACE(::testing::Message() << row.name << ", pressed " << leadMs << " ms before the join"
                                              << (row.pauses ? ", paused ms later: " + std::to_string(pauseDelayMs) : ""));
            const RealtimeAlsaOutput output(kRate);
            StateHarness h(std::make_shared<AlsaAudioOutputDeviceSource>());
            AppState& state = *h.state;
            state.replaceQueue(tracks, std::nullopt);
            // The track plays once under Repeat One first, so that the one
            // pressed at is a lap that followed its own end, as on an album
            // played through; the mode the row starts from is set early in it.
            state.setRepeatMode(RepeatMode::one);
            state.setVolume(1.0f);
            state.playTrack(row.current);
            const VeskMediaPlayer& player = h.player().player();
            ASSERT_TRUE(waitUntil([&] { return player.outputFramesPlayed() >= kFrames + kRate / 10; }, kEngineTimeout));
            // Through the repeat button, as every change of the mode comes.
            const auto cycleTo = [&](RepeatMode mode) {
                while (state.repeatMode() != mode)
                    state.cycleRepeatMode();
            };
            cycleTo(row.from);
            const int64_t pressAt = 2 * kFrames - int64_t(leadMs) * kRate / 1000;
            ASSERT_TRUE(waitUntil([&] { return player.outputFramesPlayed() >= pressAt - kRate / 20; }, kEngineTimeout));
            // Up to the press without letting the player report anything
            // meanwhile, as a key pressed between its looks at the output.
            const auto deadline = std::chrono::steady_clock::now() + kEngineTimeout;
            while (player.outputFramesPlayed() < pressAt && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            const auto pressed = std::chrono::steady_clock::now();
            state.cycleRepeatMode();
            if (row.pauses) {
                while (std::chrono::steady_clock::now() < pressed + std::chrono::milliseconds(pauseDelayMs))
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                state.togglePlayPause();
            }
            // The end plays out, or what follows it has begun (then paused,
            // to stand).
            ASSERT_TRUE(waitUntil([&] {
                return !state.isPlaying() || output.heard().size() / kChannels >= 2 * size_t(kFrames) + kCheckFrames;
            }, kEngineTimeout));
            if (state.isPlaying())
                state.togglePlayPause();
            // Frames of heard() from the lap pressed at on.
            const size_t heardStood = output.heardSizeOnceStill() / kChannels;
            ASSERT_GE(heardStood, size_t(kFrames));
            const size_t stood = heardStood - size_t(kFrames);
            ASSERT_FALSE(state.isPlaying());
            ASSERT_TRUE(state.currentIndex().has_value());
            const qsizetype index = *state.currentIndex();
            const int64_t from = std::llround(state.progress() * kRate);

            {
                // What was heard: the track, then the start of the track the
                // window names; the position is where it stopped, or the
                // start of the queue that ended.
                std::vector<float> heard = output.heard();
                EXPECT_TRUE(heardAs(heard, 0, row.current, 0, size_t(kFrames))) << "the first lap was not heard whole";
                heard.erase(heard.begin(), heard.begin() + qsizetype(kFrames) * kChannels);
                const size_t first = std::min(stood, size_t(kFrames));
                EXPECT_TRUE(heardAs(heard, 0, row.current, 0, first)) << "the track was not heard as it is";
                const bool ended = stood >= size_t(kFrames) && silentBetween(heard, size_t(kFrames), stood);
                const int64_t stoppedAt = ended ? 0 : stood > size_t(kFrames) ? int64_t(stood) - kFrames : int64_t(stood);
                if (ended)
                    EXPECT_EQ(index, row.current) << "the queue ended but the window names another track";
                else if (stood > size_t(kFrames))
                    EXPECT_TRUE(heardAs(heard, size_t(kFrames), index, 0, stood - size_t(kFrames)))
                        << "what followed the join is not the start of the track the window names";
                EXPECT_NEAR(double(from), double(stoppedAt), double(kToleranceFrames))
                    << "the position is not where the music stopped";
            }
            // The rest with Repeat Off: the first track leads on to the
            // second, whose end ends the queue.
            cycleTo(RepeatMode::off);
            state.togglePlayPause();
            // Looked at away from a join: a while after Play, and into the
            // next track when Play came near its end.
            const bool joinsSoon = size_t(kFrames - from) < kCheckFrames + size_t(kRate) * 3 / 10;
            ASSERT_TRUE(!joinsSoon || index + 1 < tracks.size()) << "no room left for a seek";
            ASSERT_TRUE(waitUntil([&] {
                return output.heard().size() / kChannels >= heardStood + kCheckFrames
                    && (!joinsSoon || (state.currentIndex() == index + 1 && player.currentTime() >= 0.1));
            }, kEngineTimeout));
            positionFollowsHeard(h, output, "after Play");
            // A seek within the track that plays then, well away from where
            // it plays: back from its second half, on from its first.
            const size_t seekedAt = output.heard().size() / kChannels;
            ASSERT_TRUE(state.currentIndex().has_value());
            const qsizetype seekIndex = *state.currentIndex();
            const size_t seekTo = player.currentTime() >= 0.4 ? size_t(kRate) * 15 / 100 : size_t(kRate) * 7 / 10;
            state.seek(double(seekTo) / kRate);
            // The output plays out what it holds of the position before.
            ASSERT_TRUE(waitUntil([&] {
                return output.heard().size() / kChannels >= seekedAt + size_t(kRate) / 4 || !state.isPlaying();
            }, kEngineTimeout));
            positionFollowsHeard(h, output, "after the seek");
            ASSERT_TRUE(waitUntil([&] { return !state.isPlaying(); }, kEngineTimeout));
            const size_t heardSize = output.heardSizeOnceStill() / kChannels - size_t(kFrames);
            h.stop();

            std::vector<float> heard = output.heard();
            heard.erase(heard.begin(), heard.begin() + qsizetype(kFrames) * kChannels);
            // Play went on where the music stopped, the seek's frame after
            // what it played, the seek on to the end of the queue.
            size_t gapAfterPlay = 0;
            const size_t played = goesOnFor(heard, stood, index, size_t(from), gapAfterPlay);
            // A join a few milliseconds after Play may come before what
            // follows it can be rendered again, as at any resume there: the
            // end is heard with silence after it, and the next track follows
            // from its start.
            if (gapAfterPlay > 0 && size_t(kFrames) - size_t(from) < size_t(kRate) / 20)
                std::cout << "[ NOTE     ] Play " << (kFrames - from) << " frames before a join: " << gapAfterPlay
                          << " frames of silence there\n";
            else
                EXPECT_EQ(gapAfterPlay, 0u) << "silence at the join after Play";
            EXPECT_GE(played, kCheckFrames) << "Play was not heard from where the position said";
            const size_t landed = stood + played;
            ASSERT_LE(landed, heardSize);
            const size_t toTheEnd = size_t(kFrames) - seekTo + (seekIndex == 0 ? size_t(kFrames) : 0);
            size_t gapAfterSeek = 0;
            EXPECT_EQ(goesOnFor(heard, landed, seekIndex, seekTo, gapAfterSeek), toTheEnd)
                << "the seek was not heard from its frame to the end of the queue";
            EXPECT_EQ(gapAfterSeek, 0u) << "silence at the join after the seek";
            EXPECT_TRUE(silentBetween(heard, landed + toTheEnd, heardSize))
                << "something was heard after the last frame of the queue";
        }
    }
}

// Repeat One switched off in the last track's last moments, through an
// output that converts the rate and so cannot give up frames it was given:
// the repeat of the track the output has begun after its end is heard
// whole (the change holds from the next join) or, where the output gave it
// up, not at all; never a piece of it and then the end of the queue.
TEST(AppStateTrackEnd, ALateRepeatChangeIsHeardWholeOrNotAtAllThroughAnyOutput)
{
    constexpr int kRate = kEngineTestRate;
    constexpr int kDeviceRate = 48000;
    constexpr int kChannels = kEngineTestChannels;
    constexpr int kFrames = kRate * 6 / 10 + 311;
    // The track's length at the device's rate, and what the converter's
    // filter spreads a track's end over.
    constexpr int64_t kDeviceFrames = int64_t(kFrames) * kDeviceRate / kRate;
    constexpr int64_t kFilterFrames = kDeviceRate / 400;
    installOutputDeviceAlsaConfig();
    const QString files = makeScratchFolder(QStringLiteral("late-repeat-converted"));
    QList<Track> tracks;
    for (int i = 0; i < 2; ++i) {
        const QString path = makeToneFile(files, QStringLiteral("%1.flac").arg(i), kFrames, i * 5 * kRate);
        ASSERT_FALSE(path.isEmpty());
        tracks.append(trackFor(path));
    }
    for (const int leadMs : {150, 100, 50, 25}) {
        SCOPED_TRACE(::testing::Message() << "Repeat One switched off " << leadMs << " ms before the end");
        const RealtimeAlsaOutput output(kDeviceRate);
        StateHarness h(std::make_shared<AlsaAudioOutputDeviceSource>());
        AppState& state = *h.state;
        state.replaceQueue(tracks, std::nullopt);
        state.setRepeatMode(RepeatMode::one);
        state.setVolume(1.0f);
        state.playTrack(1);
        const VeskMediaPlayer& player = h.player().player();
        const int64_t pressAt = kFrames - int64_t(leadMs) * kRate / 1000;
        ASSERT_TRUE(waitUntil([&] { return player.outputFramesPlayed() >= pressAt - kRate / 20; }, kEngineTimeout));
        ASSERT_NE(player.nextItem(), nullptr) << "the repeat was not ready well before the end";
        const auto deadline = std::chrono::steady_clock::now() + kEngineTimeout;
        while (player.outputFramesPlayed() < pressAt && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        state.cycleRepeatMode();
        ASSERT_EQ(state.repeatMode(), RepeatMode::off);
        ASSERT_TRUE(waitUntil([&] { return !state.isPlaying(); }, kEngineTimeout));
        EXPECT_EQ(state.currentIndex(), std::optional<qsizetype>(1));
        const size_t heardSize = output.heardSizeOnceStill() / kChannels;
        h.stop();
        const std::vector<float> heard = output.heard();
        ASSERT_GE(heardSize, size_t(kDeviceFrames));
        int64_t last = int64_t(heardSize) - 1;
        while (last >= 0 && heard[size_t(last) * kChannels] == 0.0f && heard[size_t(last) * kChannels + 1] == 0.0f)
            --last;
        // From the track's first sound on, as the converter delays it.
        int64_t first = 0;
        while (first < last && heard[size_t(first) * kChannels] == 0.0f && heard[size_t(first) * kChannels + 1] == 0.0f)
            ++first;
        const int64_t after = last + 1 - first - kDeviceFrames;
        const bool notAtAll = after <= kFilterFrames;
        const bool whole = after >= kDeviceFrames - kFilterFrames && after <= kDeviceFrames + kFilterFrames;
        EXPECT_TRUE(notAtAll || whole) << "the end was followed by " << after << " frames of sound (the repeat is "
                                       << kDeviceFrames << " frames long)";
    }
}

// The next track's file deleted in the current track's last moments (Repeat
// Off), as a file manager or a sync tool would, through an output that takes
// frames in real time: one that can give up frames it holds, and one that
// converts the rate and so cannot. The output may have joined the next
// track's item, which is open and reads on, to the last frame: then that
// track is heard from its first frame on and is the current one, playing, in
// the window and on the desktop alike. Otherwise the deletion was noticed in
// time: nothing of the track is heard, and the queue stands at it, stopped,
// with the message that its file is gone. Never a piece of it and then a
// stop.
TEST(AppStateTrackEnd, ANextFileDeletedJustBeforeTheJoinIsHeardFromItsStartOrNotAtAll)
{
    constexpr int kRate = kEngineTestRate;
    constexpr int kChannels = kEngineTestChannels;
    // Longer than the engine's periodic report, so that its looks at the
    // prepared file come as they do in any track.
    constexpr int kFrames = kRate * 3 / 2 + 311;
    // What is checked of the next track once it plays on.
    constexpr int kAfterFrames = kRate * 3 / 10;
    constexpr int kTracks = 5;
    const struct {
        const char* name;
        int deviceRate;
    } outputs[] = {{"an output that gives frames up", kRate}, {"an output that converts the rate", 48000}};
    // Deleted this long before the join is heard.
    constexpr int kLeadsMs[] = {400, 200, 150, 100, 60, 30, 10, 0};
    installOutputDeviceAlsaConfig();
    PrivateDBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.errorText().toStdString();
    const QString serviceName = QStringLiteral("deleted-next-service");
    // Each track a stretch of the reference sine far from the others (its
    // tones repeat every second: off whole seconds).
    const auto firstFrameOf = [](int index) { return index * (5 * kRate + 123); };
    const std::vector<float> firstSource = makeSine(kFrames, kRate, kChannels, firstFrameOf(0));
    const std::vector<float> nextStart = makeSine(kAfterFrames, kRate, kChannels, firstFrameOf(1));
    const auto silentFrame = [](const std::vector<float>& heard, size_t frame) {
        return heard[frame * kChannels] == 0.0f && heard[frame * kChannels + 1] == 0.0f;
    };
    const QString files = makeScratchFolder(QStringLiteral("deleted-next"));
    QList<Track> tracks;
    for (int i = 0; i < kTracks; ++i) {
        const QString path = makeToneFile(files, QStringLiteral("%1.flac").arg(i), kFrames, firstFrameOf(i));
        ASSERT_FALSE(path.isEmpty());
        tracks.append(trackFor(path));
    }
    // The file deleted, put back before each run.
    const QString nextPath = tracks[1].url.toLocalFile();
    const QString spare = files + QStringLiteral("/spare");
    ASSERT_TRUE(QFile::copy(nextPath, spare));
    int playedOn = 0;
    for (const auto& out : outputs) {
        const bool converts = out.deviceRate != kRate;
        // Lengths at the device's rate, and what the converter's filter
        // spreads an end over.
        const auto deviceFrames = [&](int64_t frames) { return frames * out.deviceRate / kRate; };
        const int64_t filterFrames = out.deviceRate / 400;
        for (const int leadMs : kLeadsMs) {
            SCOPED_TRACE(::testing::Message() << out.name << ", deleted " << leadMs << " ms before the join");
            ASSERT_TRUE(QFile::exists(nextPath) || QFile::copy(spare, nextPath));
            const RealtimeAlsaOutput output(out.deviceRate);
            bool playsOn = false;
            {
                StateHarness h(std::make_shared<AlsaAudioOutputDeviceSource>());
                AppState& state = *h.state;
                ASSERT_TRUE(
                    h.player().configureRemoteCommands(QDBusConnection::connectToBus(bus.address(), serviceName)));
                const VeskMprisService& mpris = *h.player().remoteCommandService();
                state.replaceQueue(tracks, std::nullopt);
                state.setRepeatMode(RepeatMode::off);
                state.setVolume(1.0f);
                state.playTrack(0);
                const VeskMediaPlayer& player = h.player().player();
                const int64_t deleteAt = kFrames - int64_t(leadMs) * kRate / 1000;
                ASSERT_TRUE(waitUntil([&] { return player.outputFramesPlayed() >= deleteAt - kRate / 20; },
                    kEngineTimeout));
                ASSERT_NE(player.nextItem(), nullptr) << "the next track was not ready well before the join";
                // Up to the deletion without letting the player report
                // anything meanwhile, as another program acts between its
                // looks.
                const auto deadline = std::chrono::steady_clock::now() + kEngineTimeout;
                while (player.outputFramesPlayed() < deleteAt && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                ASSERT_TRUE(QFile::remove(nextPath));
                ASSERT_EQ(state.currentIndex(), 0) << "the end was reported before the deletion";
                ASSERT_TRUE(waitUntil([&] {
                    return output.heard().size() / kChannels >= size_t(deviceFrames(kFrames + kAfterFrames))
                        || !state.isPlaying();
                }, kEngineTimeout));
                playsOn = state.isPlaying();
                playedOn += playsOn ? 1 : 0;
                ASSERT_TRUE(state.currentIndex().has_value());
                EXPECT_EQ(*state.currentIndex(), 1) << "the window does not name the track that followed";
                const std::optional<Track> current = state.currentTrack();
                ASSERT_TRUE(current.has_value());
                ASSERT_TRUE(mpris.metadata().has_value());
                EXPECT_EQ(mpris.metadata()->trackIdentity, current->id) << "the desktop names another track";
                if (playsOn) {
                    EXPECT_EQ(state.errorMessage(), std::nullopt);
                    EXPECT_EQ(mpris.playbackStatus(), VeskMprisPlaybackStatus::Playing);
                    EXPECT_EQ(h.player().currentTrack().value_or(Track{}).id, tracks[1].id);
                    // What follows it is prepared as after any track.
                    EXPECT_TRUE(waitUntil([&] { return h.player().preparedUpcomingTrackID() == tracks[2].id; },
                        kEngineTimeout));
                } else {
                    EXPECT_EQ(state.errorMessage(), QueueTransport::kTrackUnavailableMessage);
                    EXPECT_EQ(state.progress(), 0);
                    EXPECT_EQ(mpris.playbackStatus(), VeskMprisPlaybackStatus::Paused);
                    output.heardSizeOnceStill();
                }
                // The capture is complete once the output is closed.
            }
            QDBusConnection::disconnectFromBus(serviceName);

            const std::vector<float> heard = output.heard();
            if (!converts) {
                ASSERT_GE(heard.size(), firstSource.size());
                EXPECT_LE(maxDifference(heard.data(), firstSource.data(), firstSource.size()), 1e-6f)
                    << "the first track was not heard whole";
                const std::vector<float> after(heard.begin() + qsizetype(firstSource.size()), heard.end());
                if (playsOn) {
                    ASSERT_GE(after.size(), nextStart.size());
                    EXPECT_LE(maxDifference(after.data(), nextStart.data(), nextStart.size()), 1e-6f)
                        << "the next track did not follow the last frame from its start";
                } else {
                    size_t sounding = 0;
                    for (size_t frame = 0; frame < after.size() / kChannels; ++frame)
                        sounding += silentFrame(after, frame) ? 0 : 1;
                    EXPECT_EQ(sounding, 0u) << "frames of sound heard after the last frame of the track";
                }
                continue;
            }
            // Through the converter, what is heard is told by its length:
            // from the first track's first sound to the last sound, with no
            // silence between.
            const int64_t frames = int64_t(heard.size() / kChannels);
            int64_t first = 0;
            while (first < frames && silentFrame(heard, size_t(first)))
                ++first;
            int64_t last = frames - 1;
            while (last > first && silentFrame(heard, size_t(last)))
                --last;
            int64_t longestSilence = 0;
            for (int64_t frame = first, run = 0; frame <= last; ++frame) {
                run = silentFrame(heard, size_t(frame)) ? run + 1 : 0;
                longestSilence = std::max(longestSilence, run);
            }
            const int64_t after = last + 1 - first - deviceFrames(kFrames);
            EXPECT_LE(longestSilence, filterFrames) << "silence within what was heard";
            if (playsOn) {
                EXPECT_GE(after, deviceFrames(kAfterFrames) - filterFrames) << "the next track did not play on";
            } else {
                EXPECT_LE(after, filterFrames) << "the end was followed by " << after << " frames of sound";
            }
        }
    }
    std::cout << "[ NOTE     ] the next track played on in " << playedOn << " of "
              << std::size(outputs) * std::size(kLeadsMs) << " runs\n";
}
