/*
 * Covers how LV2 descriptions turn into slot descriptors, how a listing is sorted and stripped of
 * repeats, and how a saved slot finds its entry again. The first three tests feed hand-made
 * descriptions, so they depend on nothing installed. The last one reads the LV2 plug-ins of the
 * machine itself and fails unless the mda Overdrive and the gareus.org balance plug-in are there.
 */
#include "studio/VeskStudioEffectCatalog.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// Stereo in and out throughout, so that two descriptions differ only in their texts and the event
// flag.
lv2::Lv2Effect::Description effect(const char* uri, const char* name, const char* author, const char* authorURI,
    bool events = false)
{
    lv2::Lv2Effect::Description description;
    description.uri = uri;
    description.name = name;
    description.author = author;
    description.authorURI = authorURI;
    description.hasEventInput = events;
    description.audioInputs = description.audioOutputs = 2;
    return description;
}

} // namespace

TEST(VeskStudioEffectCatalog, CodesAreHashesOfTheURIs)
{
    // Published FNV-1a 32-bit values.
    EXPECT_EQ(veskFnv1a32(""), 0x811c9dc5u);
    // One round of the hash: 0x811c9dc5 xor 0x61 is 0x811c9da4, and that times the prime
    // 0x01000193, cut to 32 bits, gives 0xe40c292c.
    EXPECT_EQ(veskFnv1a32("a"), 0xe40c292cu);
    EXPECT_EQ(veskFnv1a32("foobar"), 0xbf9cf968u);

    const auto plain = VeskStudioEffectCatalog::descriptor(effect("http://e/x", "X", "Maker", "http://maker/"));
    // The four letters are packed with the first one highest: 0x61 0x75 0x66 0x78 is 0x61756678,
    // or 1635083896.
    EXPECT_EQ(plain.componentType, 1635083896u); // 'aufx'
    EXPECT_EQ(plain.componentSubType, veskFnv1a32("http://e/x"));
    EXPECT_EQ(plain.componentManufacturer, veskFnv1a32("http://maker/"));
    // The id joins the three codes in decimal with hyphens, in the order type, subtype,
    // manufacturer.
    EXPECT_EQ(plain.id(), QString("1635083896-%1-%2").arg(plain.componentSubType).arg(plain.componentManufacturer));
    const auto withEvents = VeskStudioEffectCatalog::descriptor(effect("http://e/y", "Y", "M", "", true));
    EXPECT_EQ(withEvents.componentType, 1635085670u); // 'aumf'
}

TEST(VeskStudioEffectCatalog, ListsEachIdentityOnceByMakerThenName)
{
    const auto listed = VeskStudioEffectCatalog::describe({
        effect("http://e/zeta", "zeta", "Zed", "http://zed/"),
        effect("http://e/b", "beta", "alpha works", "http://alpha/"),
        effect("http://e/a", "Alpha", "alpha works", "http://alpha/"),
        effect("http://e/b", "beta again", "alpha works", "http://alpha/"),
        effect("http://e/c", "Charlie", "alpha works", "http://alpha/"),
    });
    std::vector<QString> names;
    for (const auto& entry : listed)
        names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<QString>{"Alpha", "beta", "Charlie", "zeta"}));

    // Accented letters sort beside their base letter. By code point the maker "Ça" (U+00C7) would
    // land after "Rue" and put Reverb first.
    const auto accented = VeskStudioEffectCatalog::describe({
        effect("http://e/r", "Reverb", "Rue", "http://rue/"),
        effect("http://e/e", "\u00C9cho", "\u00C7a", "http://ca/"),
        effect("http://e/d", "Delay", "\u00C7a", "http://ca/"),
    });
    std::vector<QString> accentedNames;
    for (const auto& entry : accented)
        accentedNames.push_back(entry.name);
    EXPECT_EQ(accentedNames, (std::vector<QString>{"Delay", "\u00C9cho", "Reverb"}));
}

TEST(VeskStudioEffectCatalog, FindsASavedSlotByURIFirst)
{
    const auto listed = VeskStudioEffectCatalog::describe(
        {effect("http://e/a", "A", "M", "http://m/"), effect("http://e/b", "B", "M", "http://m/")});
    const VeskAudioUnitDescriptor& b = listed[1];
    // Without a URI the three codes alone have to find the entry.
    VeskAudioUnitSlotState byCodes{b.componentType, b.componentSubType, b.componentManufacturer, {}, {}, false};
    EXPECT_EQ(VeskStudioEffectCatalog::find(listed, byCodes)->pluginURI, "http://e/b");
    VeskAudioUnitSlotState byURI{0, 0, 0, "http://e/a", {}, false};
    EXPECT_EQ(VeskStudioEffectCatalog::find(listed, byURI)->pluginURI, "http://e/a");
    // The codes still match B, but a URI that is present decides alone: there is no falling back
    // to the codes.
    VeskAudioUnitSlotState gone = byCodes;
    gone.pluginURI = "http://e/gone";
    EXPECT_FALSE(VeskStudioEffectCatalog::find(listed, gone));
}

TEST(VeskStudioEffectCatalog, InstalledPluginsQualifyAsSlotEffects)
{
    const auto installed = VeskStudioEffectCatalog::installed();
    const auto overdrive = std::find_if(installed.begin(), installed.end(),
        [](const auto& entry) { return entry.pluginURI == "http://drobilla.net/plugins/mda/Overdrive"; });
    // Stops the test here when the plug-in is missing, since the lines below dereference the
    // iterator.
    ASSERT_NE(overdrive, installed.end());
    EXPECT_EQ(overdrive->componentType, 1635083896u);
    EXPECT_EQ(overdrive->componentSubType, veskFnv1a32(overdrive->pluginURI));
    EXPECT_FALSE(overdrive->name.isEmpty());
    const auto balance = std::find_if(installed.begin(), installed.end(),
        [](const auto& entry) { return entry.pluginURI == "http://gareus.org/oss/lv2/balance"; });
    ASSERT_NE(balance, installed.end());
    EXPECT_EQ(balance->componentType, 1635085670u); // it takes atom events
    EXPECT_EQ(balance->componentManufacturer, veskFnv1a32("http://gareus.org/rgareus#me"));
    EXPECT_EQ(balance->version, "1554.0");
    // Synths (no audio input) are not listed.
    EXPECT_FALSE(std::any_of(installed.begin(), installed.end(),
        [](const auto& entry) { return entry.pluginURI == "http://plugin.org.uk/swh-plugins/analogueOsc"; }));
}
