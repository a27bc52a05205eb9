/*
 * Exercises rate queries, device listing and PCM opening against test configurations instead of
 * real hardware. The fixture installs a configuration whose devices write WAV files into its
 * folder, so a test can read back what was played. ConstrainedAlsaOutput stands in for a card with
 * narrow limits, to show when conversion is given up for the card's own rate. The last test needs
 * no ALSA device and checks only how names are built.
 */
#include "OutputDeviceAlsaConfig.h"

#include "platform/alsa/AlsaDeviceEnumerator.h"
#include "platform/alsa/AlsaPcmDevice.h"
#include "platform/alsa/AlsaDeviceRates.h"
#include "support/QtTestPrinters.h"
#include "support/RealtimeAlsaOutput.h"

#include <gtest/gtest.h>

#include <vector>

namespace vesk {
namespace {

class AlsaDeviceTest : public ::testing::Test {
protected:
    // Initialised with the fixture, so the configuration is in place before a test body makes its
    // first ALSA call.
    const QString folder = test::installOutputDeviceAlsaConfig();
};

TEST_F(AlsaDeviceTest, aDeviceThatTakesEveryRateGivesOneRange)
{
    const auto rates = AlsaDeviceRates::query(QStringLiteral("hw:CARD=Probe,DEV=0"));
    ASSERT_TRUE(rates.ok()) << rates.error().message.toStdString();
    // One entry that reaches both bounds below means no gap was reported between 8000 and 768000.
    ASSERT_EQ(rates->size(), 1);
    EXPECT_LE(rates->first().minimum, 8000u);
    EXPECT_GE(rates->first().maximum, 768000u);
}

TEST_F(AlsaDeviceTest, failuresKeepAlsasCodeAndSayWhichDevice)
{
    const auto rates = AlsaDeviceRates::query(QStringLiteral("nosuchdevice"));
    ASSERT_FALSE(rates.ok());
    EXPECT_LT(rates.error().code, 0);
    EXPECT_EQ(rates.error().domain, VeskError::Domain::Device);
    EXPECT_TRUE(rates.error().message.contains(QStringLiteral("\u201Cnosuchdevice\u201D")));
    EXPECT_TRUE(rates.error().message.endsWith(QLatin1Char('.')));

    // Opening is a separate path from the rate query, so the same form of error is checked again
    // here.
    alsa::AlsaPcmDevice::Request request;
    request.deviceName = QStringLiteral("nosuchdevice");
    const auto output = alsa::AlsaPcmDevice::open(request);
    ASSERT_FALSE(output.ok());
    EXPECT_LT(output.error().code, 0);
    EXPECT_EQ(output.error().domain, VeskError::Domain::Device);
    EXPECT_TRUE(output.error().message.contains(QStringLiteral("\u201Cnosuchdevice\u201D")));
}

TEST_F(AlsaDeviceTest, theDefaultOutputIsReadFromTheConfiguration)
{
    const auto output = AlsaDeviceEnumerator::defaultOutput();
    EXPECT_TRUE(output.defined);
    EXPECT_EQ(output.description, QStringLiteral("Test Default Output"));
    // This configuration has no cards: only what exists is listed.
    for (const AlsaPlaybackDevice& device : AlsaDeviceEnumerator::playbackDevices(1024))
        EXPECT_TRUE(device.uid().startsWith(QStringLiteral("hw:CARD=")));
}

TEST_F(AlsaDeviceTest, anOutputOpenedAtAnExactRatePlaysAtIt)
{
    {
        alsa::AlsaPcmDevice::Request request;
        request.deviceName = QStringLiteral("hw:CARD=Write,DEV=1");
        request.sampleRate = 96000;
        request.exactRate = true;
        auto output = alsa::AlsaPcmDevice::open(request);
        ASSERT_TRUE(output.ok()) << output.error().message.toStdString();
        EXPECT_EQ((*output)->negotiated().sampleRate, 96000);
        // Interleaved stereo: 960 frames take 1920 floats and last 10 ms at 96000 Hz. write counts
        // frames, not samples.
        const std::vector<float> silence(2 * 960, 0.0f);
        ASSERT_EQ((*output)->write(silence.data(), 960), 960);
        (*output)->drain();
    }
    // The file name carries the card, the device and the rate, so a stream opened at another rate
    // would not be found here.
    const auto wav = test::readWrittenWav(folder + QStringLiteral("/hw-Write-1-96000.wav"));
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.sampleRate, 96000u);
    EXPECT_EQ(wav.channels, 2u);
    EXPECT_EQ(wav.frames, 960);
}

// ALSA's plug layer converting 44.1 kHz to a card that runs at 48 kHz only.
// A card that takes one period size only (4096 frames of float stereo) has
// no buffer and period near the ones asked that the converter can match at
// 44.1 kHz, in either order: the card then runs at its own rate, unconverted
// by ALSA. One that takes nothing at all is refused with ALSA's reason.
TEST_F(AlsaDeviceTest, aConvertingOutputRunsAtTheCardsOwnRateWhereItCannotConvert)
{
    struct Case {
        const char* name;
        test::ConstrainedAlsaOutput::Limits limits;
        int rate; // 0: refused
    } cases[] = {
        {"any period", {48000, 0, false}, 44100},
        {"one period size", {48000, 4096 * 2 * 4, false}, 48000},
        {"no configuration", {48000, 0, true}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the output, so each round destroys the output first and the card after
        // it.
        const test::ConstrainedAlsaOutput card(c.limits);
        alsa::AlsaPcmDevice::Request request;
        // No device name is set, which is why the refusal below names the default device.
        // exactRate is left alone too, so a result of 48000 is accepted for a request of 44100.
        request.sampleRate = 44100;
        const auto output = alsa::AlsaPcmDevice::open(request);
        if (c.rate == 0) {
            ASSERT_FALSE(output.ok());
            EXPECT_EQ(output.error().code, -EINVAL);
            EXPECT_EQ(output.error().message,
                QStringLiteral("The output device \u201Cdefault\u201D could not be configured (ALSA error -22: "
                               "Invalid argument)."));
            continue;
        }
        ASSERT_TRUE(output.ok()) << output.error().message.toStdString();
        const auto& negotiated = (*output)->negotiated();
        EXPECT_EQ(negotiated.sampleRate, c.rate);
        EXPECT_TRUE(negotiated.throughPlugLayer);
        // Near the buffer asked, not the card's longest (many seconds).
        EXPECT_GE(negotiated.bufferFrames, 2 * negotiated.periodFrames);
        // A quarter of a second: 11025 frames at 44100 Hz, 12000 at 48000 Hz. With a period of
        // 4096 frames the two checks leave 8192 to 12000.
        EXPECT_LE(negotiated.bufferFrames, c.rate / 4);
    }
}

TEST(AlsaPlaybackDevice, namesAndUid)
{
    const AlsaPlaybackDevice device{1, QStringLiteral("PCH"), QStringLiteral("HDA Intel PCH"), 3, QStringLiteral("HDMI 0")};
    EXPECT_EQ(device.uid(), QStringLiteral("hw:CARD=PCH,DEV=3"));
    EXPECT_EQ(device.convertingPcmName(), QStringLiteral("plughw:CARD=PCH,DEV=3"));
    EXPECT_EQ(device.displayName(), QStringLiteral("HDA Intel PCH: HDMI 0"));
    // A device name equal to the card's, or an empty one, adds nothing, so the card's name stands
    // alone without the colon.
    EXPECT_EQ((AlsaPlaybackDevice{1, QStringLiteral("X"), QStringLiteral("USB"), 0, QStringLiteral("USB")}).displayName(),
        QStringLiteral("USB"));
    EXPECT_EQ((AlsaPlaybackDevice{1, QStringLiteral("X"), QStringLiteral("USB"), 0, QString()}).displayName(),
        QStringLiteral("USB"));
}

} // namespace
} // namespace vesk
