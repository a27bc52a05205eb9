/*
 * Checks how global hot-key bindings are loaded, edited, saved and shown as text. The store tests
 * share one harness: a test may first put a raw value into scratch preferences, then calls open(),
 * which builds the store over them and starts recording. Edits enter through update() and reach
 * the preferences after a delay, on a flush, or as part of a reset. The tests then compare the
 * recorded writes, the callbacks and the decoded saved value with what the store holds in memory.
 * The last tests need no store and check display texts, the key table and action identities.
 */
#include "state/hotkeys/GlobalHotKeyKeyOption.h"
#include "state/hotkeys/GlobalHotKeySettingsStore.h"

#include "platform/VeskPreferences.h"

#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using namespace vesk;
using namespace vesk::test;

namespace {

using Key = GlobalHotKeyBinding;

// A store over scratch preferences that records each write of the hot-key
// value and each callback.
struct StoreHarness {
    StoreHarness()
        : preferences(std::make_unique<VeskPreferences>(makeScratchFolder(QStringLiteral("hotkeys"))
              + QStringLiteral("/preferences.json")))
    {
    }

    // Call this after any stored value has been set, since the tests read the loaded bindings
    // straight after it. Recording starts once the store's constructor has returned.
    GlobalHotKeySettingsStore& open()
    {
        store = std::make_unique<GlobalHotKeySettingsStore>(*preferences);
        // The store is the context object of this connection, so the recording ends when the store
        // is destroyed. The key filter keeps writes of other preferences out of the count.
        QObject::connect(preferences.get(), &VeskPreferences::valueChanged, store.get(), [this](const QString& key) {
            if (key == GlobalHotKeySettingsStore::kPreferenceKey)
                writes.append(clock.elapsed());
        });
        store->onBindingsChanged = [this](const QSet<GlobalHotKeyAction>& changed) { callbacks.append(changed); };
        // Write times count from here in milliseconds, and tests must take their own times from
        // the same clock to compare them.
        clock.start();
        return *store;
    }

    // Reads back through the store's own decoder, so this shows what was saved and not what the
    // store has in memory.
    QList<GlobalHotKeyBinding> stored() const
    {
        return GlobalHotKeySettingsStore::decode(preferences->dataValue(GlobalHotKeySettingsStore::kPreferenceKey));
    }

    // Members are destroyed in reverse order, so the preferences outlive the store built over
    // them.
    std::unique_ptr<VeskPreferences> preferences;
    std::unique_ptr<GlobalHotKeySettingsStore> store;
    QElapsedTimer clock;
    QList<qint64> writes;
    QList<QSet<GlobalHotKeyAction>> callbacks;
};

// QJsonObject keeps its keys sorted, so "bindings" comes out before "version" here. Loading
// therefore has to find keys by name and not by place.
QByteArray storedValue(int version, const QList<QJsonObject>& bindings)
{
    QJsonArray array;
    for (const QJsonObject& binding : bindings)
        array.append(binding);
    return QJsonDocument(QJsonObject{{QStringLiteral("version"), version}, {QStringLiteral("bindings"), array}})
        .toJson(QJsonDocument::Compact);
}

// The numbers are doubles so that a case can hold values an unsigned 32-bit parameter would wrap,
// such as -1 or 4294967296.
QJsonObject bindingObject(const char* action, bool enabled, double keyCode, double modifiers)
{
    return {{QStringLiteral("action"), QLatin1String(action)}, {QStringLiteral("isEnabled"), enabled},
        {QStringLiteral("keyCode"), keyCode}, {QStringLiteral("modifiers"), modifiers}};
}

// `value` padded with spaces inside the object to exactly `size` bytes.
QByteArray paddedTo(QByteArray value, qsizetype size)
{
    // Index 1 is just past the opening brace, where JSON allows white space, so only the length
    // changes and not the meaning. The value must not already be longer than the wanted size.
    value.insert(1, QByteArray(size - value.size(), ' '));
    return value;
}

} // namespace

// What a stored value gives: the stored bindings merged over the defaults,
// or the defaults alone when the value cannot be used at all.
TEST(GlobalHotKeySettingsStore, LoadingMergesUsableStoredBindingsOverTheDefaults)
{
    const QList<Key>& defaults = Key::factoryDefaults();
    const QByteArray onlyNext = storedValue(1, {bindingObject("next", true, 3, Key::kControlMask | Key::kShiftMask)});
    QList<Key> withNext = defaults;
    // The list is indexed by the action's enum value, so the order of the defaults must match the
    // order of the enum.
    withNext[int(GlobalHotKeyAction::next)] = {GlobalHotKeyAction::next, true, 3, Key::kControlMask | Key::kShiftMask};
    QList<Key> withPrevious = defaults;
    withPrevious[int(GlobalHotKeyAction::previous)] = {GlobalHotKeyAction::previous, false, 0, Key::kModifierMask};

    struct Case {
        const char* label;
        std::optional<QByteArray> stored;
        QList<Key> expected;
    };
    // Two kinds of bad entry differ. A malformed one (unknown action, missing key, wrong type,
    // number out of range) discards the whole value, even with a good entry beside it. A
    // well-formed entry whose key code is not in the table is only skipped and does not claim its
    // action, so a later good entry for "next" still counts. Among usable duplicates the first
    // wins. Extra modifier bits are masked off: 0x1B01 loads as 0x1B00.
    const Case cases[] = {
        {"nothing stored", std::nullopt, defaults},
        {"one binding", onlyNext, withNext},
        {"exactly the size limit", paddedTo(onlyNext, GlobalHotKeySettingsStore::kMaxStoredBytes), withNext},
        {"one byte over the limit", paddedTo(onlyNext, GlobalHotKeySettingsStore::kMaxStoredBytes + 1), defaults},
        {"version 2", storedValue(2, {bindingObject("next", true, 3, 4096)}), defaults},
        {"an unknown action", storedValue(1, {bindingObject("next", true, 3, 4096), bindingObject("shuffle", true, 1, 4096)}), defaults},
        {"a modifier value over 32 bits", storedValue(1, {bindingObject("next", true, 3, 4294967296.0)}), defaults},
        {"a negative key code", storedValue(1, {bindingObject("next", true, -1, 4096)}), defaults},
        {"a missing key", QByteArray(R"({"version":1,"bindings":[{"action":"next","isEnabled":true,"keyCode":3}]})"), defaults},
        {"enabled as a string", QByteArray(R"({"version":1,"bindings":[{"action":"next","isEnabled":"true","keyCode":3,"modifiers":0}]})"), defaults},
        {"not JSON", QByteArray("{version: 1"), defaults},
        {"a key outside the table", storedValue(1, {bindingObject("next", true, 200, 4096)}), defaults},
        {"extra modifier bits", storedValue(1, {bindingObject("previous", false, 0, 0x1B01)}), withPrevious},
        {"the first of two for one action",
            storedValue(1, {bindingObject("previous", false, 0, 0x1B00), bindingObject("previous", true, 1, 4096)}), withPrevious},
        {"a bad key, then a good one for the same action",
            storedValue(1, {bindingObject("next", true, 200, 4096), bindingObject("next", true, 3, 4096 | 512)}), withNext},
        {"other keys and key order",
            QByteArray(R"({"bindings":[{"modifiers":4608,"keyCode":3,"extra":0,"isEnabled":true,"action":"next"}],"version":1,"x":[]})"), withNext},
    };
    // A new harness for each case gives it its own store and recordings.
    for (const Case& c : cases) {
        StoreHarness h;
        if (c.stored)
            h.preferences->setData(GlobalHotKeySettingsStore::kPreferenceKey, *c.stored);
        GlobalHotKeySettingsStore& store = h.open();
        EXPECT_EQ(store.bindings(), c.expected) << c.label;
        // Loading never writes back; the stored value stays as it was.
        waitUntil([] { return false; }, std::chrono::milliseconds(20));
        EXPECT_TRUE(h.writes.isEmpty()) << c.label;
        // Both sides are optionals, so with nothing stored this also checks that loading did not
        // create a value.
        EXPECT_EQ(h.preferences->dataValue(GlobalHotKeySettingsStore::kPreferenceKey), c.stored) << c.label;
    }
}

TEST(GlobalHotKeySettingsStore, ABurstOfEditsIsSavedOnceAfterTheLastEdit)
{
    StoreHarness h;
    GlobalHotKeySettingsStore& store = h.open();
    qint64 lastEdit = 0;
    for (GlobalHotKeyAction action : {GlobalHotKeyAction::next, GlobalHotKeyAction::volumeUp, GlobalHotKeyAction::radioPreset4}) {
        Key binding = store.binding(action);
        binding.isEnabled = false;
        store.update(binding);
        // Edits fall at about 0, 30 and 60 ms. If the delay ran from the first edit and not the
        // last, the write would come about 60 ms too early for the check below.
        lastEdit = h.clock.elapsed();
        // Sleeps rather than turns the event loop, so a starved machine
        // cannot stretch the gap into a pause that ends the burst.
        QThread::msleep(30);
    }
    ASSERT_TRUE(waitUntil([&] { return !h.callbacks.isEmpty(); }));
    // The condition is never true, so this waits the full time and gives a second, unwanted write
    // the chance to show up.
    waitUntil([] { return false; }, std::chrono::milliseconds(300));

    // An assertion that stops the test, because the next line reads the first element.
    ASSERT_EQ(h.writes.size(), 1);
    // Only a lower bound is checked, as a busy machine may run the timer late.
    EXPECT_GE(h.writes[0] - lastEdit, GlobalHotKeySettingsStore::kCommitDelayMs);
    ASSERT_EQ(h.callbacks.size(), 1);
    // The single callback names the actions of the whole burst together, not just the last one
    // edited.
    EXPECT_EQ(h.callbacks[0], (QSet{GlobalHotKeyAction::next, GlobalHotKeyAction::volumeUp, GlobalHotKeyAction::radioPreset4}));
    EXPECT_EQ(h.stored(), store.bindings());
    EXPECT_FALSE(h.stored()[int(GlobalHotKeyAction::volumeUp)].isEnabled);
}

// Edits that change nothing, or name a key outside the table, schedule
// nothing; a real edit keeps only the four modifier bits.
TEST(GlobalHotKeySettingsStore, EditsThatChangeNothingScheduleNothing)
{
    StoreHarness h;
    GlobalHotKeySettingsStore& store = h.open();
    store.update(store.binding(GlobalHotKeyAction::playPause));
    Key outside = store.binding(GlobalHotKeyAction::playPause);
    outside.keyCode = 200;
    store.update(outside);
    // Bit 0 lies outside the modifier mask. The default 2304 becomes 2305 here and is masked back
    // to 2304, so the binding equals the current one.
    Key onlyExtraBits = store.binding(GlobalHotKeyAction::playPause);
    onlyExtraBits.modifiers |= 1;
    store.update(onlyExtraBits);
    // One check covers the three updates above, with no event loop run in between that could have
    // finished a waiting save.
    EXPECT_FALSE(store.hasPendingCommit());

    Key edited = store.binding(GlobalHotKeyAction::playPause);
    edited.keyCode = 3;
    edited.modifiers = 0xFFFF;
    store.update(edited);
    EXPECT_TRUE(store.hasPendingCommit());
    // The edit is visible in memory while its save still waits. Masking turns 0xFFFF into 0x1B00.
    EXPECT_EQ(store.binding(GlobalHotKeyAction::playPause).modifiers, Key::kModifierMask);
}

TEST(GlobalHotKeySettingsStore, FlushSavesAWaitingEditAtOnceAndAGoneStoreSavesNothing)
{
    StoreHarness h;
    GlobalHotKeySettingsStore& store = h.open();
    Key edited = store.binding(GlobalHotKeyAction::previous);
    // Zero is a real key code, the letter A, and must not be treated as "no key".
    edited.keyCode = 0;
    store.update(edited);
    store.flushPendingCommit();
    // Checked without waiting, so the write and its change signal must both happen inside the
    // flush call.
    EXPECT_EQ(h.writes.size(), 1);
    EXPECT_EQ(h.callbacks, (QList<QSet<GlobalHotKeyAction>>{{GlobalHotKeyAction::previous}}));
    EXPECT_EQ(h.stored()[int(GlobalHotKeyAction::previous)].keyCode, 0u);
    store.flushPendingCommit();  // nothing waits any more
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(h.writes.size(), 1);

    edited.keyCode = 1;
    store.update(edited);
    h.store.reset();
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(h.writes.size(), 1);
}

TEST(GlobalHotKeySettingsStore, ResetPutsBackTheDefaultsAndSavesAtOnce)
{
    StoreHarness h;
    GlobalHotKeySettingsStore& store = h.open();
    Key edited = store.binding(GlobalHotKeyAction::radioPreset9);
    edited.isEnabled = false;
    store.update(edited);
    // Taken after the edit and before the reset, so the difference below comes from the reset
    // alone.
    const quint64 generation = store.resetGeneration();

    store.resetToDefaults();
    EXPECT_EQ(store.resetGeneration(), generation + 1);
    EXPECT_EQ(store.bindings(), Key::factoryDefaults());
    EXPECT_EQ(h.stored(), Key::factoryDefaults());
    EXPECT_EQ(h.writes.size(), 1);
    ASSERT_EQ(h.callbacks.size(), 1);
    // A reset reports the full set of actions, although only one binding differed from its
    // default.
    EXPECT_EQ(h.callbacks[0].size(), kGlobalHotKeyActionCount);
    // The edit from before the reset is not saved later.
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(h.writes.size(), 1);

    // The stored form keeps its keys in order, without spaces.
    EXPECT_TRUE(h.preferences->dataValue(GlobalHotKeySettingsStore::kPreferenceKey)->startsWith(
        R"({"version":1,"bindings":[{"action":"playPause","isEnabled":true,"keyCode":49,"modifiers":2304},)"));
}

TEST(GlobalHotKeySettingsStore, MessagesAreAnnouncedOnlyWhenTheyChange)
{
    StoreHarness h;
    GlobalHotKeySettingsStore& store = h.open();
    int announcements = 0;
    QObject::connect(&store, &GlobalHotKeySettingsStore::registrationMessagesChanged, [&] { ++announcements; });
    const GlobalHotKeyMessages messages{{GlobalHotKeyAction::next, QStringLiteral("Add at least one modifier key.")}};
    store.setRegistrationMessages(messages);
    store.setRegistrationMessages(messages);
    EXPECT_EQ(announcements, 1);
    // An empty set differs from the one message held, so clearing counts as a change too.
    store.setRegistrationMessages({});
    EXPECT_EQ(announcements, 2);
}

// The defaults as the settings view shows them. The presets keep off Ctrl
// with a digit alone, which browsers and terminals use to switch tabs.
TEST(GlobalHotKeyBinding, FactoryDefaults)
{
    QStringList shown;
    // A disabled binding would show as "Disabled", so the expected list also proves that the
    // defaults are switched on.
    for (const Key& binding : Key::factoryDefaults())
        shown.append(binding.displayText());
    EXPECT_EQ(shown, (QStringList{"Alt+Super+Space", "Ctrl+Alt+Left Arrow", "Ctrl+Alt+Right Arrow",
                         "Ctrl+Alt+Up Arrow", "Ctrl+Alt+Down Arrow", "Ctrl+Alt+1", "Ctrl+Alt+2", "Ctrl+Alt+3",
                         "Ctrl+Alt+4", "Ctrl+Alt+5", "Ctrl+Alt+6", "Ctrl+Alt+7", "Ctrl+Alt+8", "Ctrl+Alt+9"}));
}

TEST(GlobalHotKeyBinding, DisplayTextAndKeyTitles)
{
    struct Case {
        Key binding;
        const char* expected;
    };
    // Modifiers appear in the fixed order Ctrl, Alt, Shift, Super, whatever order the masks are
    // combined in. Without modifiers the key title stands alone, and a code outside the table
    // falls back to its number, as in "Key 200".
    const Case cases[] = {
        {{GlobalHotKeyAction::playPause, false, 49, Key::kAltMask | Key::kSuperMask}, "Disabled"},
        {{GlobalHotKeyAction::playPause, true, 49, Key::kAltMask | Key::kSuperMask}, "Alt+Super+Space"},
        {{GlobalHotKeyAction::previous, true, 123, Key::kControlMask | Key::kAltMask}, "Ctrl+Alt+Left Arrow"},
        {{GlobalHotKeyAction::next, true, 3, Key::kModifierMask}, "Ctrl+Alt+Shift+Super+F"},
        {{GlobalHotKeyAction::radioPreset1, true, 18, Key::kControlMask}, "Ctrl+1"},
        {{GlobalHotKeyAction::radioPreset2, true, 111, 0}, "F12"},
        {{GlobalHotKeyAction::radioPreset3, true, 200, Key::kShiftMask}, "Shift+Key 200"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.binding.displayText(), QString::fromUtf8(c.expected)) << c.expected;

    const QList<GlobalHotKeyKeyOption>& options = GlobalHotKeyKeyOption::allOptions();
    EXPECT_EQ(options.size(), 59);
    QSet<quint32> codes;
    for (const GlobalHotKeyKeyOption& option : options)
        codes.insert(option.keyCode);
    // A set drops duplicates, so the same size as the list means that no two options share a key
    // code.
    EXPECT_EQ(codes.size(), 59);
    EXPECT_EQ(GlobalHotKeyKeyOption::titleForKeyCode(200), QStringLiteral("Key 200"));
    EXPECT_EQ(GlobalHotKeyKeyOption::titleForKeyCode(0), QStringLiteral("A"));
    EXPECT_EQ(GlobalHotKeyKeyOption::titleForKeyCode(109), QStringLiteral("F10"));
}

TEST(GlobalHotKeyAction, IdentitiesAndPresets)
{
    EXPECT_EQ(allGlobalHotKeyActions().size(), kGlobalHotKeyActionCount);
    // Both mappings must lead back to the action they started from, which would fail if two
    // actions shared a raw value or an ID.
    for (GlobalHotKeyAction action : allGlobalHotKeyActions()) {
        EXPECT_EQ(globalHotKeyActionFromRawValue(rawValue(action)), action);
        EXPECT_EQ(globalHotKeyActionForHotKeyID(hotKeyID(action)), action);
    }
    EXPECT_EQ(rawValue(GlobalHotKeyAction::radioPreset7), QStringLiteral("radioPreset7"));
    EXPECT_EQ(title(GlobalHotKeyAction::radioPreset7), QStringLiteral("Radio Preset 7"));
    // The literal numbers pin the IDs, so a change in how they are assigned fails here even if the
    // round trips above still hold.
    EXPECT_EQ(hotKeyID(GlobalHotKeyAction::radioPreset7), 107u);
    EXPECT_EQ(hotKeyID(GlobalHotKeyAction::volumeDown), 5u);
    EXPECT_EQ(title(GlobalHotKeyAction::playPause), QStringLiteral("Play / Pause"));
    EXPECT_EQ(radioPresetAction(4), GlobalHotKeyAction::radioPreset4);
    // Preset numbers start at 1, so 0 gives no action, and neither does 10, one past the last
    // preset.
    EXPECT_EQ(radioPresetAction(0), std::nullopt);
    EXPECT_EQ(radioPresetAction(10), std::nullopt);
}
