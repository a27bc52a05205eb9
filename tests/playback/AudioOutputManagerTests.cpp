/*
 * Checks how AudioOutputManager turns the raw ALSA device table and the default output into the
 * list a user picks from. Each test fills a table source, asks the manager for its devices or a
 * snapshot, and compares names, order and identifiers. A table row gives the card number, card id,
 * card name, device number and device name, and the uid is built from the id and the device
 * number.
 */
#include "OutputTestDoubles.h"

#include "playback/AudioOutputManager.h"

#include <gtest/gtest.h>

#include <memory>

namespace vesk {
namespace {

using test::TableDeviceSource;

QStringList namesOf(const QList<AudioOutputDevice>& devices)
{
    QStringList names;
    for (const auto& device : devices)
        names.append(device.name);
    return names;
}

// The default leads although its name would sort last. "Same" and "same" compare as equal without
// regard to case, so card 1 stays ahead of card 3. A device name, where there is one, is added
// after the card name and a colon.
TEST(AudioOutputManager, listsDefaultFirstThenCardsByNameKeepingAlsaOrderForEqualNames)
{
    auto source = std::make_shared<TableDeviceSource>();
    source->devices = {
        {0, QStringLiteral("B"), QStringLiteral("b"), 0, {}},
        {1, QStringLiteral("Upper"), QStringLiteral("Same"), 0, {}},
        {2, QStringLiteral("A"), QStringLiteral("a"), 0, {}},
        {3, QStringLiteral("Lower"), QStringLiteral("same"), 0, {}},
        {4, QStringLiteral("Usb"), QStringLiteral("USB DAC"), 1, QStringLiteral("USB Audio")},
    };
    source->defaultOut = {true, QStringLiteral("Zed Default")};
    AudioOutputManager manager(source);

    const auto devices = manager.outputDevices();
    EXPECT_EQ(namesOf(devices), (QStringList{QStringLiteral("Zed Default"), QStringLiteral("a"),
        QStringLiteral("b"), QStringLiteral("Same"), QStringLiteral("same"), QStringLiteral("USB DAC: USB Audio")}));
    EXPECT_EQ(devices.first(), (AudioOutputDevice{QStringLiteral("default"), QStringLiteral("Zed Default"), true}));
    EXPECT_EQ(devices.last().uid, QStringLiteral("hw:CARD=Usb,DEV=1"));
    EXPECT_FALSE(devices.last().isDefault);
}

TEST(AudioOutputManager, namesSortAsTheLanguageReadsThemAccentsIncluded)
{
    auto source = std::make_shared<TableDeviceSource>();
    source->devices = {
        {0, QStringLiteral("R"), QStringLiteral("Rue"), 0, {}},
        {1, QStringLiteral("C"), QStringLiteral("\u00C7a va"), 0, {}},
        {2, QStringLiteral("D"), QStringLiteral("Dac"), 0, {}},
    };
    source->defaultOut = {true, QStringLiteral("Zed Default")};
    AudioOutputManager manager(source);
    EXPECT_EQ(namesOf(manager.outputDevices()), (QStringList{QStringLiteral("Zed Default"),
        QStringLiteral("\u00C7a va"), QStringLiteral("Dac"), QStringLiteral("Rue")}));
}

TEST(AudioOutputManager, snapshotNamesTheDefaultOrFallsBack)
{
    auto source = std::make_shared<TableDeviceSource>();
    AudioOutputManager manager(source);

    // Changing the source after the manager was built shows that a snapshot reflects its present
    // state. A default without a name is still listed, under a substitute name.
    source->defaultOut = {true, QString()};
    auto snapshot = manager.outputSnapshot();
    EXPECT_TRUE(snapshot.defaultKnown);
    EXPECT_EQ(snapshot.currentOutputName, QStringLiteral("Default ALSA Output"));
    EXPECT_EQ(snapshot.devices.size(), 1);

    // With no known default there is no default entry either, so the list is empty, and the
    // current output gets a different substitute name.
    source->defaultOut = {false, QString()};
    snapshot = manager.outputSnapshot();
    EXPECT_FALSE(snapshot.defaultKnown);
    EXPECT_TRUE(snapshot.devices.isEmpty());
    EXPECT_EQ(snapshot.currentOutputName, QStringLiteral("Current ALSA Output"));
}

TEST(AudioOutputManager, leavesOutDevicesWithoutNameOrId)
{
    auto source = std::make_shared<TableDeviceSource>();
    source->devices = {
        {0, QStringLiteral("Mute"), QString(), 0, QString()},
        {1, QString(), QStringLiteral("No id"), 0, QString()},
        {2, QStringLiteral("Ok"), QStringLiteral("Ok card"), 0, QString()},
    };
    // Without a default, the list holds nothing but the cards that pass: one needs a name to show
    // and an id to build its uid from.
    source->defaultOut = {false, QString()};
    AudioOutputManager manager(source);
    EXPECT_EQ(namesOf(manager.outputDevices()), QStringList{QStringLiteral("Ok card")});
}

TEST(AudioOutputManager, listsAtMost1024AndFindsPresentDevicesByUid)
{
    auto source = std::make_shared<TableDeviceSource>();
    // 1100 rows go past the limit of 1024, so the list has to be cut.
    for (int i = 0; i < 1100; ++i)
        source->devices.append({i, QStringLiteral("C%1").arg(i), QStringLiteral("Card %1").arg(i), 0, {}});
    AudioOutputManager manager(source);

    EXPECT_EQ(manager.outputDevices().size(), AudioOutputManager::kMaxOutputDevices);
    EXPECT_EQ(manager.findDevice(QStringLiteral("hw:CARD=C5,DEV=0"))->card, 5);
    // Card C5 exists, but only with device 0; a uid must match in both parts. An empty uid finds
    // nothing, not the default.
    EXPECT_FALSE(manager.findDevice(QStringLiteral("hw:CARD=C5,DEV=1")).has_value());
    EXPECT_FALSE(manager.findDevice(QString()).has_value());
}

} // namespace
} // namespace vesk
