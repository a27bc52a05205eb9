/*
 * Checks the audio output menu against a fixed table of playback devices, so the expected rows and
 * titles don't depend on the machine's hardware. One test drives the menu inside a window: it
 * waits for the device listing to settle, rebuilds the menu, triggers rows and reads the choice
 * back from the state. The other needs no window and asks only for the title that a given state
 * produces.
 */
#include "ui/UiTestSupport.h"

#include "ui/main/AudioOutputMenu.h"
#include "ui/main/PlaybackControlsPanel.h"

#include "state/queue/QueuePreferences.h"

#include <QMenu>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::TableDeviceSource;
using test::WindowHarness;
using test::waitUntil;

const AlsaPlaybackDevice kUsb{1, QStringLiteral("USB"), QStringLiteral("USB Audio"), 0, QStringLiteral("Analog")};
const AlsaPlaybackDevice kHdmi{2, QStringLiteral("HDMI"), QStringLiteral("HDMI Out"), 3, QString()};

// Flattens the menu into strings, with "--" for a separator, so one comparison covers row order,
// grouping and text.
QStringList rowTitles(QMenu* menu)
{
    QStringList titles;
    for (QAction* action : menu->actions())
        titles.append(action->isSeparator() ? QStringLiteral("--") : action->text());
    return titles;
}

// Returns the first action whose text matches exactly, or nullptr if none does; callers that
// dereference the result rely on the title being present.
QAction* row(QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

// The menu lists the system default and every device, checks the chosen
// one and switches through the state; its title names the choice.
TEST(AudioOutputMenu, ListsDevicesAndChoosingOneSwitchesTheOutput)
{
    auto devices = std::make_shared<TableDeviceSource>();
    devices->devices = {kUsb, kHdmi};
    WindowHarness h(devices);
    AppState& state = h.appState();
    AudioOutputMenu* output = h.window.controlsPanel()->outputMenu();
    // Two devices are supplied but three entries are awaited, because the state's list holds one
    // more than the table.
    ASSERT_TRUE(waitUntil([&] { return !state.isRefreshingAudioOutputs() && state.audioOutputDevices().size() == 3; }));

    output->rebuildMenu();
    QStringList expected{QStringLiteral("System Default (Test Default)"), QStringLiteral("--")};
    // Device names come from the state, so the extra entry is expected too without being spelled
    // out here.
    for (const AudioOutputDevice& device : state.audioOutputDevices())
        expected.append(device.name);
    expected << QStringLiteral("--") << QStringLiteral("Refresh Outputs");
    EXPECT_EQ(rowTitles(output->menu()), expected);
    EXPECT_TRUE(row(output->menu(), expected.front())->isChecked());
    EXPECT_EQ(output->text(), QStringLiteral("Output: System Default"));

    row(output->menu(), kUsb.displayName())->trigger();
    ASSERT_TRUE(waitUntil([&] { return state.selectedAudioOutputUID() == kUsb.uid(); }));
    // The button text must already follow the selection here, before the menu is rebuilt.
    EXPECT_EQ(output->text(), kUsb.displayName());
    output->rebuildMenu();
    EXPECT_TRUE(row(output->menu(), kUsb.displayName())->isChecked());
    EXPECT_FALSE(row(output->menu(), expected.front())->isChecked());

    row(output->menu(), expected.front())->trigger();
    EXPECT_EQ(state.selectedAudioOutputUID(), QueuePreferences::kSystemDefaultOutput);
    // While the list is being read again, the refresh item waits.
    EXPECT_TRUE(state.isRefreshingAudioOutputs());
    output->rebuildMenu();
    EXPECT_EQ(output->menu()->actions().front()->text(), QStringLiteral("Detecting Outputs\u2026"));
    EXPECT_FALSE(row(output->menu(), QStringLiteral("Refreshing Outputs"))->isEnabled());
}

TEST(AudioOutputMenu, TitleFollowsTheSelectionAndTheRefresh)
{
    auto devices = std::make_shared<TableDeviceSource>();
    devices->devices = {kUsb};
    test::StateHarness h(devices);
    AppState& state = *h.state;
    // No device known yet while the first listing runs.
    if (state.isRefreshingAudioOutputs() && state.audioOutputDevices().isEmpty()) {
        EXPECT_EQ(AudioOutputMenu::outputMenuTitle(state), QStringLiteral("Output: Detecting"));
    }
    ASSERT_TRUE(waitUntil([&] { return !state.isRefreshingAudioOutputs() && !state.audioOutputDevices().isEmpty(); }));
    EXPECT_EQ(AudioOutputMenu::outputMenuTitle(state), QStringLiteral("Output: System Default"));
    // This UID matches no device in the table, so the title falls back to plain "Output" instead
    // of naming a device.
    state.setSelectedAudioOutputUID(QStringLiteral("hw:CARD=Gone,DEV=0"));
    EXPECT_EQ(AudioOutputMenu::outputMenuTitle(state), QStringLiteral("Output"));
}

} // namespace
} // namespace vesk
