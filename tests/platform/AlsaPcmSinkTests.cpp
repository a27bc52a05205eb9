#include "support/AlsaCaptureConfig.h"

#include "platform/alsa/AlsaPcmSink.h"

#include "support/RealtimeAlsaOutput.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

using vesk::alsa::AlsaPcmDevice;
using vesk::alsa::AlsaPcmSink;

namespace {

// Renders a counting ramp of `total` frames in uneven pieces, then nothing.
class RampSource : public vesk::alsa::AlsaPcmRenderSource {
public:
    explicit RampSource(int total) : m_total(total) {}
    int render(float* out, int frames) noexcept override
    {
        const int piece = std::min({frames, 333, m_total - m_next});
        for (int i = 0; i < piece; ++i) {
            out[2 * i] = float(m_next + i) / 65536.0f;
            out[2 * i + 1] = -float(m_next + i) / 65536.0f;
        }
        m_next += piece;
        return piece;
    }
    std::atomic<int> m_next{0};
    const int m_total;
};

TEST(AlsaPcmSinkTest, WritesEveryRenderedFrameInOrderAndReportsThePosition)
{
    const QString capture = vesk::test::makeScratchFolder(QStringLiteral("sink")) + QStringLiteral("/c.raw");
    AlsaPcmDevice::Request request;
    request.deviceName = vesk::test::alsaCaptureDevice(capture);
    request.sampleRate = 48000;
    request.channels = 2;
    constexpr int kTotal = 48000 + 17;
    RampSource source(kTotal);
    auto sink = AlsaPcmSink::open(request, &source);
    ASSERT_TRUE(sink.ok()) << sink.error().message.toStdString();
    EXPECT_EQ((*sink)->format().sampleRate, 48000);
    EXPECT_EQ((*sink)->format().channels, 2);
    (*sink)->start();
    ASSERT_TRUE(vesk::test::waitUntil([&] { return (*sink)->playedFrames() == kTotal; }));
    EXPECT_EQ((*sink)->renderedFrames(), kTotal);
    sink->reset();

    const auto samples = vesk::test::readCapture(capture);
    ASSERT_EQ(samples.size(), size_t(kTotal) * 2);
    for (int i = 0; i < kTotal; ++i) {
        ASSERT_EQ(samples[2 * size_t(i)], float(i) / 65536.0f) << i;
        ASSERT_EQ(samples[2 * size_t(i) + 1], -float(i) / 65536.0f) << i;
    }
}

TEST(AlsaPcmSinkTest, UnknownDeviceIsADeviceErrorNamingIt)
{
    vesk::test::alsaCaptureDevice(QStringLiteral("/dev/null")); // the test configuration, not the user's
    AlsaPcmDevice::Request request;
    request.deviceName = QStringLiteral("vesk_no_such_device");
    RampSource source(0);
    auto sink = AlsaPcmSink::open(request, &source);
    ASSERT_FALSE(sink.ok());
    EXPECT_EQ(sink.error().domain, vesk::VeskError::Domain::Device);
    EXPECT_TRUE(sink.error().message.contains(QStringLiteral("“vesk_no_such_device”")));
    EXPECT_TRUE(sink.error().message.endsWith(QLatin1Char('.')));
}

} // namespace

namespace {

// A ramp of `total` frames, then nothing until more is offered, which is to
// join the ramp's last frame; told it is too late, it gives nothing more.
class LateJoinSource : public vesk::alsa::AlsaPcmRenderSource {
public:
    explicit LateJoinSource(int total) : m_total(total) {}
    int render(float* out, int frames) noexcept override
    {
        const int end = m_offered.load() && !m_tooLate.load() ? m_total + m_more : m_total;
        const int piece = std::min(frames, end - m_next.load());
        for (int i = 0; i < piece; ++i)
            out[2 * i] = out[2 * i + 1] = float(m_next + i + 1) / 65536.0f;
        m_next += piece;
        return std::max(piece, 0);
    }
    bool isIdle() const noexcept override { return !followsItsEndNext() && m_next.load() >= m_total; }
    bool followsItsEndNext() const noexcept override
    {
        return m_offered.load() && !m_tooLate.load() && m_next.load() == m_total;
    }
    void tooLateToFollowTheEnd() noexcept override { m_tooLate.store(true); }

    const int m_total;
    const int m_more = 4800;
    std::atomic<int> m_next{0};
    std::atomic<bool> m_offered{false};
    std::atomic<bool> m_tooLate{false};
};

} // namespace

// What is to join an end once the silence the output wrote after it is being
// heard is not written after that silence (a join with a gap in it): the
// source is told, and only silence follows the end.
TEST(AlsaPcmSinkRealtime, NothingJoinsAnEndWhoseSilenceIsHeard)
{
    constexpr int kRate = 48000;
    const vesk::test::RealtimeAlsaOutput output(kRate);
    AlsaPcmDevice::Request request;
    request.deviceName = QStringLiteral("default");
    request.sampleRate = kRate;
    request.channels = 2;
    constexpr int kTotal = kRate / 5 + 17;
    LateJoinSource source(kTotal);
    auto sink = AlsaPcmSink::open(request, &source);
    ASSERT_TRUE(sink.ok()) << sink.error().message.toStdString();
    (*sink)->start();
    // The end heard, and what the output plays after it (the silence the
    // sink wrote, or none: the output ran dry) for a while.
    ASSERT_TRUE(vesk::test::waitUntil([&] { return output.heard().size() / 2 >= size_t(kTotal); }));
    const auto endHeard = std::chrono::steady_clock::now();
    ASSERT_TRUE(vesk::test::waitUntil([&] { return std::chrono::steady_clock::now() - endHeard > std::chrono::milliseconds(20); }));
    source.m_offered.store(true);
    ASSERT_TRUE(vesk::test::waitUntil([&] { return source.m_tooLate.load() || source.m_next.load() > kTotal; }));
    EXPECT_TRUE(source.m_tooLate.load()) << "the source was not told that the end's silence was heard";
    // Were anything written after all, it would be heard within the
    // output's buffer.
    const auto told = std::chrono::steady_clock::now();
    ASSERT_TRUE(vesk::test::waitUntil([&] { return std::chrono::steady_clock::now() - told > std::chrono::milliseconds(300); }));
    EXPECT_EQ(source.m_next.load(), kTotal) << "frames were rendered to join the end after its silence was heard";
    sink->reset();

    const std::vector<float> heard = output.heard();
    ASSERT_GE(heard.size(), size_t(kTotal) * 2);
    for (int i = 0; i < kTotal; ++i)
        ASSERT_EQ(heard[2 * size_t(i)], float(i + 1) / 65536.0f) << i;
    EXPECT_TRUE(std::all_of(heard.begin() + qsizetype(kTotal) * 2, heard.end(), [](float s) { return s == 0.0f; }))
        << "something was heard after the end's silence";
}

namespace {

// A ramp with two stops in it: at `m_firstStop` it has nothing to give for
// a while, as a source whose audio is late (the writer goes on looking at
// the output); at `m_secondStop` its render itself takes as long, as a
// writer the machine keeps from its turn.
class StoppingSource : public vesk::alsa::AlsaPcmRenderSource {
public:
    StoppingSource(int firstStop, int secondStop, int total)
        : m_firstStop(firstStop), m_secondStop(secondStop), m_total(total)
    {
    }
    int render(float* out, int frames) noexcept override
    {
        const auto now = std::chrono::steady_clock::now();
        if (m_next == m_firstStop) {
            if (!m_firstStopped)
                m_firstStopped = now;
            if (now - *m_firstStopped < kStop)
                return 0;
        }
        if (m_next == m_secondStop && !m_secondStopped) {
            m_secondStopped = now;
            std::this_thread::sleep_for(kStop);
        }
        const int stop = m_next < m_firstStop ? m_firstStop : m_next < m_secondStop ? m_secondStop : m_total;
        const int piece = std::min(frames, stop - m_next.load());
        for (int i = 0; i < piece; ++i)
            out[2 * i] = out[2 * i + 1] = float(m_next + i + 1) / 65536.0f;
        m_next += piece;
        return piece;
    }
    bool isIdle() const noexcept override { return m_next.load() >= m_total; }

    // Longer than the output holds, so that it runs dry.
    static constexpr auto kStop = std::chrono::milliseconds(350);
    const int m_firstStop;
    const int m_secondStop;
    const int m_total;
    std::atomic<int> m_next{0};
    std::optional<std::chrono::steady_clock::time_point> m_firstStopped;
    std::optional<std::chrono::steady_clock::time_point> m_secondStopped;
};

} // namespace

// The real-time test output tells the silence it played because its writer
// was kept from its turn (a loaded machine) from silence while the writer
// went on looking at it with nothing to give (audio late at its source, a
// fault of the player's), so that a test can retry the one and fail on the
// other.
TEST(AlsaPcmSinkRealtime, TellsAWriterKeptFromItsTurnFromAWriterWithNothingToGive)
{
    constexpr int kRate = 48000;
    const vesk::test::RealtimeAlsaOutput output(kRate);
    AlsaPcmDevice::Request request;
    request.deviceName = QStringLiteral("default");
    request.sampleRate = kRate;
    request.channels = 2;
    constexpr int kFirstStop = kRate * 3 / 10;
    constexpr int kSecondStop = kRate * 6 / 10;
    constexpr int kTotal = kRate * 9 / 10;
    StoppingSource source(kFirstStop, kSecondStop, kTotal);
    auto sink = AlsaPcmSink::open(request, &source);
    ASSERT_TRUE(sink.ok()) << sink.error().message.toStdString();
    (*sink)->start();
    ASSERT_TRUE(vesk::test::waitUntil([&] { return output.heard().size() / 2 >= size_t(kTotal); }));
    sink->reset();

    bool firstStopSilent = false;
    bool secondStopSilent = false;
    for (const vesk::test::RealtimeAlsaOutput::Gap& gap : output.gaps()) {
        SCOPED_TRACE(::testing::Message() << gap.frames << " frames of silence before frame " << gap.beforeFrame);
        if (gap.beforeFrame == kFirstStop) {
            // A loaded machine may keep the writer from a look or two here
            // too; the silence as a whole is its source's.
            firstStopSilent = firstStopSilent || !output.writerWasAway(gap);
        } else if (gap.beforeFrame == kSecondStop) {
            secondStopSilent = true;
            EXPECT_TRUE(output.writerWasAway(gap)) << "silence while the writer was kept away is not told as such";
        } else if (gap.beforeFrame < kTotal) {
            EXPECT_TRUE(output.writerWasAway(gap)) << "silence where the source had frames to give";
        }
    }
    EXPECT_TRUE(firstStopSilent) << "the silence of a source with nothing to give was told as a writer kept away";
    EXPECT_TRUE(secondStopSilent) << "the output did not run dry while its writer was away";
}
