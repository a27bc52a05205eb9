/*
 * Pins down what the station file looks like on disk, which texts are accepted, and what a load
 * gives when the file is unusable. Most tests put hand-made JSON into a fresh scratch folder and
 * then load it, so they can hold content that the writer is never asked for. The later tests take
 * the general JSON reader as the measure: the same text goes through decode() or load() and
 * through Qt's parser with the station's own rules, and both must agree.
 */
#include <radio/RadioStationFile.h>

#include <core/VeskAtomicPersistence.h>
#include <support/TestSupport.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace vesk;

namespace {

QJsonObject stationObject(const QString& name, const QString& url)
{
    // No id and no date: decoding gives such a station a new id each time, so the tests built on
    // this helper compare names and counts, not whole stations.
    return QJsonObject { { "name", name }, { "streamURL", url }, { "tags", QJsonArray() } };
}

QByteArray fileWith(const QJsonArray& stations, qint64 version = 1)
{
    return QJsonDocument(QJsonObject { { "version", version }, { "stations", stations } }).toJson();
}

// Has to return void, because ASSERT_TRUE leaves the function it stands in with a plain return.
// The file is closed, and so flushed, when the helper ends, before a test loads it.
void put(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

QStringList corruptCopies(const QString& folder)
{
    // The copies' names begin with a dot, so without QDir::Hidden the list would be empty on Unix,
    // and a test expecting no copies would pass whatever happened.
    return QDir(folder).entryList({ QStringLiteral(".vesk-corrupt-InternetRadio.json-*") }, QDir::Files | QDir::Hidden);
}

} // namespace

TEST(RadioStationFile, WritesCompactSortedKeysAndReadsBack)
{
    const QString path = test::makeScratchFolder() + QStringLiteral("/InternetRadio.json");
    auto station = InternetRadioStation::fromLiteral(QStringLiteral("One"), QStringLiteral("https://a.example/x"),
        std::nullopt, QStringLiteral("NL"), { QStringLiteral("Jazz") }, QStringLiteral("mp3"), 128);
    ASSERT_TRUE(RadioStationFile::write({ *station }, path).ok());
    const auto bytes = VeskAtomicPersistence::readBoundedFile(path, RadioStationFile::kMaximumBytes);
    ASSERT_TRUE(bytes);
    EXPECT_FALSE(bytes->contains('\n'));
    // Keys stand in alphabetical order at both levels: "stations" before "version", and
    // "bitrateKbps", "codec", "country" within a station. The codec given as "mp3" comes out as
    // "MP3".
    EXPECT_TRUE(bytes->startsWith("{\"stations\":[{\"bitrateKbps\":128,\"codec\":\"MP3\",\"country\":\"NL\","))
        << bytes->constData();
    EXPECT_TRUE(bytes->endsWith("],\"version\":1}"));
    const auto loaded = RadioStationFile::load(path);
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].id, station->id);
    EXPECT_EQ(loaded[0].name, QStringLiteral("One"));
}

TEST(RadioStationFile, LoadDropsRefusedAddressesAndRepeatedStreams)
{
    const QString path = test::makeScratchFolder() + QStringLiteral("/InternetRadio.json");
    // Five stations go in and two come out. The ftp address is refused; "host case" and "fragment"
    // name the same stream as "first", since neither the case of the host nor the part after #
    // counts; "/S" is another stream than "/s", since the case of the path does.
    put(path,
        fileWith({ stationObject("ftp", "ftp://a.example/s"), stationObject("first", "http://Radio.example/s"),
            stationObject("host case", "http://radio.EXAMPLE/s"), stationObject("fragment", "http://radio.example/s#x"),
            stationObject("other", "http://radio.example/S") }));
    const auto loaded = RadioStationFile::load(path);
    QStringList names;
    for (const auto& s : loaded)
        names << s.name;
    EXPECT_EQ(names, (QStringList { "first", "other" }));
}

TEST(RadioStationFile, UnusablePrimaryFallsBackToBackupAndIsRestored)
{
    const QString folder = test::makeScratchFolder();
    const QString path = folder + QStringLiteral("/InternetRadio.json");
    const QByteArray backup = fileWith({ stationObject("kept", "http://radio.example/a") });
    put(VeskAtomicPersistence::backupPath(path), backup);
    // Well-formed JSON with a good station, unusable only because of its version 2. Its station
    // "newer" must not show up in the loaded list.
    put(path, fileWith({ stationObject("newer", "http://radio.example/b") }, 2));
    const auto loaded = RadioStationFile::load(path);
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].name, QStringLiteral("kept"));
    // The refused primary is set aside under a name of its own before the backup takes its place,
    // so its content is not lost.
    EXPECT_EQ(corruptCopies(folder).size(), 1);
    // Compares bytes, not stations: fileWith() gives indented JSON while the writer gives compact
    // JSON, so a backup that was decoded and written again would fail here.
    EXPECT_EQ(VeskAtomicPersistence::readBoundedFile(path, 1 << 20), backup);
}

TEST(RadioStationFile, DamagedPrimaryWithoutBackupLoadsEmptyAndStays)
{
    const QString folder = test::makeScratchFolder();
    const QString path = folder + QStringLiteral("/InternetRadio.json");
    // Cut off inside the array, so it is no complete JSON. With no backup to put in its place, the
    // damaged file is left where it is and no copy is set aside.
    put(path, "{\"version\":1,\"stations\":[");
    EXPECT_TRUE(RadioStationFile::load(path).isEmpty());
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(corruptCopies(folder).isEmpty());
}

TEST(RadioStationFile, StationCountLimitAppliesToTheWholeCopy)
{
    for (const int count : { 10'000, 10'001 }) {
        const QString path = test::makeScratchFolder() + QStringLiteral("/InternetRadio.json");
        QJsonArray stations;
        // Each address is different, so the rule against repeated streams drops none, and the
        // loaded size depends on the count limit alone.
        for (int i = 0; i < count; ++i)
            stations.append(stationObject(QString::number(i), QStringLiteral("http://radio.example/%1").arg(i)));
        put(path, fileWith(stations));
        // One station too many refuses the whole list: 10,001 stations load as 0, not as the first
        // 10,000.
        EXPECT_EQ(RadioStationFile::load(path).size(), count == 10'000 ? 10'000 : 0) << count;
    }
    // A station that is no object refuses the copy. Built by append: braces
    // around one array would copy it under some compilers' rules.
    QJsonArray notAStation;
    notAStation.append(QJsonArray());
    auto refused = RadioStationFile::decode(fileWith(notAStation, 1));
    EXPECT_FALSE(refused);
}

TEST(RadioStationFile, OverBudgetListIsNotWrittenAndTheEarlierFileRemains)
{
    const QString path = test::makeScratchFolder() + QStringLiteral("/InternetRadio.json");
    auto small = InternetRadioStation::fromLiteral(QStringLiteral("Small"), QStringLiteral("http://a.example/"), {}, {}, {}, {}, {});
    ASSERT_TRUE(RadioStationFile::write({ *small }, path).ok());
    // Kept as bytes, so that the last check notices any change to the earlier file, even one that
    // would still decode to the same station.
    const auto before = VeskAtomicPersistence::readBoundedFile(path, 1 << 20);

    QList<InternetRadioStation> big;
    QStringList tags;
    // The letter repeats after 26 tags, and the number at the end keeps them distinct: tag 0 ends
    // in "a0" and tag 26 in "a26". With one to three digits, each tag is 256 to 258 bytes long.
    for (int t = 0; t < 256; ++t)
        tags << QString(255, QLatin1Char('a' + t % 26)) + QString::number(t);
    for (int i = 0; i < 140; ++i) {
        auto s = *small;
        s.tags = tags; // 256 x 256 bytes per station: 140 stations pass 8 MiB
        s.streamURL = QUrl(QStringLiteral("http://a.example/%1").arg(i));
        big << s;
    }
    EXPECT_FALSE(RadioStationFile::write(big, path).ok());
    EXPECT_EQ(VeskAtomicPersistence::readBoundedFile(path, 1 << 20), before);
}

// The file is read by a fast reader; each text must decode exactly as the
// general JSON reader decodes it, station by station, error by error.
TEST(RadioStationFile, FastReaderDecodesAsTheGeneralReader)
{
    // Each text is valid JSON but strains one rule or several: a repeated key, a day or an hour
    // that does not exist, numbers in other spellings or too large for a double to hold exactly,
    // values of the wrong type, a missing key, a broken address, a lone surrogate, and an element
    // that is no object. The expected outcome is not listed, as the general reader supplies it.
    const char* const stations[] = {
        R"({"name":"A","streamURL":"http://a.example/s","tags":["b","A","a"," b "],"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","country":"NL","codec":"mp3","bitrateKbps":128.0,"presetNumber":3,"isFavorite":true,"dateAdded":"2024-02-29T23:59:59Z","homepageURL":"https://a.example/","faviconURL":null,"extra":{"x":[1]}})",
        R"({"name":"first","name":"second","streamURL":"http://a.example/s","tags":[]})",
        R"({"name":"A","streamURL":"http://a.example/s","tags":[],"dateAdded":"2024-02-30T00:00:00Z"})",
        R"({"name":"A","streamURL":"http://a.example/s","tags":[],"dateAdded":"2024-01-01T24:00:00Z"})",
        R"({"name":"A","streamURL":"http://a.example/s","tags":[],"bitrateKbps":1e2,"presetNumber":9007199254740993})",
        R"({"name":"A","streamURL":"http://a.example/s","tags":[],"bitrateKbps":18446744073709551615})",
        R"({"name":"A","streamURL":"http://a.example/s","tags":[],"bitrateKbps":"128"})",
        R"({"name":"A","streamURL":"http://a.example/s","tags":[1]})",
        R"({"name":"A","streamURL":"http://a.example/s","tags":"x"})",
        R"({"name":"A","streamURL":"http://a.example/s"})",
        R"({"name":"A","streamURL":"http://[bad","tags":[]})",
        R"({"name":"A","streamURL":"http://a.example/s","tags":[],"id":"not-a-uuid"})",
        R"({"name":"\ud800","streamURL":"http://a.example/s","tags":[]})",
        R"([1])",
    };
    for (const char* station : stations) {
        // A good station goes first, with a fixed id and date so that it can be compared whole.
        // The station under test thus has index 1, and an error has to be reported for that place
        // in the list.
        const QByteArray text = QByteArray(R"({"version":1,"stations":[{"name":"ok","streamURL":"http://o.example/","tags":[],"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","dateAdded":"2024-01-01T00:00:00Z"},)")
            + station + "]}";
        // Rules out a typing mistake in the table: with broken JSON the two readers would be
        // compared on a syntax error instead of on a station rule.
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(text, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << station;
        const QJsonArray array = document.object().value(QLatin1String("stations")).toArray();
        const auto first = InternetRadioStation::fromJson(array.at(0), QStringLiteral("stations[0]"));
        const auto second = InternetRadioStation::fromJson(array.at(1), QStringLiteral("stations[1]"));
        const auto decoded = RadioStationFile::decode(text);
        // One refused station refuses the whole list, so decode() succeeds only where the general
        // reader takes both stations.
        ASSERT_EQ(bool(decoded), bool(first) && bool(second)) << station;
        if (!decoded) {
            EXPECT_EQ(decoded.error().message, second.error().message) << station;
            continue;
        }
        ASSERT_EQ(decoded->size(), 2);
        EXPECT_EQ(decoded->at(0), *first);
        InternetRadioStation expected = *second;
        if (!array.at(1).toObject().contains(QLatin1String("id")))
            expected.id = decoded->at(1).id; // a new one each time
        // A date missing from the text may differ between the readers too, so the decoded one is
        // taken over and the comparison covers the other fields.
        if (!array.at(1).toObject().contains(QLatin1String("dateAdded")))
            expected.dateAdded = decoded->at(1).dateAdded;
        EXPECT_EQ(decoded->at(1), expected) << station;
    }
}

// A number is an integer for a station only within qint64's range; both
// readers refuse a larger one, and take the largest and smallest qint64.
TEST(RadioStationFile, IntegersBeyondQint64AreRefused)
{
    // "decodes" tells whether the station is accepted, "bitrate" what it then holds. The two are
    // separate: the largest qint64 is accepted as an integer, yet the station ends up without a
    // bitrate, while 100000 is kept.
    struct Case {
        const char* number;
        bool decodes;
        std::optional<qint64> bitrate;
    };
    // 9223372036854775808 is one more than the largest qint64. What counts is the value, not the
    // spelling: 1.28e2 is the integer 128, while 128.5 has a fraction and is refused.
    const Case cases[] = {
        { "13333333333333333333", false, std::nullopt },
        { "9223372036854775808", false, std::nullopt },
        { "1e19", false, std::nullopt },
        { "-9.3e18", false, std::nullopt },
        { "1e300", false, std::nullopt },
        { "128.5", false, std::nullopt },
        { "9223372036854775807", true, std::nullopt },
        { "-9223372036854775808", true, std::nullopt },
        { "1.28e2", true, 128 },
        { "100000", true, 100000 },
    };
    for (const Case& c : cases) {
        const QByteArray station = QByteArray(R"({"name":"","streamURL":"http://a.example/s","tags":[],"bitrateKbps":)")
            + c.number + "}";
        // Here "stations" comes before "version", the order the writer uses; the test above has
        // them the other way round, so decoding must not depend on the order.
        const QByteArray text = R"({"stations":[)" + station + R"(],"version":1})";
        const auto fast = RadioStationFile::decode(text);
        // The station is parsed on its own but given the path it has in the list, so that the
        // messages of both readers can be compared word for word.
        const auto general
            = InternetRadioStation::fromJson(QJsonDocument::fromJson(station).object(), QStringLiteral("stations[0]"));
        ASSERT_EQ(bool(fast), c.decodes) << c.number;
        ASSERT_EQ(bool(general), c.decodes) << c.number;
        if (!c.decodes) {
            EXPECT_EQ(fast.error().message, general.error().message) << c.number;
            continue;
        }
        EXPECT_EQ(fast->at(0).bitrateKbps, c.bitrate) << c.number;
        EXPECT_EQ(general->bitrateKbps, c.bitrate) << c.number;
    }
}

// A long list loads as decoding every station with the general reader,
// keeping the first of each stream, and sorting them one comparison at a
// time would give it: names that share long beginnings or differ only in
// case or accents, addresses QUrl respells (and so keys made from the
// encoding) beside addresses it keeps, and home pages it refuses.
TEST(RadioStationFile, LoadedListIsTheOneStationByStationRulesGive)
{
    const QString path = test::makeScratchFolder() + QStringLiteral("/InternetRadio.json");
    const QStringList words { "Radio", "radio", "Rádio", "Radio Nord", "Radio Nord Jazz", "Ça va", "ca va", "" };
    const QStringList streams { "http://s%1.example.org/live?id=%2", "HTTP://S%1.Example.org/live?id=%2",
        "http://s%1.example.org/live?id=%2#top", "https://s%1.example.org:8000/a%20b/%2", "http://s%1.example.org/caf%C3%A9/%2",
        "http://127.%1/%2", "http://xn--bcher-kva.example/%1/%2" };
    const QStringList homepages { "https://s%1.example.org/", "HTTPS://Home.example/%1", "ftp://files.example/%1",
        "http://h%1.example.org/" + QString(8200, QLatin1Char('x')), "" };
    QJsonArray stations;
    // Each run of 400 stations uses one spelling from "streams". As 50 divides 400, stations i and
    // i + 400 get the same numbers: 0, 400 and 800 are all host s0 with id 0, written in small
    // letters, in capitals and with a fragment, so only station 0 stays.
    for (int i = 0; i < 3000; ++i) {
        // Ids count from 1, since all zeros would make station 0's the null UUID. Names repeat
        // after 776 stations (8 words times 97 numbers), so the sort also meets equal names.
        QJsonObject station {
            { "id", QUuid(quint32(i + 1), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0).toString(QUuid::WithoutBraces).toUpper() },
            { "name", words[i % words.size()] + QStringLiteral(" %1").arg(i % 97) },
            // Every 400th station repeats a stream, spelled otherwise.
            { "streamURL", streams[i / 400 % streams.size()].arg(i % 50).arg(i % 400) },
            { "tags", QJsonArray { "jazz", "Pop" } },
            { "dateAdded", "2024-01-02T03:04:05Z" },
            { "isFavorite", i % 31 == 0 },
        };
        // An empty entry means that the station has no "homepageURL" key at all, not one with an
        // empty text.
        if (!homepages[i % homepages.size()].isEmpty())
            station.insert("homepageURL", homepages[i % homepages.size()].arg(i % 7));
        if (i % 13 == 0)
            station.insert("presetNumber", i % 11);
        stations.append(station);
    }
    put(path, fileWith(stations));

    QList<InternetRadioStation> expected;
    QSet<QString> seen;
    for (const QJsonValue& value : stations) {
        const QJsonObject object = value.toObject();
        const QUrl streamURL(object["streamURL"].toString(), QUrl::StrictMode);
        ASSERT_TRUE(streamURL.isValid());
        const auto key = acceptedRadioStreamKey(streamURL);
        // An address that is not accepted has no key. Of several stations with the same key the
        // first in file order wins, so this has to happen before the sort.
        if (!key || seen.contains(*key))
            continue;
        seen.insert(*key);
        std::optional<QUrl> homepage;
        if (object.contains("homepageURL"))
            homepage = QUrl(object["homepageURL"].toString(), QUrl::StrictMode);
        std::optional<qint64> preset;
        if (object.contains("presetNumber"))
            preset = object["presetNumber"].toInteger();
        // The home page and preset are handed over as they stand in the JSON; make() decides what
        // becomes of them, and the loaded list has to show the same decision.
        expected.append(InternetRadioStation::make(QUuid::fromString(object["id"].toString()), object["name"].toString(),
            streamURL, homepage, std::nullopt, QString(), { "jazz", "Pop" }, QString(), std::nullopt, preset,
            object["isFavorite"].toBool(), *parseRadioDate(object["dateAdded"].toString())));
    }
    // Stable, so that stations of which neither sorts before the other keep their file order, and
    // the expected list is the same on each run.
    std::stable_sort(expected.begin(), expected.end(),
        [](const InternetRadioStation& a, const InternetRadioStation& b) { return a.sortsBefore(b); });
    // Guards the comparison itself: if nearly all stations were dropped on both sides, the lists
    // could match without testing much.
    ASSERT_GT(expected.size(), 1000);

    const QList<InternetRadioStation> loaded = RadioStationFile::load(path);
    ASSERT_EQ(loaded.size(), expected.size());
    for (qsizetype i = 0; i < loaded.size(); ++i)
        ASSERT_EQ(loaded[i], expected[i]) << i << " " << loaded[i].name.toStdString();
}
