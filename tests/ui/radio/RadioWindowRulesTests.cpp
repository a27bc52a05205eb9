#include "ui/radio/AddRadioStationForm.h"
#include "ui/radio/RadioStationTexts.h"
#include "ui/radio/SavedStationSelection.h"

#include "state/hotkeys/GlobalHotKeySettingsStore.h"

#include "platform/VeskPreferences.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

InternetRadioStation station(const QString& name, const QString& country = {}, const QString& codec = {},
    const QStringList& tags = {}, const QString& url = QStringLiteral("http://radio.example/live"))
{
    return InternetRadioStation::make(QUuid::createUuid(), name, QUrl(url), std::nullopt, std::nullopt, country, tags,
        codec, std::nullopt, std::nullopt, false, QDateTime::currentDateTimeUtc());
}

QStringList names(const QList<InternetRadioStation>& stations)
{
    QStringList list;
    for (const InternetRadioStation& s : stations)
        list << s.name;
    return list;
}

TEST(RadioWindowRules, SavedSearchLooksAtNameCountryCodecAndTagsOnly)
{
    const QList<InternetRadioStation> stations = {
        station(QStringLiteral("Smooth JAZZ"), {}, {}, {}),
        station(QStringLiteral("Country Jazzland"), QStringLiteral("Jazzland")),
        station(QStringLiteral("Codec"), {}, QStringLiteral("jazzcodec")),
        station(QStringLiteral("Tagged"), {}, {}, {QStringLiteral("blues"), QStringLiteral("Acid Jazz")}),
        station(QStringLiteral("Café del Mar")),
        station(QStringLiteral("Address"), {}, {}, {}, QStringLiteral("http://jazz.example/live")),
    };
    struct Case {
        QString search;
        QStringList shown;
    };
    const QStringList all = names(stations);
    for (const Case& c : std::vector<Case>{
             {QStringLiteral(" \n\t "), all},
             {QString(), all},
             {QStringLiteral(" jazz\n"),
                 {QStringLiteral("Smooth JAZZ"), QStringLiteral("Country Jazzland"), QStringLiteral("Codec"),
                     QStringLiteral("Tagged")}},
             // Accents count: cafe is not café.
             {QStringLiteral("cafe"), {}},
             {QStringLiteral("CAFÉ"), {QStringLiteral("Café del Mar")}},
             {QStringLiteral("radio.example"), {}},
         }) {
        EXPECT_EQ(names(SavedStationSelection::filtered(stations, c.search)), c.shown) << c.search.toStdString();
    }
}

TEST(RadioWindowRules, ActionsOnASetTakeTheFirstInStoreOrderAndRemoveOnlyWhatIsShown)
{
    const QList<InternetRadioStation> stations = {station(QStringLiteral("A")), station(QStringLiteral("B")),
        station(QStringLiteral("C"))};
    const QUuid a = stations[0].id, b = stations[1].id, c = stations[2].id;
    EXPECT_EQ(SavedStationSelection::firstInStoreOrder(stations, {c, b})->name, QStringLiteral("B"));
    EXPECT_FALSE(SavedStationSelection::firstInStoreOrder(stations, {QUuid::createUuid()}));

    // The search shows C and A; A, B and C are selected (B before it was hidden).
    const QList<InternetRadioStation> shown = {stations[2], stations[0]};
    EXPECT_EQ(SavedStationSelection::shownSelected(shown, {a, b, c}), (QSet<QUuid>{a, c}));
    // The user selects only C among the shown: B stays selected, hidden.
    EXPECT_EQ(SavedStationSelection::withShownSelection({a, b, c}, shown, {c}), (QSet<QUuid>{b, c}));
}

TEST(RadioWindowRules, CellAndStatusTexts)
{
    InternetRadioStation s = station(QStringLiteral("X"), QString(), QString(),
        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e"),
            QStringLiteral("f")});
    EXPECT_EQ(RadioStationTexts::presetCell(s), QStringLiteral("\u2014"));
    s.presetNumber = 7;
    EXPECT_EQ(RadioStationTexts::presetCell(s), QStringLiteral("7"));
    EXPECT_EQ(RadioStationTexts::countryCell(QString()), QStringLiteral("\u2014"));
    EXPECT_EQ(RadioStationTexts::genresCell(s.tags), QStringLiteral("a, b, c, d"));
    EXPECT_EQ(RadioStationTexts::genresCell({}), QString());
    for (const auto& [count, text] : std::vector<std::pair<qsizetype, const char*>>{
             {0, "0 saved stations"}, {1, "1 saved station"}, {12, "12 saved stations"}})
        EXPECT_EQ(RadioStationTexts::savedStationCount(count), QLatin1String(text));
    EXPECT_EQ(RadioStationTexts::playing(QStringLiteral("Jazz FM")), QStringLiteral("Playing: Jazz FM"));
    EXPECT_EQ(RadioStationTexts::icyBitrate(128), QStringLiteral("ICY 128 kbps"));
}

// A stream address with a password is shown without it; the rest stays.
TEST(RadioWindowRules, AddressesAreShownWithoutTheirPassword)
{
    EXPECT_EQ(RadioStationTexts::addressText(QUrl(QStringLiteral("http://dj:s3cret@radio.example:8000/live?x=1"))),
        QStringLiteral("http://dj@radio.example:8000/live?x=1"));
    EXPECT_EQ(RadioStationTexts::addressText(QUrl(QStringLiteral("https://radio.example/a b"))),
        QStringLiteral("https://radio.example/a%20b"));
}

TEST(RadioWindowRules, PresetItemsNameTheirHotKeys)
{
    const QString folder = test::makeScratchFolder(QStringLiteral("radio-hotkeys"));
    VeskPreferences preferences(folder + QStringLiteral("/preferences.json"));
    GlobalHotKeySettingsStore hotKeys(preferences);
    GlobalHotKeyBinding third = hotKeys.binding(*radioPresetAction(3));
    third.isEnabled = false;
    hotKeys.update(third);
    EXPECT_EQ(RadioStationTexts::presetItem(3, hotKeys), QStringLiteral("Preset 3 \u2014 Disabled"));
    const QString first = RadioStationTexts::presetItem(1, hotKeys);
    EXPECT_EQ(first, QStringLiteral("Preset 1 \u2014 ") + hotKeys.binding(*radioPresetAction(1)).displayText());
    EXPECT_NE(first, QStringLiteral("Preset 1 \u2014 Disabled"));
}

TEST(RadioWindowRules, AddSheetStreamField)
{
    using Kind = AddRadioStationForm::Step::Kind;
    struct Case {
        const char* typed;
        Kind kind;
        const char* fallbackName;
    };
    for (const Case& c : std::vector<Case>{
             {"  http://radio.example/live.m3u8 \n", Kind::direct, "radio.example"},
             {"HTTPS://Radio.Example/stream", Kind::direct, "radio.example"},
             {"http://radio.example/list.M3U", Kind::resolve, ""},
             {"http://radio.example/list.pls", Kind::resolve, ""},
             {"ftp://radio.example/live", Kind::invalid, ""},
             {"radio.example/live", Kind::invalid, ""},
             {"http:///live", Kind::invalid, ""},
             {"", Kind::invalid, ""},
         }) {
        AddRadioStationForm form;
        form.streamURLText = QString::fromUtf8(c.typed);
        const AddRadioStationForm::Step step = form.addStep();
        EXPECT_EQ(step.kind, c.kind) << c.typed;
        EXPECT_EQ(step.fallbackName, QString::fromUtf8(c.fallbackName)) << c.typed;
    }
}

TEST(RadioWindowRules, AddSheetBuildsTheStation)
{
    const QUrl stream(QStringLiteral("http://radio.example/live"));
    AddRadioStationForm form;
    form.tags = QStringLiteral("rock, ,jazz,rock");
    form.homepageURLText = QStringLiteral("ftp://radio.example/");
    InternetRadioStation s = form.station(stream, QStringLiteral("radio.example"), QDateTime::currentDateTimeUtc());
    EXPECT_EQ(s.name, QStringLiteral("radio.example"));
    EXPECT_EQ(s.tags, (QStringList{QStringLiteral("jazz"), QStringLiteral("rock")}));
    EXPECT_FALSE(s.homepageURL);
    EXPECT_FALSE(s.isFavorite);
    EXPECT_FALSE(s.presetNumber);

    form.name = QStringLiteral("  My Station ");
    form.homepageURLText = QStringLiteral(" not a web address ");
    EXPECT_FALSE(form.station(stream, QStringLiteral("x"), QDateTime::currentDateTimeUtc()).homepageURL);
    form.homepageURLText = QStringLiteral(" HTTPS://radio.example/home ");
    s = form.station(stream, QStringLiteral("x"), QDateTime::currentDateTimeUtc());
    EXPECT_EQ(s.name, QStringLiteral("My Station"));
    EXPECT_EQ(s.homepageURL, QUrl(QStringLiteral("HTTPS://radio.example/home")));
}

} // namespace
} // namespace vesk
