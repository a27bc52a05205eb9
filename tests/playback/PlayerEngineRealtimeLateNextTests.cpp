#include "PlayerEngineTestSupport.h"

#include "core/VeskCueSheet.h"
#include "platform/dbus/VeskMprisMetadata.h"
#include "platform/dbus/VeskMprisPlayerAdaptor.h"
#include "platform/dbus/VeskMprisService.h"

#include "support/PrivateDBus.h"
#include "support/RealtimeAlsaOutput.h"
#include "support/SampleComparison.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QUuid>

#include <algorithm>
#include <iostream>
#include <optional>
#include <thread>

using namespace vesk;
using namespace vesk::test;

namespace {

constexpr int kRate = kEngineTestRate;
constexpr int kChannels = kEngineTestChannels;
constexpr float kTolerance = 1e-6f;
constexpr int kFirstFrames = kRate * 6 / 5 + 311;
// Each track is a stretch of the reference sine far from the others, so
// that any frame heard tells which track it came from.
constexpr int kOtherFrames = kRate / 2;
constexpr int kWasNextFrom = 5 * kRate + 123;
constexpr int kNowNextFrom = 9 * kRate + 457;

// A CUE image of the reference sine: track 1 is its first 1.2 s (CD frames
// [0, 90)), track 2 the next stretch.
constexpr qint64 kCueIndexes[] = {0, 90, 125};
constexpr int kCueImageFrames = 160 * (kRate / VeskCueIndex::kFramesPerSecond);

// Where a seek back within the first track lands: this long before its end.
constexpr double kSeekBackSeconds = 0.7;

// Of the track that follows the join, this much is heard and checked: a
// wrong start, a piece of another track or silence shows within it; the
// rest of a 1.2 s track heard again would only add time to each try.
constexpr int kNamedHeardFrames = kRate * 3 / 10;
// The position, which follows what is heard to within a few frames, is
// this far into that track when the capture is closed.
constexpr double kNamedPlayedSeconds = 0.35;

// What the owner asks for at the last moment, as the queue does when the
// user presses a control.
enum class Change {
    RepeatOne,       // Repeat All → Repeat One: the same track again
    UpNext,          // a track added to Up Next: it, not the one after
    RepeatAllAtEnd,  // Repeat All switched on at the last track: the first again
    SeekBack,        // a seek back within the track that plays, on a gapless album
    // The same as the end is being heard, too late to take back what
    // follows it: the seek is dropped and the next track plays on.
    SeekBackAsTheEndIsHeard,
    // A desktop's SetPosition naming the track that plays, handled once the
    // join was heard (and before the player reported it): the track named
    // is over, so the request is dropped.
    StaleSetPosition,
};

struct LateNextCase {
    const char* name;
    Change change;
    bool cueImage = false; // the tracks are a CUE image's, else files
    // When the change comes, in milliseconds before the join (negative: after it).
    std::vector<int> leadsMs = {150, 100, 50, 20};
};

Track cueTrack(const QString& image, int index)
{
    return test::cueImageTrack(image, index + 1, kCueIndexes[index], kCueIndexes[index + 1]);
}

// The tracks of a case: the one playing, the one named next before the
// change and the one that follows after it, with what is heard of the first
// (after a seek back, its end twice over) and what the one that follows holds.
struct CaseTracks {
    Track first;
    Track wasNext;
    Track named;
    int firstFrames = 0;
    std::vector<float> firstSource;
    std::vector<float> namedSource;
};

std::vector<float> withSeekBack(const std::vector<float>& source)
{
    std::vector<float> heard = source;
    const size_t from = source.size() - size_t(std::llround(kSeekBackSeconds * kRate)) * kChannels;
    heard.insert(heard.end(), source.begin() + qsizetype(from), source.end());
    return heard;
}

std::optional<CaseTracks> tracksFor(const LateNextCase& c)
{
    const QString files = makeScratchFolder(QStringLiteral("late-next"));
    CaseTracks t;
    if (c.cueImage) {
        // Only Repeat One: an image's tracks join within one file.
        const QString image = makeToneFile(files, QStringLiteral("image.flac"), kCueImageFrames);
        if (image.isEmpty())
            return std::nullopt;
        t.first = t.named = cueTrack(image, 0);
        t.wasNext = cueTrack(image, 1);
        t.firstFrames = int(kCueIndexes[1]) * (kRate / VeskCueIndex::kFramesPerSecond);
        t.firstSource = makeSine(t.firstFrames, kRate);
        t.namedSource = makeSine(kNamedHeardFrames, kRate);
        return t;
    }
    const QString first = makeToneFile(files, QStringLiteral("a.flac"), kFirstFrames);
    const QString wasNext = makeToneFile(files, QStringLiteral("b.flac"), kOtherFrames, kWasNextFrom);
    const QString nowNext = makeToneFile(files, QStringLiteral("c.flac"), kOtherFrames, kNowNextFrom);
    if (first.isEmpty() || wasNext.isEmpty() || nowNext.isEmpty())
        return std::nullopt;
    t.first = trackFor(first);
    t.wasNext = trackFor(wasNext);
    t.firstFrames = kFirstFrames;
    t.firstSource = makeSine(kFirstFrames, kRate);
    switch (c.change) {
    case Change::UpNext:
        t.named = trackFor(nowNext);
        t.namedSource = makeSine(kOtherFrames, kRate, kChannels, kNowNextFrom);
        break;
    case Change::RepeatOne:
    case Change::RepeatAllAtEnd:
        t.named = t.first;
        t.namedSource = t.firstSource;
        break;
    case Change::SeekBack:
    case Change::SeekBackAsTheEndIsHeard:
    case Change::StaleSetPosition:
        t.named = t.wasNext;
        t.namedSource = makeSine(kOtherFrames, kRate, kChannels, kWasNextFrom);
        break;
    }
    if (c.change == Change::SeekBack)
        t.firstSource = withSeekBack(t.firstSource);
    t.namedSource.resize(size_t(kNamedHeardFrames) * kChannels);
    return t;
}

void PrintTo(const LateNextCase& c, std::ostream* out) { *out << c.name; }

size_t framesOf(const std::vector<float>& interleaved) { return interleaved.size() / kChannels; }

bool sameFrames(const std::vector<float>& heard, size_t heardFrame, const std::vector<float>& source, size_t frames)
{
    if ((heardFrame + frames) * kChannels > heard.size() || frames * kChannels > source.size())
        return false;
    return maxDifference(heard.data() + heardFrame * kChannels, source.data(), frames * kChannels) <= kTolerance;
}

// Nothing but silence is heard for a few frames from `frame`.
bool silentAt(const std::vector<float>& heard, size_t frame)
{
    constexpr size_t kFrames = 16;
    if ((frame + kFrames) * kChannels > heard.size())
        return false;
    return std::all_of(heard.begin() + qsizetype(frame * kChannels), heard.begin() + qsizetype((frame + kFrames) * kChannels),
        [](float sample) { return sample == 0.0f; });
}

// How many frames after `join` the start of `source` is heard (none: -1).
int64_t framesBeforeStart(const std::vector<float>& heard, size_t join, const std::vector<float>& source)
{
    constexpr size_t kWindow = 64;
    for (size_t at = join; (at + kWindow) * kChannels <= heard.size(); ++at) {
        if (sameFrames(heard, at, source, kWindow))
            return int64_t(at - join);
    }
    return -1;
}

// Hands a desktop's SetPosition naming `track` to the engine's remote
// service as the bus does, at once.
void setPositionFromDesktop(PlayerEngine& engine, const Track& track, double seconds)
{
    auto* adaptor = engine.remoteCommandService()->findChild<VeskMprisPlayerAdaptor*>();
    ASSERT_NE(adaptor, nullptr);
    adaptor->SetPosition(QDBusObjectPath(veskMprisTrackObjectPath(track.id)), qlonglong(std::llround(seconds * 1e6)));
}

// Waits until the output has played `frames` without letting this thread's
// event loop run, so that the player cannot report what it heard meanwhile.
bool playedWithoutEvents(const PlayerEngine& engine, int64_t frames)
{
    const auto deadline = std::chrono::steady_clock::now() + kEngineTimeout;
    while (engine.player().outputFramesPlayed() < frames) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

class PlayerEngineRealtimeLateNext : public ::testing::TestWithParam<LateNextCase> {};

// What comes next changed (or a seek back was asked) 150, 100, 50 and 20 ms
// before a gapless join, when the output already holds the join and what
// followed it then: the first track is heard to its last frame (after a
// seek, from the position asked for to its last frame once more), and right
// after it the start of the track now named, sample for sample, with
// nothing of the one named before and no silence between. A request that
// names the first track once its end was heard changes nothing, nor does a
// seek asked as that end is being heard.
TEST_P(PlayerEngineRealtimeLateNext, WhatFollowsTheJoinIsTheTrackNowNamed)
{
    const LateNextCase& c = GetParam();
    const std::optional<CaseTracks> tracks = tracksFor(c);
    ASSERT_TRUE(tracks.has_value());
    const CaseTracks& t = *tracks;
    const auto startOf = [](const Track& track) { return track.segmentStart.value_or(0); };
    std::optional<PrivateDBus> bus;
    if (c.change == Change::StaleSetPosition) {
        bus.emplace();
        ASSERT_TRUE(bus->isRunning()) << bus->errorText().toStdString();
    }

    for (const int leadMs : c.leadsMs) {
        SCOPED_TRACE(::testing::Message() << "changed " << std::abs(leadMs) << " ms "
                                          << (leadMs >= 0 ? "before" : "after") << " the join");
        // On a loaded machine the change may come only after the join was
        // heard, which is no case of this test: then it is tried again. So is
        // a track named in time that could not be opened before the end was
        // heard (a sanitizer build, many tests at once); should every try be
        // as slow, the last one's end is checked as such (see below). So is
        // a join heard with silence only where the output ran dry while its
        // writer was kept from its turn (a loaded machine), which tells
        // nothing of the join; silence any other way fails.
        constexpr int kAttempts = 4;
        std::vector<float> heard;
        std::vector<RealtimeAlsaOutput::Gap> gaps;
        bool endedClean = false;
        bool joined = false;
        bool writerKeptAway = false;
        // A seek back whose new position was not decoded before the track's
        // end was heard: silence there, then the position asked for.
        bool seekSlow = false;
        for (int attempt = 0; attempt < kAttempts && (!joined || writerKeptAway) && !endedClean; ++attempt) {
            EngineHarness h;
            RealtimeAlsaOutput output(kRate);
            const QString connectionName = QUuid::createUuid().toString(QUuid::WithoutBraces);
            if (bus) {
                ASSERT_TRUE(h.engine->configureRemoteCommands(QDBusConnection::connectToBus(bus->address(), connectionName)));
            }
            h.engine->setVolume(1.0f);
            endedClean = false;
            bool followedInTime = false;
            h.whenEnded = [&] {
                if (h.endedCount != 1)
                    return;
                followedInTime = h.engine->followingTrackID() == t.named.id;
                // Repeat All switched on too late for the wrap to follow the
                // last frame: the owner ends the queue there, as Repeat Off
                // said, as the queue does.
                if (c.change == Change::RepeatAllAtEnd && !followedInTime) {
                    endedClean = true;
                    return;
                }
                h.engine->play(t.named, true, startOf(t.named), 1.0f);
            };
            h.engine->play(t.first, true, startOf(t.first), 1.0f);
            if (c.change != Change::RepeatAllAtEnd) {
                h.engine->prepareUpcomingTrack(t.wasNext);
                ASSERT_TRUE(waitUntil([&] { return h.engine->player().nextItem() != nullptr; }, kEngineTimeout));
            }
            const int64_t changeAt = t.firstFrames - int64_t(leadMs) * kRate / 1000;
            bool inTime = false;
            if (c.change == Change::StaleSetPosition) {
                ASSERT_TRUE(waitUntil([&] {
                    return h.engine->player().outputFramesPlayed() >= t.firstFrames - kRate / 10;
                }, kEngineTimeout));
                ASSERT_TRUE(playedWithoutEvents(*h.engine, changeAt));
                // The desktop still sees the first track.
                setPositionFromDesktop(*h.engine, t.first, double(t.firstFrames) / kRate - kSeekBackSeconds);
                inTime = h.endedCount == 0;
            } else {
                ASSERT_TRUE(waitUntil([&] { return h.engine->player().outputFramesPlayed() >= changeAt; }, kEngineTimeout));
                // The output has been given the join (and what followed it then).
                EXPECT_GE(h.engine->player().outputFramesWritten(), t.firstFrames);
                if (c.change == Change::SeekBack || c.change == Change::SeekBackAsTheEndIsHeard)
                    h.engine->seek(startOf(t.first) + double(t.firstFrames) / kRate - kSeekBackSeconds);
                else
                    h.engine->prepareUpcomingTrack(t.named);
                // A seek as the end is being heard is one made before the
                // end was reported, heard or not by then.
                inTime = c.change == Change::SeekBackAsTheEndIsHeard
                    ? h.endedCount == 0
                    : h.engine->player().outputFramesPlayed() < t.firstFrames;
            }
            ASSERT_TRUE(waitUntil([&] {
                return endedClean || h.endedCount == 2
                    || (h.endedCount == 1 && h.engine->currentTrack() && h.engine->currentTrack()->id == t.named.id
                        && h.engine->player().currentTime() >= startOf(t.named) + kNamedPlayedSeconds);
            }, kEngineTimeout));
            h.engine.reset(); // the capture is complete once the output is closed
            QDBusConnection::disconnectFromBus(connectionName);
            if (inTime) {
                heard = output.heard();
                gaps = output.gaps();
                seekSlow = c.change == Change::SeekBack && silentAt(heard, size_t(t.firstFrames));
                joined = followedInTime && !seekSlow;
                // Up to the end of what is checked of the track now named.
                const int64_t heardTo = int64_t(framesOf(t.firstSource) + framesOf(t.namedSource));
                const auto checked = [&](const RealtimeAlsaOutput::Gap& gap) {
                    return gap.beforeFrame > 0 && gap.beforeFrame < heardTo;
                };
                std::erase_if(gaps, [&](const RealtimeAlsaOutput::Gap& gap) { return !checked(gap); });
                writerKeptAway = joined && !gaps.empty()
                    && std::all_of(gaps.begin(), gaps.end(),
                        [&](const RealtimeAlsaOutput::Gap& gap) { return output.writerWasAway(gap); });
            } else {
                endedClean = false;
            }
        }
        ASSERT_FALSE(heard.empty()) << "the change never came in time";

        if (seekSlow) {
            // Every try was that slow (a sanitizer build, many tests at
            // once): the first track to its end, silence, then the position
            // asked for to the end again and the next track from its first
            // frame, with nothing of the next track before the position.
            const size_t end = size_t(t.firstFrames);
            EXPECT_TRUE(sameFrames(heard, 0, t.firstSource, end)) << "the first track was not heard to its end";
            const std::vector<float> again(t.firstSource.begin() + qsizetype(end * kChannels), t.firstSource.end());
            const int64_t before = framesBeforeStart(heard, end, again);
            ASSERT_GE(before, 0) << "the position asked for was not heard";
            EXPECT_TRUE(std::all_of(heard.begin() + qsizetype(end * kChannels),
                heard.begin() + qsizetype((end + size_t(before)) * kChannels), [](float sample) { return sample == 0.0f; }))
                << "something other than silence was heard before the position asked for";
            const size_t from = end + size_t(before) + framesOf(again);
            EXPECT_TRUE(sameFrames(heard, end + size_t(before), again, framesOf(again)));
            EXPECT_TRUE(sameFrames(heard, from, t.namedSource, framesOf(t.namedSource)))
                << "the next track did not follow the first one's end";
            std::cout << "[ NOTE     ] in none of " << kAttempts << " tries was the position asked for decoded before the end: "
                      << before << " frames of silence before it\n";
            continue;
        }
        const size_t join = framesOf(t.firstSource);
        EXPECT_TRUE(sameFrames(heard, 0, t.firstSource, join))
            << "the first track was not heard whole (after a seek back: from there to its end again)";
        if (endedClean) {
            // Nothing after the end, rather than the wrap after a gap.
            EXPECT_TRUE(std::all_of(heard.begin() + qsizetype(join * kChannels), heard.end(),
                [](float sample) { return sample == 0.0f; }))
                << "the track now named was heard after the end it came too late for";
            continue;
        }
        if (!joined) {
            // The track named could not be opened before the end was heard:
            // the end is heard with silence after it, never with the start
            // of the track named before, and the owner's play of the track
            // now named is heard from its first frame.
            const int64_t before = framesBeforeStart(heard, join, t.namedSource);
            ASSERT_GE(before, 0) << "the track now named was not heard from its start";
            EXPECT_TRUE(std::all_of(heard.begin() + qsizetype(join * kChannels),
                heard.begin() + qsizetype((join + size_t(before)) * kChannels), [](float sample) { return sample == 0.0f; }))
                << "something other than silence was heard before the track now named";
            EXPECT_TRUE(sameFrames(heard, join + size_t(before), t.namedSource, framesOf(t.namedSource)))
                << "the track now named was not heard from its start";
            std::cout << "[ NOTE     ] in none of " << kAttempts << " tries was the track named " << c.name << " open before the end: "
                      << before << " frames of silence before it\n";
            continue;
        }
        EXPECT_TRUE(sameFrames(heard, join, t.namedSource, framesOf(t.namedSource)))
            << "what follows the last frame is not the start of the track now named";
        EXPECT_EQ(framesBeforeStart(heard, join, t.namedSource), 0)
            << "frames heard between the join and the start of the track now named";
        // Nor silence: the output never ran dry, nor stopped, before the
        // track now named was heard to its end, unless in every try it ran
        // dry only while its writer was kept from its turn.
        if (writerKeptAway) {
            std::cout << "[ NOTE     ] in none of " << kAttempts << " tries was the writer given its turn throughout: "
                      << gaps.size() << " stretches of silence while it was away, the first " << gaps.front().frames
                      << " frames before frame " << gaps.front().beforeFrame << " (join at " << join << ")\n";
        } else {
            for (const RealtimeAlsaOutput::Gap& gap : gaps) {
                ADD_FAILURE() << gap.frames << " frames of silence heard before frame " << gap.beforeFrame
                              << " (join at " << join << ")";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayerEngineRealtimeLateNext,
    ::testing::Values(LateNextCase{"RepeatOne", Change::RepeatOne}, LateNextCase{"UpNext", Change::UpNext},
        // A gapless wrap, or, once the wrap cannot be ready before the end
        // is heard, a clean end: never the wrap after a gap.
        LateNextCase{"RepeatAllAtTheLastTrack", Change::RepeatAllAtEnd, false, {150, 100, 60, 50, 40, 30, 20, 10, 5}},
        LateNextCase{"CueTrackRepeatOne", Change::RepeatOne, true},
        LateNextCase{"SeekBackWithinTheTrack", Change::SeekBack},
        LateNextCase{"SeekBackAsTheEndIsHeard", Change::SeekBackAsTheEndIsHeard, false, {8, 3}},
        LateNextCase{"StaleSetPositionAfterTheJoin", Change::StaleSetPosition, false, {-5, -20}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
