#include "support/AlsaCaptureConfig.h"

#include "platform/alsa/AlsaPcmSink.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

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
