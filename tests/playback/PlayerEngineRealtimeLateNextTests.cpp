#include "PlayerEngineTestSupport.h"

#include "support/RealtimeAlsaOutput.h"
#include "support/SampleComparison.h"

#include <gtest/gtest.h>

#include <optional>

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

// What the owner names to come next at the last moment, as the queue does
// when the user presses a control.
enum class Change {
    RepeatOne,       // Repeat All → Repeat One: the same track again
    UpNext,          // a track added to Up Next: it, not the one after
    RepeatAllAtEnd,  // Repeat All switched on at the last track: the first again
};

struct LateNextCase {
    const char* name;
    Change change;
};

void PrintTo(const LateNextCase& c, std::ostream* out) { *out << c.name; }

bool sameFrames(const std::vector<float>& heard, size_t heardFrame, const std::vector<float>& source, size_t frames)
{
    if ((heardFrame + frames) * kChannels > heard.size() || frames * kChannels > source.size())
        return false;
    return maxDifference(heard.data() + heardFrame * kChannels, source.data(), frames * kChannels) <= kTolerance;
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

class PlayerEngineRealtimeLateNext : public ::testing::TestWithParam<LateNextCase> {};

// What comes next changed 150, 100, 50 and 20 ms before a gapless join, when
// the output already holds the join and what followed it then: the first
// track is heard to its last frame, and right after it the start of the
// track now named, sample for sample, with nothing of the one named before
// and no silence between.
TEST_P(PlayerEngineRealtimeLateNext, WhatFollowsTheJoinIsTheTrackNowNamed)
{
    const LateNextCase& c = GetParam();
    const QString files = makeScratchFolder(QStringLiteral("late-next"));
    const QString first = makeToneFile(files, QStringLiteral("a.flac"), kFirstFrames);
    const QString wasNext = makeToneFile(files, QStringLiteral("b.flac"), kOtherFrames, kWasNextFrom);
    const QString nowNext = makeToneFile(files, QStringLiteral("c.flac"), kOtherFrames, kNowNextFrom);
    ASSERT_FALSE(first.isEmpty() || wasNext.isEmpty() || nowNext.isEmpty());
    const QString named = c.change == Change::UpNext ? nowNext : first;
    const int namedFrames = c.change == Change::UpNext ? kOtherFrames : kFirstFrames;
    const std::vector<float> firstSource = makeSine(kFirstFrames, kRate);
    const std::vector<float> namedSource
        = makeSine(namedFrames, kRate, kChannels, c.change == Change::UpNext ? kNowNextFrom : 0);

    for (const int leadMs : {150, 100, 50, 20}) {
        SCOPED_TRACE(::testing::Message() << "changed " << leadMs << " ms before the join");
        // On a loaded machine the change may come only after the join was
        // heard, which is no case of this test: then it is tried again.
        std::vector<float> heard;
        for (int attempt = 0; attempt < 3 && heard.empty(); ++attempt) {
            EngineHarness h;
            RealtimeAlsaOutput output(kRate);
            h.engine->setVolume(1.0f);
            h.whenEnded = [&] {
                if (h.endedCount == 1)
                    h.engine->play(trackFor(named), true, 0, 1.0f);
            };
            h.engine->play(trackFor(first), true, 0, 1.0f);
            if (c.change != Change::RepeatAllAtEnd) {
                h.engine->prepareUpcomingTrack(trackFor(wasNext));
                ASSERT_TRUE(waitUntil([&] { return h.engine->player().nextItem() != nullptr; }, kEngineTimeout));
            }
            const int64_t changeAt = kFirstFrames - int64_t(leadMs) * kRate / 1000;
            ASSERT_TRUE(waitUntil([&] { return h.engine->player().outputFramesPlayed() >= changeAt; }, kEngineTimeout));
            // The output has been given the join (and what followed it then).
            EXPECT_GE(h.engine->player().outputFramesWritten(), kFirstFrames);
            h.engine->prepareUpcomingTrack(trackFor(named));
            const bool inTime = h.engine->player().outputFramesPlayed() < kFirstFrames;
            ASSERT_TRUE(waitUntil([&] { return h.endedCount == 2; }, kEngineTimeout));
            h.engine.reset(); // the capture is complete once the output is closed
            if (inTime)
                heard = output.heard();
        }
        ASSERT_FALSE(heard.empty()) << "the change never came before the join";

        EXPECT_TRUE(sameFrames(heard, 0, firstSource, kFirstFrames)) << "the first track was not heard whole";
        EXPECT_TRUE(sameFrames(heard, kFirstFrames, namedSource, namedFrames))
            << "what follows the last frame is not the start of the track now named";
        EXPECT_EQ(framesBeforeStart(heard, kFirstFrames, namedSource), 0)
            << "frames heard between the join and the start of the track now named";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayerEngineRealtimeLateNext,
    ::testing::Values(LateNextCase{"RepeatOne", Change::RepeatOne}, LateNextCase{"UpNext", Change::UpNext},
        LateNextCase{"RepeatAllAtTheLastTrack", Change::RepeatAllAtEnd}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
