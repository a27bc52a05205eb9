#include "PlayerEngineTestSupport.h"
#include "support/RealtimeAlsaOutput.h"
#include "support/SampleComparison.h"

#include "platform/alsa/AlsaPcmSink.h"
#include "platform/media/VeskMediaPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>

using namespace vesk;
using namespace vesk::test;

namespace {

// What the output keeps of what it holds when it takes the rest back, and a
// millisecond for the moments between its looks.
constexpr size_t kKeptAtATakeBack =
    size_t(kEngineTestRate * alsa::AlsaPcmSink::kCutMarginMs / 1000 + kEngineTestRate / 1000);

// The last frame of the file that a pass heard from frame `at` on, from file
// frame `from`, and left at file frame `end`, may run to for a B at `cutAt`:
// B itself, where the output held nothing beyond B yet or took back what it
// held in time; else as soon after B as the output could still give up when
// its thread took the frames back (how late that was tells how busy the
// machine was, not the cut).
size_t latestCutFor(const RealtimeAlsaOutput& output, size_t at, size_t from, size_t end, size_t cutAt,
    const char* pass)
{
    size_t latest = cutAt;
    for (const RealtimeAlsaOutput::TakeBack& t : output.takeBacks()) {
        const size_t heardThen = from + size_t(t.atFrame) - at;
        if (t.atFrame < int64_t(at) || heardThen >= end)
            continue;
        latest = std::max(latest, heardThen + kKeptAtATakeBack);
        if (heardThen > cutAt + kEngineTestRate / 200) {
            std::cout << "[ NOTE     ] " << pass << ": the output thread took back what it held "
                      << double(heardThen - cutAt) * 1000 / kEngineTestRate << " ms after B\n";
        }
    }
    return latest;
}

// With a loop from A to B, what is heard is the file up to B, then B−A of
// audio from A, again and again: never a sample past B.
TEST(PlayerEngineABLoop, RepeatsExactlyFromAToB)
{
    EngineHarness h;
    constexpr int kFrames = kEngineTestRate * 2;
    const QString path = makeToneFile(h.folder, QStringLiteral("tone.flac"), kFrames);
    ASSERT_FALSE(path.isEmpty());
    h.engine->setVolume(1.0f);
    h.engine->play(trackFor(path), false, 0, 1.0f);
    ASSERT_TRUE(waitUntil([&] { return h.playingChanges.size() == 2; }, kEngineTimeout));

    // A next track waiting for a gapless hand-over does not follow B.
    const QString next = makeToneFile(h.folder, QStringLiteral("next.flac"), kEngineTestRate / 2);
    ASSERT_FALSE(next.isEmpty());
    h.engine->prepareUpcomingTrack(trackFor(next));
    ASSERT_TRUE(waitUntil([&] { return h.engine->player().nextItem() != nullptr; }, kEngineTimeout));

    constexpr double kA = 0.5;
    constexpr double kB = 0.8;
    h.engine->setABLoop(kA, kB);
    EXPECT_EQ(h.engine->player().nextItem(), nullptr);
    h.progress.clear();
    h.engine->togglePlayPause();
    auto jumps = [&] {
        return std::count_if(h.progress.begin(), h.progress.end(), [](const auto& p) { return p.time == kA; });
    };
    ASSERT_TRUE(waitUntil([&] { return jumps() >= 3; }, kEngineTimeout));
    EXPECT_EQ(h.endedCount, 0);
    EXPECT_NEAR(h.progress.back().duration, 2.0, 1e-9);

    const std::vector<float> captured = nonSilentFrames(h.finishCapture());
    const std::vector<float> source = makeSine(kFrames, kEngineTestRate);
    const size_t a = size_t(std::lround(kA * kEngineTestRate)) * kEngineTestChannels;
    const size_t b = size_t(std::lround(kB * kEngineTestRate)) * kEngineTestChannels;
    ASSERT_GE(captured.size(), b + 2 * (b - a));
    EXPECT_LE(maxDifference(captured.data(), source.data(), b), 1e-6f);
    size_t offset = b;
    int repeats = 0;
    while (offset < captured.size()) {
        const size_t length = std::min(b - a, captured.size() - offset);
        ASSERT_LE(maxDifference(captured.data() + offset, source.data() + a, length), 1e-6f) << "repeat " << repeats;
        offset += length;
        ++repeats;
    }
    EXPECT_GE(repeats, 2);
}

// Through an output that takes frames in real time, four laps follow each
// other as at a gapless join: after B's frame comes A's at once, with no
// silence and no stop of the output, and nothing from outside [A, B). A
// loop set in a CUE segment laps alike, and so does a lap shorter than what
// the output holds ahead. Cleared during a lap, the loop lets the music play
// on past B to the end, which is reported once.
TEST(PlayerEngineABLoop, LapsFollowEachOtherWithoutAGap)
{
    constexpr int kFrames = kEngineTestRate * 11 / 5;
    constexpr int kLaps = 4;
    const struct {
        const char* name;
        bool segment;
        size_t lapFrames;
    } rows[] = {
        // As long as the user's (0.8 s): the next lap's file is open and
        // decoding well before the output holds B.
        {"a whole file", false, size_t(kEngineTestRate * 8 / 10) - 14},
        {"in a CUE segment", true, size_t(kEngineTestRate * 8 / 10) - 14},
        // The output holds B before the lap before it is heard.
        {"a lap of 0.15 s", false, size_t(kEngineTestRate * 15 / 100) + 3},
    };
    for (const auto& row : rows) {
        const bool segment = row.segment;
        SCOPED_TRACE(row.name);
        EngineHarness h;
        RealtimeAlsaOutput output(kEngineTestRate, false);
        const QString path = makeToneFile(h.folder, QStringLiteral("tone.flac"), kFrames);
        ASSERT_FALSE(path.isEmpty());
        Track track = trackFor(path);
        const size_t first = segment ? size_t(kEngineTestRate / 4) : 0;
        if (segment) {
            track.segmentStart = double(first) / kEngineTestRate;
            track.segmentEnd = 2.0;
        }
        const size_t a = first + size_t(kEngineTestRate / 2) + 17;
        const size_t b = a + row.lapFrames;
        h.engine->setVolume(1.0f);
        h.engine->play(track, true, double(first) / kEngineTestRate, 1.0f);
        ASSERT_TRUE(h.waitPlaying());
        h.engine->setABLoop(double(a) / kEngineTestRate, double(b) / kEngineTestRate);
        ASSERT_TRUE(waitUntil([&] { return h.engine->player().nextItem() != nullptr; }, kEngineTimeout));
        const size_t wanted = (b - first) + kLaps * (b - a);
        ASSERT_TRUE(waitUntil([&] { return output.heard().size() / kEngineTestChannels >= wanted; },
            kEngineTimeout));
        EXPECT_EQ(h.endedCount, 0);
        if (segment) {
            h.engine->pause();
            output.heardSizeOnceStill();
        } else {
            h.engine->setABLoop(std::nullopt, std::nullopt);
            ASSERT_TRUE(waitUntil([&] { return h.endedCount == 1; }, kEngineTimeout));
            output.heardSizeOnceStill();
        }

        const std::vector<float> heard = output.heard();
        const std::vector<float> source = makeSine(kFrames, kEngineTestRate);
        const size_t c = kEngineTestChannels;
        ASSERT_GE(heard.size(), wanted * c);
        EXPECT_LE(maxDifference(heard.data(), source.data() + first * c, (b - first) * c), 1e-6f);
        for (int lap = 0; lap < kLaps; ++lap) {
            const size_t from = (b - first) + size_t(lap) * (b - a);
            EXPECT_LE(maxDifference(heard.data() + from * c, source.data() + a * c, (b - a) * c), 1e-6f)
                << "lap " << lap + 1;
        }
        if (!segment) {
            const std::vector<float> played = trimmedSilence(heard);
            const size_t tail = size_t(kFrames) - b;
            ASSERT_GE(played.size(), tail * c);
            EXPECT_LE(maxDifference(played.data() + played.size() - tail * c, source.data() + b * c, tail * c), 1e-6f)
                << "the music did not play on from B to the end";
        }
    }
}

// B is set where the music is heard, as the Waveform's button does, while
// the output already holds a fifth of a second beyond it: the output is cut
// at B, or, where B is about to be heard by the time the output thread
// takes back what it holds, at the first frame it can still give up then,
// and A follows at once, with no silence; every lap after is exactly
// [A, B). For a whole file, a CUE segment, and a B moved during a lap.
TEST(PlayerEngineABLoop, BSetWhereTheMusicIsHeardEndsThePassThere)
{
    constexpr int kFrames = kEngineTestRate * 4;
    constexpr int kLaps = 4;
    enum class Row { WholeFile, Segment, BMovedDuringALap };
    for (const Row row : {Row::WholeFile, Row::Segment, Row::BMovedDuringALap}) {
        SCOPED_TRACE(row == Row::WholeFile ? "a whole file" : row == Row::Segment ? "in a CUE segment" : "B moved");
        EngineHarness h;
        RealtimeAlsaOutput output(kEngineTestRate, false);
        const QString path = makeToneFile(h.folder, QStringLiteral("tone.flac"), kFrames);
        ASSERT_FALSE(path.isEmpty());
        Track track = trackFor(path);
        const size_t first = row == Row::Segment ? size_t(kEngineTestRate / 4) : 0;
        if (row == Row::Segment) {
            track.segmentStart = double(first) / kEngineTestRate;
            track.segmentEnd = 3.5;
        }
        const size_t a = first + size_t(kEngineTestRate / 2) + 17;
        h.engine->setVolume(1.0f);
        h.engine->play(track, true, double(first) / kEngineTestRate, 1.0f);
        ASSERT_TRUE(h.waitPlaying());
        h.engine->setABLoop(double(a) / kEngineTestRate, std::nullopt);
        auto setBWhereHeard = [&](double after) {
            EXPECT_TRUE(waitUntil([&] { return h.engine->heardTime().value_or(0) >= after; }, kEngineTimeout));
            const double heard = *h.engine->heardTime();
            h.engine->setABLoop(double(a) / kEngineTestRate, heard);
            return size_t(std::llround(heard * kEngineTestRate));
        };
        size_t b = setBWhereHeard(double(first) / kEngineTestRate + 1.3);
        size_t movedFrom = 0;
        if (row == Row::BMovedDuringALap) {
            // Into the second lap, B moves 0.2 s earlier than the lap has got.
            ASSERT_TRUE(waitUntil([&] { return output.heard().size() / kEngineTestChannels >= (b - first) + (b - a); },
                kEngineTimeout));
            movedFrom = b;
            b = setBWhereHeard(double(a + (b - a) / 2) / kEngineTestRate);
        }
        const size_t wanted = (b - first) + kLaps * (b - a) + (movedFrom ? (movedFrom - first) + (b - a) : 0)
            + size_t(kEngineTestRate / 10);
        ASSERT_TRUE(waitUntil([&] { return output.heard().size() / kEngineTestChannels >= wanted; },
            kEngineTimeout));
        h.engine->pause();
        output.heardSizeOnceStill();
        EXPECT_EQ(h.endedCount, 0);
        EXPECT_TRUE(output.gaps().empty()) << "silence at " << output.gaps().front().beforeFrame;

        const std::vector<float> heard = output.heard();
        const std::vector<float> source = makeSine(kFrames, kEngineTestRate);
        const size_t c = kEngineTestChannels;
        // A pass from `from` (a frame of the file) played on from heard
        // frame `at`, up to where it left the file's order.
        auto passEnd = [&](size_t at, size_t from) {
            while (at < heard.size() / c && from < size_t(kFrames)
                && maxDifference(heard.data() + at * c, source.data() + from * c, c) <= 1e-6f) {
                ++at;
                ++from;
            }
            return from;
        };
        // A pass from `from` heard from frame `at` on, cut at `end` for a
        // B at `cutAt`.
        auto expectCut = [&](size_t at, size_t from, size_t end, size_t cutAt, const char* pass) {
            EXPECT_GE(end, cutAt) << pass;
            EXPECT_LE(end, latestCutFor(output, at, from, end, cutAt, pass))
                << pass << ": cut " << end - cutAt << " frames after B";
        };
        size_t at = 0;
        size_t end = passEnd(0, first);
        if (movedFrom) {
            // The first pass runs to the old B as it was cut, the first lap
            // to the old B exactly.
            expectCut(at, first, end, movedFrom, "the pass before the first lap");
            at += end - first;
            EXPECT_EQ(passEnd(at, a), movedFrom) << "the first lap";
            at += movedFrom - a;
            end = passEnd(at, a);
            expectCut(at, a, end, b, "the lap that B was moved in");
            at += end - a;
        } else {
            expectCut(at, first, end, b, "the pass before the first lap");
            at += end - first;
        }
        for (int lap = 0; lap < kLaps; ++lap) {
            EXPECT_EQ(passEnd(at, a), b) << "lap " << lap + 1;
            at += b - a;
        }
    }
}

// A seek past B while the laps go on is heard: what the output held of the
// lap before it plays out (never a frame past B), and then the track from
// the frame asked for to its end, which is reported once; the markers stay.
// For a whole file, a CUE segment (its end is the track's), and a lap
// shorter than what the output holds ahead (the next lap's start is in the
// output when the seek comes). A lap that short always nears its end or has
// just ended: the seek asked as a lap's end is being heard, with B set
// where the music is heard just after a jump back to A, is heard all the
// same, once the laps the output holds have played out.
TEST(PlayerEngineABLoop, ASeekPastBPlaysOnFromThere)
{
    constexpr int kFrames = kEngineTestRate * 3;
    const struct {
        const char* name;
        bool segment;
        size_t lapFrames;
        // B is set where the music is heard this long into the first lap,
        // after a pass to A + lapFrames.
        size_t bSetAfter = 0;
        // The seek comes as a lap's end is being heard, rather than halfway
        // into the second lap.
        bool asALapEnds = false;
    } rows[] = {
        {"a whole file", false, size_t(kEngineTestRate * 8 / 10) - 14},
        {"in a CUE segment", true, size_t(kEngineTestRate * 8 / 10) - 14},
        {"a lap of 0.15 s", false, size_t(kEngineTestRate * 15 / 100) + 3},
        {"a lap of 60 ms set just after a jump back, the seek as a lap ends", false,
            size_t(kEngineTestRate * 8 / 10) - 14, size_t(kEngineTestRate * 6 / 100), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EngineHarness h;
        RealtimeAlsaOutput output(kEngineTestRate, false);
        const QString path = makeToneFile(h.folder, QStringLiteral("tone.flac"), kFrames);
        ASSERT_FALSE(path.isEmpty());
        Track track = trackFor(path);
        const size_t first = row.segment ? size_t(kEngineTestRate / 4) : 0;
        const size_t last = row.segment ? size_t(kEngineTestRate * 5 / 2) : size_t(kFrames);
        if (row.segment) {
            track.segmentStart = double(first) / kEngineTestRate;
            track.segmentEnd = double(last) / kEngineTestRate;
        }
        const size_t a = first + size_t(kEngineTestRate / 2) + 17;
        const size_t firstB = a + row.lapFrames;
        size_t b = firstB;
        double bSeconds = double(b) / kEngineTestRate;
        const size_t target = last - size_t(kEngineTestRate * 6 / 10) + 29;
        h.engine->setVolume(1.0f);
        h.engine->play(track, true, double(first) / kEngineTestRate, 1.0f);
        ASSERT_TRUE(h.waitPlaying());
        h.engine->setABLoop(double(a) / kEngineTestRate, double(b) / kEngineTestRate);
        ASSERT_TRUE(waitUntil([&] { return h.engine->player().nextItem() != nullptr; }, kEngineTimeout));
        if (row.bSetAfter > 0) {
            ASSERT_TRUE(waitUntil([&] {
                return output.heard().size() / kEngineTestChannels >= (firstB - first) + row.bSetAfter;
            }, kEngineTimeout));
            bSeconds = *h.engine->heardTime();
            h.engine->setABLoop(double(a) / kEngineTestRate, bSeconds);
            b = size_t(std::llround(bSeconds * kEngineTestRate));
            ASSERT_LT(b - a, size_t(kEngineTestRate / 5)) << "B was set later than meant";
        }
        const VeskMediaPlayer& player = h.engine->player();
        if (row.asALapEnds) {
            // A few laps in, once a lap's end is as close to being heard as
            // a seek before a track's end is too late for.
            ASSERT_TRUE(waitUntil([&] {
                return output.heard().size() / kEngineTestChannels >= (firstB - first) + 4 * (b - a);
            }, kEngineTimeout));
            ASSERT_TRUE(waitUntil([&] { return player.isTooLateToSeekBeforeEnd(); }, kEngineTimeout));
        } else {
            // Into the second lap.
            ASSERT_TRUE(waitUntil([&] {
                return output.heard().size() / kEngineTestChannels >= (b - first) + (b - a) + (b - a) / 2;
            }, kEngineTimeout));
        }
        h.engine->seek(double(target) / kEngineTestRate);
        // Well past the rest of the track, were the seek not heard.
        EXPECT_TRUE(waitUntil([&] { return h.endedCount == 1; }, std::chrono::seconds(10)))
            << "the track never ended";
        output.heardSizeOnceStill();
        EXPECT_EQ(h.endedCount, 1);
        EXPECT_EQ(h.engine->abLoopStart(), double(a) / kEngineTestRate);
        EXPECT_EQ(h.engine->abLoopEnd(), bSeconds);

        const std::vector<float> heard = output.heard();
        const std::vector<float> source = makeSine(kFrames, kEngineTestRate);
        const size_t c = kEngineTestChannels;
        // Up to the last frame of music; the silence after the end is no pass.
        size_t heardFrames = heard.size() / c;
        while (heardFrames > 0 && heard[heardFrames * c - 1] == 0.0f && heard[heardFrames * c - 2] == 0.0f)
            --heardFrames;
        // The passes heard, each from the file frame it began at to the one
        // it left the file's order at; and the silence heard between them
        // (frames the output ran dry for, and silence written into it when
        // what came next was not ready when due), each as the frame of
        // heard() it came before and its length.
        std::vector<std::pair<size_t, size_t>> passes;
        std::vector<size_t> passStarts;
        std::vector<RealtimeAlsaOutput::Gap> silences = output.gaps();
        const auto silentAt = [&](size_t frame) { return heard[frame * c] == 0.0f && heard[frame * c + 1] == 0.0f; };
        for (size_t at = 0; at < heardFrames;) {
            // The tone is silent in both channels at no two frames in a row.
            size_t silent = 0;
            while (at + silent < heardFrames && silentAt(at + silent))
                ++silent;
            if (silent >= 2) {
                at += silent;
                silences.push_back({int64_t(at), int64_t(silent)});
                continue;
            }
            std::optional<size_t> from;
            for (const size_t start : {first, a, target}) {
                const size_t window = std::min<size_t>(64, heardFrames - at);
                if (maxDifference(heard.data() + at * c, source.data() + start * c, window * c) <= 1e-6f) {
                    from = start;
                    break;
                }
            }
            if (!from) {
                // Where in the file it came from, for the report.
                std::optional<size_t> match;
                const size_t window = std::min<size_t>(64, heardFrames - at);
                for (size_t start = 0; start + window <= size_t(kFrames) && !match; ++start)
                    if (maxDifference(heard.data() + at * c, source.data() + start * c, window * c) <= 1e-6f)
                        match = start;
                FAIL() << "heard frame " << at << " begins no pass from the start (" << first << "), A (" << a
                       << ") or the target (" << target << ") but from file frame "
                       << (match ? std::to_string(*match) : std::string("none"));
            }
            passStarts.push_back(at);
            size_t to = *from;
            while (at < heardFrames && to < size_t(kFrames)
                && maxDifference(heard.data() + at * c, source.data() + to * c, c) <= 1e-6f) {
                ++at;
                ++to;
            }
            passes.emplace_back(*from, to);
        }
        // Nor silence, but where laps shorter than what the output holds
        // could not each be got ready in time (a loaded machine, and in a
        // sanitizer build each lap's preparation is slower still), or the
        // seek decoded before the laps held had played out: silence where a
        // pass begins, never within one.
        const bool lapsMayComeLate = row.asALapEnds || (kSanitizedBuild && b - a < size_t(kEngineTestRate / 5));
        for (const RealtimeAlsaOutput::Gap& gap : silences) {
            if (lapsMayComeLate
                && std::find(passStarts.begin(), passStarts.end(), size_t(gap.beforeFrame)) != passStarts.end()) {
                std::cout << "[ NOTE     ] " << gap.frames << " frames of silence before the pass heard from frame "
                          << gap.beforeFrame << "\n";
                continue;
            }
            EXPECT_FALSE(gap.beforeFrame > 0 && size_t(gap.beforeFrame) < heardFrames)
                << gap.frames << " frames of silence heard before frame " << gap.beforeFrame;
        }
        ASSERT_GE(passes.size(), 3u);
        EXPECT_EQ(passes.front(), std::make_pair(first, firstB));
        size_t laps = 1;
        if (row.bSetAfter > 0) {
            // The lap B was set in is cut there, or as soon after as the
            // output could still give up.
            EXPECT_EQ(passes[1].first, a);
            EXPECT_GE(passes[1].second, b) << "the lap B was set in";
            EXPECT_LE(passes[1].second,
                latestCutFor(output, passStarts[1], a, passes[1].second, b, "the lap B was set in"))
                << "the lap B was set in: cut " << passes[1].second - b << " frames after B";
            laps = 2;
        }
        // The lap the seek came in may be cut short, never run past B.
        for (size_t i = laps; i + 1 < passes.size(); ++i) {
            EXPECT_EQ(passes[i].first, a) << "pass " << i;
            EXPECT_LE(passes[i].second, b) << "pass " << i;
            if (i + 2 < passes.size()) {
                EXPECT_EQ(passes[i].second, b) << "lap " << i;
            }
        }
        EXPECT_EQ(passes.back(), std::make_pair(target, last)) << "the track did not play on from the target to its end";
    }
}

// A loop cleared while the output is being cut at its B, before any lap could
// follow, leaves the track playing on from B to its end: the end at B is not
// the track's.
TEST(PlayerEngineABLoop, ALoopClearedAsTheOutputIsCutAtBPlaysOnToTheEnd)
{
    constexpr int kFrames = kEngineTestRate * 3;
    EngineHarness h;
    RealtimeAlsaOutput output(kEngineTestRate, false);
    const QString path = makeToneFile(h.folder, QStringLiteral("tone.flac"), kFrames);
    ASSERT_FALSE(path.isEmpty());
    h.engine->setVolume(1.0f);
    h.engine->play(trackFor(path), true, 0, 1.0f);
    ASSERT_TRUE(h.waitPlaying());
    ASSERT_TRUE(waitUntil([&] { return h.engine->heardTime().value_or(0) >= 1.3; }, kEngineTimeout));
    const double b = *h.engine->heardTime();
    h.engine->setABLoop(0.5, b);
    ASSERT_TRUE(h.engine->player().isTakingBack() || h.engine->player().hasRenderedCurrentItemEnd());
    h.engine->setABLoop(std::nullopt, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return h.endedCount == 1; }, kEngineTimeout));
    output.heardSizeOnceStill();

    const std::vector<float> played = trimmedSilence(output.heard());
    const std::vector<float> source = makeSine(kFrames, kEngineTestRate);
    const size_t c = kEngineTestChannels;
    const size_t tail = size_t(kFrames) - size_t(std::llround(b * kEngineTestRate)) - kEngineTestRate / 100;
    ASSERT_GE(played.size(), tail * c);
    EXPECT_LE(maxDifference(played.data() + played.size() - tail * c, source.data() + (kFrames - tail) * c, tail * c),
        1e-6f)
        << "the music did not play on from B to the end";
    EXPECT_EQ(h.endedCount, 1);
}

TEST(PlayerEngineABLoop, InvalidBoundsAreStoredAsAbsentAndANewTrackClearsTheLoop)
{
    struct Case {
        std::optional<double> start;
        std::optional<double> end;
        std::optional<double> storedStart;
        std::optional<double> storedEnd;
    };
    const Case cases[] = {
        {10.0, 5.0, 10.0, std::nullopt},
        {10.0, std::nullopt, 10.0, std::nullopt},
        {-1.0, 5.0, std::nullopt, std::nullopt},
        {std::nan(""), 5.0, std::nullopt, std::nullopt},
        {1.0, std::numeric_limits<double>::infinity(), 1.0, std::nullopt},
        {10.0, 20.0, 10.0, 20.0},
    };
    EngineHarness h;
    for (const Case& c : cases) {
        h.engine->setABLoop(c.start, c.end);
        EXPECT_EQ(h.engine->abLoopStart(), c.storedStart);
        EXPECT_EQ(h.engine->abLoopEnd(), c.storedEnd);
    }
    const QString path = makeToneFile(h.folder, QStringLiteral("tone.flac"), kEngineTestRate / 10);
    ASSERT_FALSE(path.isEmpty());
    h.engine->play(trackFor(path), false, 0, 1.0f);
    EXPECT_FALSE(h.engine->abLoopStart().has_value());
    EXPECT_FALSE(h.engine->abLoopEnd().has_value());
}

// A CUE segment stops on its last sample and reports its end there, also
// under a loop whose B lies past the segment's end (no lap follows it).
TEST(PlayerEngineABLoop, SegmentEndsExactlyAtItsEnd)
{
    for (const bool loopPastTheEnd : {false, true}) {
        SCOPED_TRACE(loopPastTheEnd ? "a loop past the end" : "no loop");
        EngineHarness h;
        constexpr int kFrames = kEngineTestRate * 2;
        const QString path = makeToneFile(h.folder, QStringLiteral("album.flac"), kFrames);
        ASSERT_FALSE(path.isEmpty());
        h.engine->setVolume(1.0f);
        Track segment = trackFor(path);
        segment.segmentStart = 0.25;
        segment.segmentEnd = 0.75;

        h.engine->play(segment, true, 0.25, 1.0f);
        if (loopPastTheEnd)
            h.engine->setABLoop(0.3, 1.0);
        ASSERT_TRUE(waitUntil([&] { return h.endedCount == 1; }, std::chrono::seconds(15)));

        const std::vector<float> captured = nonSilentFrames(h.finishCapture());
        const std::vector<float> source = makeSine(kFrames, kEngineTestRate);
        const size_t end = size_t(std::lround(0.75 * kEngineTestRate)) * kEngineTestChannels;
        const size_t start = size_t(std::lround((0.25 - PlayerEngine::kSeekToleranceSeconds) * kEngineTestRate))
            * kEngineTestChannels;
        ASSERT_GE(captured.size(), size_t(std::lround(0.5 * kEngineTestRate)) * kEngineTestChannels);
        ASSERT_LE(captured.size(), end - start);
        // The capture ends exactly with the segment's last frame.
        EXPECT_LE(maxDifference(captured.data(), source.data() + (end - captured.size()), captured.size()), 1e-6f);
    }
}

} // namespace
