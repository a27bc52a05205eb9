/*
 * Checks which parameter groups are reported when two DSP configurations are compared, by editing
 * a copy of the defaults and matching the result against an expected list.
 */
#include "playback/AudioDSPParameterGroup.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vesk;

namespace {

using Group = AudioDSPParameterGroup;

// One changed group goes to the tap alone; none or several send everything.
TEST(AudioDSPParameterGroup, NamesTheGroupsThatChanged)
{
    struct Case {
        const char* name;
        std::function<void(AudioDSPConfiguration&)> change;
        QList<Group> expected;
    };
    const Case cases[] = {
        {"nothing", [](AudioDSPConfiguration&) {}, {}},
        {"crossfeed amount", [](AudioDSPConfiguration& c) { c.crossfeedAmount = 0.5f; }, {Group::Crossfeed}},
        {"one band", [](AudioDSPConfiguration& c) { c.equalizerBandGainsDB[30] = 3.0f; }, {Group::Equalizer}},
        {"noise shaping", [](AudioDSPConfiguration& c) { c.noiseShaping = 0.5f; }, {Group::Dither}},
        {"one solo", [](AudioDSPConfiguration& c) { c.channelSolos[7] = true; }, {Group::ChannelMixer}},
        {"preamp and a mixer gain", [](AudioDSPConfiguration& c) {
             // Two edits in different groups give two entries. The list comparison is
             // order-sensitive, so Equalizer must come before ChannelMixer.
             c.equalizerPreampDB = -3.0f;
             c.channelGainsDB[0] = -1.0f;
         }, {Group::Equalizer, Group::ChannelMixer}},
    };
    const AudioDSPConfiguration previous = AudioDSPConfiguration::defaultConfiguration();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy, so edits from earlier rows cannot add groups to
        // later ones.
        AudioDSPConfiguration next = previous;
        c.change(next);
        EXPECT_EQ(changedDSPParameterGroups(previous, next), c.expected);
    }
}

} // namespace
