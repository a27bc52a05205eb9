/*
 * Checks the studio screen's helpers that turn engine values into display text, plus the few that
 * derive a value: a converter configuration, a proposed file name, a device UID. Most tests run a
 * small table of inputs and expected results through one helper, and a failure in the looped
 * number tables prints the input that caused it. The helpers are called directly, without a window
 * or an engine. Limits and odd inputs (empty queue, NaN, zero level) sit in the same tables as the
 * ordinary ones.
 */
#include "ui/studio/StudioEngineText.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace StudioEngineText;

TEST(StudioEngineText, QueuePositionCountsFromOneAndAnEmptyQueueReadsOneOfOne)
{
    // The index counts from zero, so 2 of 12 reads "3/12". With a count of 0 the total is raised
    // to 1 as well.
    const struct {
        std::int64_t index, count;
        const char* text;
    } cases[] = {{0, 0, "1/1"}, {0, 1, "1/1"}, {2, 12, "3/12"}, {11, 12, "12/12"}};
    for (const auto& c : cases)
        EXPECT_EQ(queuePositionText(c.index, c.count), QString::fromUtf8(c.text)) << c.index << " " << c.count;
}

TEST(StudioEngineText, SlotMenuListsAtMostFiveHundredPlugInsTitledByMakerAndName)
{
    // One more than the 500 the menu may list: entry 500 must be dropped, which leaves "Maker 499"
    // last.
    std::vector<VeskAudioUnitDescriptor> available(501);
    for (size_t index = 0; index < available.size(); ++index) {
        available[index].manufacturer = QStringLiteral("Maker %1").arg(index);
        available[index].name = QStringLiteral("Reverb %1").arg(index);
    }
    const QStringList items = slotMenuItems(available);
    ASSERT_EQ(items.size(), kSlotMenuLimit);
    EXPECT_EQ(items.first(), QStringLiteral("Maker 0 \u2014 Reverb 0"));
    EXPECT_EQ(items.last(), QStringLiteral("Maker 499 \u2014 Reverb 499"));
    EXPECT_EQ(slotMenuItems({}).size(), 0);
    EXPECT_EQ(slotMenuTitle(std::nullopt), QStringLiteral("Choose Plug-in"));
    EXPECT_EQ(slotMenuTitle(QStringLiteral("Calf Reverb")), QStringLiteral("Calf Reverb"));
    EXPECT_EQ(slotLabel(0), QStringLiteral("Slot 1"));
    EXPECT_EQ(slotLabel(2), QStringLiteral("Slot 3"));
}

TEST(StudioEngineText, TheMasteringRateIsClampedAndTheRenderIsNamedAfterItsSource)
{
    // Rates above 768,000 are cut to it; negative and NaN rates become 0. NaN equals nothing, so
    // that row passes only if the NaN was really replaced.
    const struct {
        double typed, stored;
    } rates[] = {{1'000'000, 768'000}, {96'000, 96'000}, {-5, 0}, {0, 0}, {std::nan(""), 0}};
    for (const auto& rate : rates) {
        const VeskSRCConfiguration made
            = masteringConfiguration(VeskSRCProfile::mastering, VeskSRCPhase::minimum, rate.typed);
        EXPECT_EQ(made.targetSampleRate, rate.stored) << rate.typed;
        EXPECT_EQ(made.profile, VeskSRCProfile::mastering);
        EXPECT_EQ(made.phase, VeskSRCPhase::minimum);
        EXPECT_EQ(made.cutoffPercent, 95);
        EXPECT_EQ(made.stopbandAttenuationDB, 120);
    }
    // Only the last extension goes: "a.b.wav" keeps "a.b".
    const struct {
        const char* source;
        const char* proposed;
    } names[] = {{"/music/Track 01.flac", "Track 01-SRC.caf"}, {"/music/a.b.wav", "a.b-SRC.caf"},
        {"/music/Plain", "Plain-SRC.caf"}};
    for (const auto& name : names)
        EXPECT_EQ(proposedRenderName(QString::fromUtf8(name.source)), QString::fromUtf8(name.proposed));
    EXPECT_EQ(renderedResultText(QStringLiteral("/out/Track 01-SRC.caf")), QStringLiteral("SRC rendered: Track 01-SRC.caf"));
    EXPECT_EQ(phaseTitle(VeskSRCPhase::intermediate), QStringLiteral("Intermediate"));
    EXPECT_EQ(profileTitle(VeskSRCProfile::veryHigh), QStringLiteral("Very High"));
}

TEST(StudioEngineText, MeterDecibelsAndTheFormatLine)
{
    // The value is 20 * log10(level): 0.5 gives -6.02. 0.999 gives about -0.009, which rounds to
    // zero but keeps its minus sign. Zero and below have no logarithm and read as minus infinity.
    const struct {
        float level;
        const char* text;
    } levels[] = {{1.0f, "+0.0 dB"}, {0.5f, "-6.0 dB"}, {0.999f, "-0.0 dB"}, {1.2f, "+1.6 dB"},
        {0.0f, "\u2212\u221e dB"}, {-0.3f, "\u2212\u221e dB"}};
    for (const auto& c : levels)
        EXPECT_EQ(meterDecibelText(c.level), QString::fromUtf8(c.text)) << c.level;
    EXPECT_EQ(meterLevelText(0.5f, 1.0f), QStringLiteral("P -6.0 dB \u00b7 TP +0.0 dB"));

    VeskSignalPathSnapshot snapshot;
    // The fraction is cut off, not rounded: 44,100.9 reads "44100 Hz".
    snapshot.sampleRate = 44'100.9;
    snapshot.bitDepth = 24;
    snapshot.channelCount = 2;
    snapshot.audioUnitsActive = 1;
    EXPECT_EQ(signalFormatParts(snapshot),
        QStringList({"44100 Hz", "24-bit", "2 ch", "SRC bypassed", "1 plug-in active"}));
    snapshot.srcActive = true;
    snapshot.audioUnitsActive = 3;
    snapshot.sampleRate = 0;
    EXPECT_EQ(signalFormatParts(snapshot), QStringList({"0 Hz", "24-bit", "2 ch", "SRC active", "3 plug-ins active"}));
}

TEST(StudioEngineText, TheSystemDefaultOutputNamesNoDirectDevice)
{
    EXPECT_EQ(directDeviceUID(QStringLiteral("system-default-output")), QString());
    EXPECT_EQ(directDeviceUID(QStringLiteral("hw:CARD=DAC,DEV=0")), QStringLiteral("hw:CARD=DAC,DEV=0"));
}

} // namespace
} // namespace vesk
