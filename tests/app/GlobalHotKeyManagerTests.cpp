#include "app/GlobalHotKeyManager.h"

#include "state/AppStateTestSupport.h"
#include "support/PrivateXDisplay.h"

#include "state/hotkeys/GlobalHotKeyKeyOption.h"
#include "state/hotkeys/GlobalHotKeySettingsStore.h"

#include "platform/x11/X11HotKeyGrabber.h"
#include "radio/InternetRadioStore.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

using Key = GlobalHotKeyBinding;

// An X error code: the combination is grabbed by another client.
constexpr int kBadAccess = 10;

// A state over scratch files and a private X display on which keys are
// pressed with xdotool.
class GlobalHotKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!display.isRunning())
            GTEST_SKIP() << "no Xvfb: " << display.errorText().toStdString();
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "no xdotool";
    }

    void press(const QString& keys)
    {
        ASSERT_EQ(display.xdotool({QStringLiteral("key"), keys}), 0) << keys.toStdString();
    }

    // Whether another X client could take `key` with `modifiers` now, that
    // is, whether Vesk holds no grab of it.
    bool isFreeForOthers(int key, Qt::KeyboardModifiers modifiers)
    {
        auto other = X11HotKeyGrabber::open(display.name());
        return other.ok() && (*other)->grab(1, key, modifiers) == 0;
    }

    PrivateXDisplay display;
    StateHarness h;
};

// Adds a station named `name` to `radio` and gives it `preset`.
void addStationWithPreset(InternetRadioStore& radio, const QString& name, qint64 preset)
{
    radio.add(*InternetRadioStation::fromLiteral(name, QStringLiteral("https://radio.example/") + name,
        std::nullopt, {}, {}, {}, std::nullopt));
    // A copy: assigning the preset replaces the store's list of stations.
    const QList<InternetRadioStation> stations = radio.stations();
    for (const InternetRadioStation& station : stations) {
        if (station.name == name)
            radio.assignPreset(preset, station.id);
    }
}

} // namespace

// The factory defaults are all registered; pressing them on the display
// drives the state, with or without Num Lock and Caps Lock on.
TEST_F(GlobalHotKeys, PressedKeysPerformTheirActions)
{
    AppState& state = *h.state;
    state.replaceQueue(h.makeQueue(QStringLiteral("a b c")), 0);
    state.setVolume(0.5f);
    GlobalHotKeyManager manager(state, h.globalHotKeys(), display.name());
    ASSERT_TRUE(manager.isAvailable());
    EXPECT_TRUE(h.globalHotKeys().registrationMessages().isEmpty());
    EXPECT_FALSE(h.globalHotKeys().unavailableMessage().has_value());
    for (const Key& binding : Key::factoryDefaults()) {
        const GlobalHotKeyKeyOption key = *GlobalHotKeyKeyOption::option(binding.keyCode);
        Qt::KeyboardModifiers modifiers;
        if (binding.modifiers & Key::kControlMask)
            modifiers |= Qt::ControlModifier;
        if (binding.modifiers & Key::kAltMask)
            modifiers |= Qt::AltModifier;
        if (binding.modifiers & Key::kSuperMask)
            modifiers |= Qt::MetaModifier;
        EXPECT_FALSE(isFreeForOthers(key.qtKey, modifiers)) << key.title.toStdString();
    }

    press(QStringLiteral("ctrl+alt+Up"));
    ASSERT_TRUE(waitUntil([&] { return state.volume() > 0.5f; }));
    EXPECT_FLOAT_EQ(state.volume(), 0.55f);

    press(QStringLiteral("ctrl+alt+Right"));
    ASSERT_TRUE(waitUntil([&] { return state.currentIndex() == 1; }));

    press(QStringLiteral("Num_Lock"));
    press(QStringLiteral("Caps_Lock"));
    press(QStringLiteral("ctrl+alt+Down"));
    ASSERT_TRUE(waitUntil([&] { return state.volume() < 0.55f; }));
    EXPECT_FLOAT_EQ(state.volume(), 0.5f);
    press(QStringLiteral("Num_Lock"));
    press(QStringLiteral("Caps_Lock"));

    press(QStringLiteral("super+alt+space"));
    EXPECT_TRUE(waitUntil([&] { return state.isPlaying(); }));
}

// Problems are reported per action and keep the other actions working; an
// edit is registered after its save.
TEST_F(GlobalHotKeys, RegistrationReportsEachActionsProblem)
{
    AppState& state = *h.state;
    GlobalHotKeySettingsStore& store = h.globalHotKeys();
    // Another program holds Ctrl+Alt+Left before Vesk starts.
    auto other = X11HotKeyGrabber::open(display.name());
    ASSERT_TRUE(other.ok());
    ASSERT_EQ((*other)->grab(1, Qt::Key_Left, Qt::ControlModifier | Qt::AltModifier), 0);

    store.update({GlobalHotKeyAction::next, true, 3, 0});  // F without a modifier
    store.update({GlobalHotKeyAction::volumeDown, false, 3, 0});  // disabled: no complaint
    store.update({GlobalHotKeyAction::radioPreset2, true, 18, Key::kControlMask | Key::kAltMask});  // preset 1's keys
    store.flushPendingCommit();

    InternetRadioStore radio(h.folder + QStringLiteral("/stations.json"), *h.preferences);
    addStationWithPreset(radio, QStringLiteral("One"), 1);
    QStringList started;
    GlobalHotKeyManager manager(state, store, display.name());
    manager.setRadioPresetHandlers([&]() -> InternetRadioStore& { return radio; },
        [&](const InternetRadioStation& s) { started.append(s.name); });

    const GlobalHotKeyMessages expected{
        {GlobalHotKeyAction::previous, GlobalHotKeyManager::rejectedMessage(kBadAccess)},
        {GlobalHotKeyAction::next, GlobalHotKeyManager::kNoModifierMessage},
        {GlobalHotKeyAction::radioPreset2, GlobalHotKeyManager::kDuplicateMessage},
    };
    EXPECT_EQ(store.registrationMessages(), expected);
    EXPECT_TRUE(isFreeForOthers(Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier));  // volume down disabled
    press(QStringLiteral("ctrl+alt+1"));
    ASSERT_TRUE(waitUntil([&] { return !started.isEmpty(); }));
    EXPECT_EQ(started, QStringList{QStringLiteral("One")});

    // The other program lets go; next gets a modifier; volume up is turned off.
    other = X11HotKeyGrabber::open(display.name());
    store.update({GlobalHotKeyAction::next, true, 3, Key::kControlMask | Key::kAltMask});
    store.update({GlobalHotKeyAction::volumeUp, false, 126, Key::kControlMask | Key::kAltMask});
    ASSERT_TRUE(waitUntil([&] { return !store.registrationMessages().contains(GlobalHotKeyAction::next); }));
    // Previous, refused before, is tried again by every pass and now holds.
    EXPECT_EQ(store.registrationMessages(),
        (GlobalHotKeyMessages{{GlobalHotKeyAction::radioPreset2, GlobalHotKeyManager::kDuplicateMessage}}));
    EXPECT_FALSE(isFreeForOthers(Qt::Key_Left, Qt::ControlModifier | Qt::AltModifier));
    EXPECT_TRUE(isFreeForOthers(Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier));
    state.replaceQueue(h.makeQueue(QStringLiteral("a b")), 0);
    press(QStringLiteral("ctrl+alt+f"));
    ASSERT_TRUE(waitUntil([&] { return state.currentIndex() == 1; }));

    // A reset registers everything again.
    store.resetToDefaults();
    EXPECT_TRUE(store.registrationMessages().isEmpty());
    EXPECT_FALSE(isFreeForOthers(Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier));
}

TEST_F(GlobalHotKeys, ShutdownSavesAWaitingEditAndReleasesEveryKey)
{
    AppState& state = *h.state;
    GlobalHotKeySettingsStore& store = h.globalHotKeys();
    GlobalHotKeyManager manager(state, store, display.name());
    store.update({GlobalHotKeyAction::playPause, true, 3, Key::kControlMask | Key::kShiftMask});

    manager.shutdown();
    EXPECT_FALSE(store.hasPendingCommit());
    EXPECT_EQ(GlobalHotKeySettingsStore::decode(h.preferences->dataValue(GlobalHotKeySettingsStore::kPreferenceKey))
                  .at(int(GlobalHotKeyAction::playPause)).keyCode, 3u);
    EXPECT_FALSE(bool(store.onBindingsChanged));
    EXPECT_TRUE(isFreeForOthers(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_TRUE(isFreeForOthers(Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier));
    const float volume = state.volume();
    manager.perform(hotKeyID(GlobalHotKeyAction::volumeUp));
    manager.shutdown();
    EXPECT_EQ(state.volume(), volume);
}

// The X server going away ends the hot keys, not the player.
TEST_F(GlobalHotKeys, ALostDisplayEndsTheHotKeysButNotTheProcess)
{
    AppState& state = *h.state;
    GlobalHotKeyManager manager(state, h.globalHotKeys(), display.name());
    ASSERT_TRUE(manager.isAvailable());
    h.globalHotKeys().update({GlobalHotKeyAction::next, true, 3, 0});
    h.globalHotKeys().flushPendingCommit();
    ASSERT_FALSE(h.globalHotKeys().registrationMessages().isEmpty());
    display.stop();

    ASSERT_TRUE(waitUntil([&] { return h.globalHotKeys().unavailableMessage().has_value(); }));
    EXPECT_EQ(h.globalHotKeys().unavailableMessage(), GlobalHotKeyManager::kUnavailableMessage);
    EXPECT_TRUE(h.globalHotKeys().registrationMessages().isEmpty());
    h.globalHotKeys().update({GlobalHotKeyAction::next, true, 3, Key::kControlMask});
    h.globalHotKeys().flushPendingCommit();
    manager.shutdown();
}

// What each action does to the state, keys aside.
TEST(GlobalHotKeyManager, ActionsAndTheirLimits)
{
    struct Case {
        const char* label;
        GlobalHotKeyAction action;
        float volume;
        const char* queue;
        std::optional<qsizetype> current;
        float expectedVolume;
        std::optional<qsizetype> expectedCurrent;
    };
    const Case cases[] = {
        {"volume up", GlobalHotKeyAction::volumeUp, 0.5f, "", std::nullopt, 0.55f, std::nullopt},
        {"volume up near the top", GlobalHotKeyAction::volumeUp, 0.98f, "", std::nullopt, 1.0f, std::nullopt},
        {"volume up at the top", GlobalHotKeyAction::volumeUp, 1.0f, "", std::nullopt, 1.0f, std::nullopt},
        {"volume down near zero", GlobalHotKeyAction::volumeDown, 0.03f, "", std::nullopt, 0.0f, std::nullopt},
        {"volume down by one step", GlobalHotKeyAction::volumeDown, 0.05f, "", std::nullopt, 0.0f, std::nullopt},
        {"next with an empty queue", GlobalHotKeyAction::next, 0.5f, "", std::nullopt, 0.5f, std::nullopt},
        {"next from the last track", GlobalHotKeyAction::next, 0.5f, "a b c", 2, 0.5f, 0},
        {"previous", GlobalHotKeyAction::previous, 0.5f, "a b c", 2, 0.5f, 1},
        {"a preset without radio", GlobalHotKeyAction::radioPreset4, 0.5f, "a b", 1, 0.5f, 1},
    };
    for (const Case& c : cases) {
        StateHarness h;
        AppState& state = *h.state;
        state.replaceQueue(h.makeQueue(QString::fromLatin1(c.queue)), c.current);
        state.setVolume(c.volume);
        GlobalHotKeyManager manager(state, h.globalHotKeys(), QStringLiteral(":4242"));  // no such display
        manager.perform(hotKeyID(c.action));
        EXPECT_FLOAT_EQ(state.volume(), c.expectedVolume) << c.label;
        EXPECT_EQ(state.currentIndex(), c.expectedCurrent) << c.label;
    }
}

// Preset 4 starts the station that holds it, from a radio store made on
// first use; without such a station it does nothing.
TEST(GlobalHotKeyManager, RadioPresetsStartTheStationHoldingThem)
{
    StateHarness h;
    std::unique_ptr<InternetRadioStore> radio;
    QStringList started;
    GlobalHotKeyManager manager(*h.state, h.globalHotKeys(), QStringLiteral(":4242"));
    manager.setRadioPresetHandlers(
        [&]() -> InternetRadioStore& {
            if (!radio)
                radio = std::make_unique<InternetRadioStore>(h.folder + QStringLiteral("/stations.json"), *h.preferences);
            return *radio;
        },
        [&](const InternetRadioStation& station) { started.append(station.name); });
    EXPECT_FALSE(radio);

    manager.perform(hotKeyID(GlobalHotKeyAction::radioPreset4));
    ASSERT_TRUE(radio);
    EXPECT_TRUE(started.isEmpty());

    addStationWithPreset(*radio, QStringLiteral("Four"), 4);
    manager.perform(hotKeyID(GlobalHotKeyAction::radioPreset4));
    manager.perform(hotKeyID(GlobalHotKeyAction::radioPreset5));
    manager.perform(42);  // no action has it
    EXPECT_EQ(started, QStringList{QStringLiteral("Four")});
}

TEST(GlobalHotKeyManager, WithoutAnXDisplayHotKeysAreUnavailable)
{
    StateHarness h;
    GlobalHotKeyManager manager(*h.state, h.globalHotKeys(), QStringLiteral(":4242"));
    EXPECT_FALSE(manager.isAvailable());
    EXPECT_EQ(h.globalHotKeys().unavailableMessage(), GlobalHotKeyManager::kUnavailableMessage);
    EXPECT_TRUE(h.globalHotKeys().registrationMessages().isEmpty());
    // Edits are still kept for a session that has a display.
    h.globalHotKeys().update({GlobalHotKeyAction::next, true, 3, 0});
    h.globalHotKeys().flushPendingCommit();
    EXPECT_TRUE(h.globalHotKeys().registrationMessages().isEmpty());
}
