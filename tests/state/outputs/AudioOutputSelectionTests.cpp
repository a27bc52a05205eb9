/*
 * Drives an output selection with an in-memory host and a device table that the test edits between
 * calls. A refresh finishes asynchronously, so its effect on the host is read only after the
 * selection reports that it is idle. The same table then gets its device back while the host is
 * terminating, to show that neither a device change nor a direct refresh lists it.
 */
#include "playback/OutputTestDoubles.h"

#include "state/outputs/AudioOutputSelection.h"
#include "state/queue/QueuePreferences.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

const AlsaPlaybackDevice kUsb{1, QStringLiteral("USB"), QStringLiteral("USB Audio"), 0, QStringLiteral("Analog")};

struct Host : AudioOutputSelection::Host {
    bool terminating = false;
    QString selected = QueuePreferences::kSystemDefaultOutput;
    std::optional<QString> message;
    bool didPrepareForTermination() const override { return terminating; }
    QString selectedAudioOutputUID() const override { return selected; }
    void setSelectedAudioOutputUID(const QString& uid) override { selected = uid; }
    void setErrorMessage(const std::optional<QString>& text) override { message = text; }
};

} // namespace

// The selection works over its host's setting alone: a device that left the
// listing falls back to the system default without a message, and once the
// host is terminating a device change lists nothing more.
TEST(AudioOutputSelection, AGoneDeviceFallsBackAndTerminationStopsRefreshes)
{
    auto devices = std::make_shared<TableDeviceSource>();
    devices->devices = {kUsb};
    Host host;
    host.selected = kUsb.uid();
    // Both slots, like the host, are declared before the selection built on them, so they are
    // destroyed after it.
    VeskOperationSlot refresh;
    VeskOperationSlot switching;
    AudioOutputSelection outputs(host, devices, refresh, switching);

    devices->devices = {};
    outputs.refreshAudioOutputs(0, 0);
    ASSERT_TRUE(waitUntil([&] { return !outputs.isRefreshingAudioOutputs(); }));
    EXPECT_EQ(host.selected, QueuePreferences::kSystemDefaultOutput);
    EXPECT_FALSE(host.message.has_value());

    host.terminating = true;
    // Taken before the device returns to the table, so a listing made after this point would show
    // up as a different count.
    const qsizetype listed = outputs.audioOutputDevices().size();
    devices->devices = {kUsb};
    outputs.handleOutputDevicesChanged();
    outputs.refreshAudioOutputs(0, 0);
    // The condition never holds, so this waits out the full 50 ms, giving a refresh that started
    // by mistake time to show itself. The result is ignored because running out of time is
    // expected.
    waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(outputs.isRefreshingAudioOutputs());
    EXPECT_EQ(outputs.audioOutputDevices().size(), listed);
}
