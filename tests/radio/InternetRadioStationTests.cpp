/*
 * Checks the rules that a single radio station follows: what its JSON may hold, how texts and
 * numbers are normalized, which stream addresses are accepted, and how stations are described and
 * sorted. Most decoding tests start from the smallest object that decodes and change one key, so
 * the outcome depends on that key alone. Bad input is met in two ways: a missing required key or a
 * wrong type fails the whole decode, while a number out of range or an unusable homepage is
 * dropped and the station is kept.
 */
#include <radio/InternetRadioStation.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// Holds just the keys that decoding requires; the decoding table below takes each of them away in
// turn and expects a failure.
QJsonObject minimalStation()
{
    return QJsonObject { { "name", "Station" }, { "streamURL", "https://radio.example/live" }, { "tags", QJsonArray() } };
}

VeskResult<InternetRadioStation> decodeWith(const char* key, const QJsonValue& value)
{
    QJsonObject object = minimalStation();
    // An undefined value stands for a missing key, so a table row can ask for absence in the same
    // field that otherwise carries a value.
    if (value.isUndefined())
        object.remove(QLatin1String(key));
    else
        object.insert(QLatin1String(key), value);
    return InternetRadioStation::fromJson(object);
}

// The name also becomes the path of the address, so stations with different names have different
// streams. The name must therefore be usable in an address, as the result is dereferenced
// unchecked.
InternetRadioStation named(const QString& name, std::optional<qint64> preset = {}, bool favorite = false)
{
    auto station = InternetRadioStation::fromLiteral(name, QStringLiteral("http://a.example/") + name, {}, {}, {}, {}, {});
    station->presetNumber = preset;
    station->isFavorite = favorite;
    return *station;
}

} // namespace

TEST(InternetRadioStation, NormalizesTextsAndRanges)
{
    // A name of spaces alone counts as empty and is replaced by the host of the stream.
    auto station = decodeWith("name", QStringLiteral("   "));
    ASSERT_TRUE(station);
    EXPECT_EQ(station->name, QStringLiteral("radio.example"));

    // This address has no host to borrow as a name, so the fixed text is used. It also shows that
    // decoding takes an address without a host.
    station = InternetRadioStation::fromJson(QJsonObject { { "name", " " }, { "streamURL", "https:" }, { "tags", QJsonArray() } });
    ASSERT_TRUE(station);
    EXPECT_EQ(station->name, QStringLiteral("Internet Radio"));

    // Texts that are too long are cut, not refused: the name from 2000 to 1024 characters, the
    // country from 300 to 256. Tags are trimmed, blank ones are dropped and exact repeats are kept
    // once, so the five entries leave "Jazz" and "jazz", which differ in case.
    station = InternetRadioStation::fromJson(QJsonObject { { "name", QString(2000, QLatin1Char('n')) },
        { "streamURL", "https://radio.example/" }, { "country", QString(300, QLatin1Char('c')) },
        { "codec", " mp3 " }, { "tags", QJsonArray { " Jazz ", "jazz", "Jazz", "", "  " } } });
    ASSERT_TRUE(station);
    EXPECT_EQ(station->name.size(), 1024);
    EXPECT_EQ(station->country.size(), 256);
    EXPECT_EQ(station->codec, QStringLiteral("MP3"));
    EXPECT_EQ(station->tags.size(), 2);
    EXPECT_TRUE(station->tags.contains(QStringLiteral("Jazz")) && station->tags.contains(QStringLiteral("jazz")));

    // The order of tags ignores case; by character code "Blues" would come before "ambient".
    station = decodeWith("tags", QJsonArray { "rock", "Blues", "ambient" });
    ASSERT_TRUE(station);
    EXPECT_EQ(station->tags, (QStringList { "ambient", "Blues", "rock" }));
}

TEST(InternetRadioStation, KeepsNumbersOnlyInRange)
{
    struct Case {
        const char* key;
        qint64 value;
        bool kept;
    };
    // Tries both edges of each range, 1 to 100000 for the bit rate and 1 to 9 for the preset. A
    // number outside them still decodes and only leaves its field empty.
    for (const Case& c : { Case { "bitrateKbps", 0, false }, Case { "bitrateKbps", -5, false },
             Case { "bitrateKbps", 100001, false }, Case { "bitrateKbps", 1, true },
             Case { "bitrateKbps", 100000, true }, Case { "presetNumber", 0, false },
             Case { "presetNumber", 10, false }, Case { "presetNumber", 1, true }, Case { "presetNumber", 9, true } }) {
        auto station = decodeWith(c.key, c.value);
        ASSERT_TRUE(station) << c.key << c.value;
        const auto& field = QLatin1String(c.key) == QLatin1String("bitrateKbps") ? station->bitrateKbps
                                                                                   : station->presetNumber;
        EXPECT_EQ(field.has_value(), c.kept) << c.key << c.value;
    }
}

TEST(InternetRadioStation, DecodingTableOfMissingAndWrongValues)
{
    QJsonArray tags256, tags257;
    // The lists lie on both sides of the limit: index 256 goes into the longer one only, which
    // gives 257 and 256 entries.
    for (int i = 0; i < 257; ++i) {
        tags257.append(QString::number(i));
        if (i < 256)
            tags256.append(QString::number(i));
    }
    struct Case {
        const char* key;
        QJsonValue value;
        bool decodes;
    };
    // An optional key may be absent, but if it is present its type must fit: isFavorite can be
    // missing and yet not be a text, and a bit rate of 1.5 is refused. Dates are taken in whole
    // seconds only, so the one ending in .250Z fails.
    const Case cases[] = {
        { "tags", QJsonValue::Undefined, false },
        { "name", QJsonValue::Undefined, false },
        { "streamURL", QJsonValue::Undefined, false },
        { "streamURL", "http://[bad", false },
        { "name", 5, false },
        { "isFavorite", "yes", false },
        { "bitrateKbps", 1.5, false },
        { "tags", tags257, false },
        { "tags", tags256, true },
        { "id", QJsonValue::Undefined, true },
        { "country", QJsonValue::Undefined, true },
        { "codec", QJsonValue::Undefined, true },
        { "isFavorite", QJsonValue::Undefined, true },
        { "dateAdded", QJsonValue::Undefined, true },
        { "dateAdded", "2024-01-02T03:04:05Z", true },
        { "dateAdded", "2024-01-02T03:04:05.250Z", false },
        { "homepageURL", "ftp://files.example/", true },
        { "homepageURL", "https://", true },
    };
    for (const Case& c : cases) {
        auto station = decodeWith(c.key, c.value);
        EXPECT_EQ(bool(station), c.decodes) << c.key << " " << QJsonDocument(QJsonArray { c.value }).toJson().constData();
        // Both homepage rows decode, so this runs for each of them and shows that the unusable
        // address was dropped.
        if (station && QLatin1String(c.key) == QLatin1String("homepageURL")) {
            EXPECT_FALSE(station->homepageURL);
        }
    }
    // The table only sees that 257 tags fail; this decodes them once more to check that the
    // message gives the limit as the reason.
    auto tooMany = decodeWith("tags", tags257);
    ASSERT_FALSE(tooMany);
    EXPECT_TRUE(tooMany.error().message.contains(QStringLiteral("safety limit of 256 entries")))
        << tooMany.error().message.toStdString();
}

TEST(InternetRadioStation, StreamURLTest)
{
    const QString base = QStringLiteral("http://radio.example/");
    EXPECT_TRUE(isAcceptedRadioStreamURL(QUrl(QStringLiteral("HTTPS://radio.example/live"))));
    EXPECT_FALSE(isAcceptedRadioStreamURL(QUrl(QStringLiteral("https:///live"))));
    EXPECT_FALSE(isAcceptedRadioStreamURL(QUrl(QStringLiteral("file:///srv/live.mp3"))));
    // The limit covers the whole address. The base has 21 characters, so 8171 letters reach
    // exactly 8192 and pass, and one more letter is refused.
    EXPECT_TRUE(isAcceptedRadioStreamURL(QUrl(base + QString(8192 - base.size(), QLatin1Char('a')))));
    EXPECT_FALSE(isAcceptedRadioStreamURL(QUrl(base + QString(8193 - base.size(), QLatin1Char('a')))));
    EXPECT_FALSE(InternetRadioStation::fromLiteral(QStringLiteral("x"), QStringLiteral("ftp://radio.example/"), {},
        {}, {}, {}, {}));
}

TEST(InternetRadioStation, DetailText)
{
    // Without a codec and a bit rate there is nothing to show, so the text falls back to a fixed
    // word.
    auto station = named(QStringLiteral("a"));
    EXPECT_EQ(station.detailText(), QStringLiteral("Stream"));
    station.codec = QStringLiteral("AAC");
    station.bitrateKbps = 160;
    EXPECT_EQ(station.detailText(), QStringLiteral("AAC \u00B7 160 kbps"));
}

TEST(InternetRadioStation, ListOrder)
{
    QList<InternetRadioStation> stations { named(QStringLiteral("alpha")), named(QStringLiteral("zulu"), 5),
        named(QStringLiteral("Alpha")), named(QStringLiteral("mike"), 2), named(QStringLiteral("yankee"), {}, true),
        named(QStringLiteral("beta"), 1) };
    sortRadioStations(stations);
    QStringList names;
    for (const auto& s : stations)
        names << s.name;
    // Favourites lead, then come the presets by number, then the others by name. "yankee" is first
    // without any preset, and "alpha" before "Alpha" shows that names are not compared by
    // character code.
    EXPECT_EQ(names, (QStringList { "yankee", "beta", "mike", "zulu", "alpha", "Alpha" }));
}

TEST(InternetRadioStation, JsonRoundTripDropsFractionOfSecond)
{
    auto station = named(QStringLiteral("Round"), 3, true);
    station.homepageURL = QUrl(QStringLiteral("https://radio.example/home"));
    station.tags = { QStringLiteral("A"), QStringLiteral("b") };
    station.bitrateKbps = 96;
    station.dateAdded = QDateTime::fromMSecsSinceEpoch(1'700'000'000'750, Qt::UTC);
    auto decoded = InternetRadioStation::fromJson(station.toJson());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->dateAdded.toMSecsSinceEpoch(), 1'700'000'000'000);
    // The 750 ms are lost because the date is written in whole seconds. Putting the original date
    // back lets the comparison cover all the other fields.
    decoded->dateAdded = station.dateAdded;
    EXPECT_EQ(*decoded, station);
    // A value that is not set is left out of the JSON altogether.
    EXPECT_FALSE(station.toJson().contains(QStringLiteral("faviconURL")));
}
