/*
 * Builds, checks, orders and serialises radio station records. Stations made in code come through
 * make or fromLiteral, and stored ones through fromJson or fromJsonMembers; these paths meet in
 * makeWithCheckedAddresses, which trims texts, tidies tags and drops numbers out of range. Reading
 * is strict about types and required members but lenient about long texts, which are cut. Sorting
 * exists in two forms, sortsBefore for a pair and a key-based sort for whole lists, and the two
 * must agree on the order.
 */
#include "InternetRadioStation.h"

#include "RadioStationDecodeCache.h"
#include "RadioStationJsonMembers.h"

#include <core/VeskBoundedDecoding.h>
#include <core/VeskText.h>
#include <core/VeskURLHelpers.h>
#include <core/VeskUuid.h>
#include <core/icu/IcuCollation.h>
#include <library/LibraryParallelRange.h>

#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <vector>

namespace vesk {

namespace {

// Compared with the encoded address, where a non-ASCII character takes several bytes, and not with
// the length of the text. An address of exactly this size still passes.
constexpr qsizetype kMaximumStreamURLBytes = 8192;
// Stations per part when a long list's collation keys are made on several
// threads.
constexpr qsizetype kMinimumStationsPerPart = 500;

// Trimmed and cut; trimmed again so that a cut inside a run of spaces
// leaves none at the end, and the value reads back as written.
QString cut(const QString& text, qsizetype limit)
{
    return VeskText::trimmed(VeskText::prefixGraphemes(VeskText::trimmed(text), limit));
}

// A value outside 1 to maximum becomes absent instead of being clamped, so a bitrate of 0 ends up
// as no bitrate.
std::optional<qint64> inRange(std::optional<qint64> value, qint64 maximum)
{
    if (value && *value >= 1 && *value <= maximum)
        return value;
    return std::nullopt;
}

// Cuts each tag, drops empty ones and repeats, then sorts. Tags with the same canonical form count
// as repeats, and the first one's spelling is kept. The limit applies to the input before anything
// is dropped, so an empty tag among the first kMaximumTags uses up a place.
QStringList normalizedTags(const QStringList& tags)
{
    QStringList result;
    const qsizetype count = std::min(tags.size(), InternetRadioStation::kMaximumTags);
    // A station has a few tags: a list is cheaper to search than a set is
    // to make.
    std::vector<QString> seen;
    seen.reserve(size_t(count));
    for (qsizetype i = 0; i < count; ++i) {
        QString tag = cut(tags.at(i), InternetRadioStation::kMaximumTagCharacters);
        if (tag.isEmpty())
            continue;
        QString canonical = VeskText::canonicalForm(tag);
        if (std::find(seen.begin(), seen.end(), canonical) != seen.end())
            continue;
        seen.push_back(std::move(canonical));
        result.append(std::move(tag));
    }
    // Collation can rank two different tags as equal; the stable sort then keeps them in input
    // order.
    std::stable_sort(result.begin(), result.end(),
        [](const QString& a, const QString& b) { return IcuCollation::compare(a, b) < 0; });
    return result;
}

// Tells only whether the text is a well-formed URL. A bare word such as "radio" passes as a
// relative address, so scheme and host need a check of their own.
std::optional<QUrl> parseURL(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

VeskError typeMismatch(const QString& path, const QString& expected)
{
    return VeskError::decoding(QStringLiteral("Expected %1 at %2.").arg(expected, path), path);
}

// Checks the members of one station object; null counts as absent, as for
// an optional key of the file format.
class StationReader {
public:
    explicit StationReader(const QString& path) : m_path(path) { }

    // With the path "stations[3]" and the key "name" this gives "stations[3].name"; with an empty
    // path it gives the key alone.
    QString keyPath(QLatin1StringView key) const
    {
        return m_path.isEmpty() ? QString(key) : m_path + QLatin1Char('.') + key;
    }

    // Has three outcomes: an absent member succeeds with an empty optional, a wrong type is an
    // error, and a string succeeds with its text. The other text readers build on this one.
    VeskResult<std::optional<QString>> string(const RadioStationJsonValue& value, QLatin1StringView key) const
    {
        if (!value.isPresent())
            return std::optional<QString>();
        if (value.type != RadioStationJsonValue::Type::string)
            return typeMismatch(keyPath(key), QStringLiteral("a string"));
        return std::optional<QString>(value.text);
    }
    VeskResult<QString> requiredString(const RadioStationJsonValue& value, QLatin1StringView key) const
    {
        auto text = string(value, key);
        if (!text)
            return text.error();
        // The outer result is known to hold a value here; this tests the optional inside it, which
        // is empty when the member is absent or null.
        if (!*text)
            return VeskError::decoding(QStringLiteral("No value for the key %1.").arg(keyPath(key)), keyPath(key));
        return **text;
    }
    VeskResult<std::optional<QUrl>> url(
        const RadioStationJsonValue& value, QLatin1StringView key, RadioStationDecodeCache* cache) const
    {
        auto text = string(value, key);
        if (!text)
            return text.error();
        if (!*text)
            return std::optional<QUrl>();
        // The cache is optional and may be null, in which case the text is parsed on the spot.
        // Scheme, host and length are left to validatedParsedURL, so here only text that is no URL
        // fails.
        auto parsed = cache ? cache->parsedURL(**text) : parseURL(**text);
        if (!parsed)
            return VeskError::decoding(QStringLiteral("Invalid URL string at %1.").arg(keyPath(key)), keyPath(key));
        return parsed;
    }
    VeskResult<std::optional<qint64>> integer(const RadioStationJsonValue& value, QLatin1StringView key) const
    {
        if (!value.isPresent())
            return std::optional<qint64>();
        // A fraction, or a number beyond qint64, is no integer the station
        // takes: the reader gives it no integer value.
        if (value.type != RadioStationJsonValue::Type::number || !value.integer)
            return typeMismatch(keyPath(key), QStringLiteral("an integer"));
        return value.integer;
    }

private:
    // A reference, not a copy: the path passed to the constructor must outlive the reader.
    const QString& m_path;
};

// "2024-01-02T03:04:05Z" read directly when every field is plainly in range;
// anything else goes through the general reader.
std::optional<QDateTime> parsePlainRadioDate(QStringView text)
{
    // The length test comes first because the fixed positions after it are read without further
    // bounds checks.
    if (text.size() != 20 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':'
        || text[16] != u':' || text[19] != u'Z')
        return std::nullopt;
    // Returns -1 if any character is not an ASCII digit, which the range tests below then reject
    // along with real values out of range.
    const auto number = [&](qsizetype from, qsizetype length) {
        int value = 0;
        for (qsizetype i = from; i < from + length; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            value = value * 10 + int(c - u'0');
        }
        return value;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    // Month and day are tested only for -1, since QDate rejects a month 13 or a 30 February below.
    // The hour, minute and second need their full ranges here because QTime's validity is not
    // checked afterwards.
    if (year < 1 || month < 0 || day < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0
        || second > 59)
        return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return QDateTime(date, QTime(hour, minute, second), Qt::UTC);
}

} // namespace

namespace {

bool hasStreamSchemeAndHost(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    return !url.host().isEmpty();
}

} // namespace

bool isAcceptedRadioStreamURL(const QUrl& url)
{
    // The scheme and host test runs first, so an address that fails it is never encoded.
    return hasStreamSchemeAndHost(url) && url.toEncoded().size() <= kMaximumStreamURLBytes;
}

// Accepts the same addresses as isAcceptedRadioStreamURL, but encodes once and uses the bytes for
// both the size test and the key. No key means the address is not accepted.
std::optional<QString> acceptedRadioStreamKey(const QUrl& url)
{
    if (!hasStreamSchemeAndHost(url))
        return std::nullopt;
    const QByteArray encoded = url.toEncoded();
    if (encoded.size() > kMaximumStreamURLBytes)
        return std::nullopt;
    return normalizedURLKey(QString::fromUtf8(encoded));
}

// The two arguments must describe the same address: a plain text is judged by itself without
// looking at url, and for other texts only url is used.
std::optional<QString> acceptedRadioStreamKey(const QUrl& url, const QString& writtenAs)
{
    // A plain text is the address's encoding (all ASCII: a byte a unit)
    // and its own key.
    if (isPlainHttpURLText(writtenAs))
        return writtenAs.size() <= kMaximumStreamURLBytes ? std::optional<QString>(writtenAs) : std::nullopt;
    return acceptedRadioStreamKey(url);
}

namespace {

// `make` for home page and favicon addresses that have passed
// `validatedStreamURL` already.
InternetRadioStation makeWithCheckedAddresses(const QUuid& id, const QString& name, const QUrl& streamURL,
    std::optional<QUrl> homepageURL, std::optional<QUrl> faviconURL, const QString& country,
    const QStringList& tags, const QString& codec, std::optional<qint64> bitrateKbps,
    std::optional<qint64> presetNumber, bool isFavorite, const QDateTime& dateAdded)
{
    using Limits = InternetRadioStation;
    InternetRadioStation station;
    station.id = id;
    // A name that is blank after trimming is replaced by the stream's host, so that the station
    // still has something to show and sort by.
    const QString trimmedName = cut(name, Limits::kMaximumNameCharacters);
    station.name = trimmedName.isEmpty() ? InternetRadioStation::fallbackName(streamURL) : trimmedName;
    station.streamURL = streamURL;
    station.homepageURL = std::move(homepageURL);
    station.faviconURL = std::move(faviconURL);
    station.country = cut(country, Limits::kMaximumCountryCharacters);
    station.tags = normalizedTags(tags);
    // Upper case can lengthen a text (ß gives SS): cut again after it.
    station.codec
        = cut(cut(codec, Limits::kMaximumCodecCharacters).toUpper(), Limits::kMaximumCodecCharacters);
    // Numbers out of range are dropped without an error, so a station read from a file with a
    // preset above the maximum loads without a preset.
    station.bitrateKbps = inRange(bitrateKbps, Limits::kMaximumBitrateKbps);
    station.presetNumber = inRange(presetNumber, Limits::kMaximumPreset);
    station.isFavorite = isFavorite;
    station.dateAdded = dateAdded;
    return station;
}

// `validatedStreamURL` for an address just parsed from `text`, without
// encoding it again when the text is plain (then it is its encoding).
std::optional<QUrl> validatedParsedURL(std::optional<QUrl> url, const QString& text)
{
    // An absent address skips this branch whatever the text holds, and validatedStreamURL turns it
    // into nullopt again.
    if (url && isPlainHttpURLText(text))
        return text.size() <= kMaximumStreamURLBytes ? std::move(url) : std::nullopt;
    return InternetRadioStation::validatedStreamURL(url);
}

} // namespace

// Checks only the two optional addresses, and one that fails becomes absent. The stream address is
// stored as given, so a caller that needs http or https must test it beforehand, as fromLiteral
// does.
InternetRadioStation InternetRadioStation::make(const QUuid& id, const QString& name, const QUrl& streamURL,
    const std::optional<QUrl>& homepageURL, const std::optional<QUrl>& faviconURL, const QString& country,
    const QStringList& tags, const QString& codec, std::optional<qint64> bitrateKbps,
    std::optional<qint64> presetNumber, bool isFavorite, const QDateTime& dateAdded)
{
    return makeWithCheckedAddresses(id, name, streamURL, validatedStreamURL(homepageURL),
        validatedStreamURL(faviconURL), country, tags, codec, bitrateKbps, presetNumber, isFavorite, dateAdded);
}

// Gives nullopt when the stream address does not parse or lacks an http or https scheme or a host.
// The station starts as no favorite and without a preset or favicon. Each call makes a new id and
// takes the current time, so equal arguments still give distinct stations.
std::optional<InternetRadioStation> InternetRadioStation::fromLiteral(const QString& name,
    const QString& streamURLString, const std::optional<QUrl>& homepageURL, const QString& country,
    const QStringList& tags, const QString& codec, std::optional<qint64> bitrateKbps)
{
    const auto url = parseURL(streamURLString);
    if (!url)
        return std::nullopt;
    const QString scheme = url->scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url->host().isEmpty())
        return std::nullopt;
    return make(makeUuid(), name, *url, homepageURL, std::nullopt, country, tags, codec, bitrateKbps, std::nullopt,
        false, QDateTime::currentDateTimeUtc());
}

// Uses the host of the address, cut to the same limit as a typed name, or a fixed text when there
// is no host.
QString InternetRadioStation::fallbackName(const QUrl& streamURL)
{
    const QString host = streamURL.host();
    return host.isEmpty() ? QStringLiteral("Internet Radio")
                          : VeskText::prefixGraphemes(host, kMaximumNameCharacters);
}

// Turns a refused address into an absent one, which lets callers store the result directly in an
// optional field.
std::optional<QUrl> InternetRadioStation::validatedStreamURL(const std::optional<QUrl>& url)
{
    if (url && isAcceptedRadioStreamURL(*url))
        return url;
    return std::nullopt;
}

// A codec of MP3 with a bitrate of 128 gives "MP3 · 128 kbps"; without a bitrate the codec stands
// alone.
QString InternetRadioStation::detailText() const
{
    QString text = codec.isEmpty() ? QStringLiteral("Stream") : codec;
    if (bitrateKbps)
        text += QStringLiteral(" \u00B7 ") + QString::number(*bitrateKbps) + QStringLiteral(" kbps");
    return text;
}

// Favorites come first, then stations with a preset in rising order, then those without, and names
// settle the rest. A favorite without a preset therefore precedes a non-favorite with preset 1.
// Two stations with the same preset fall through to the name. Any change here must be repeated in
// the comparator of sortRadioStations.
bool InternetRadioStation::sortsBefore(const InternetRadioStation& other) const
{
    if (isFavorite != other.isFavorite)
        return isFavorite;
    if (presetNumber && other.presetNumber && *presetNumber != *other.presetNumber)
        return *presetNumber < *other.presetNumber;
    if (presetNumber.has_value() != other.presetNumber.has_value())
        return presetNumber.has_value();
    return IcuCollation::compare(name, other.name) < 0;
}

// Normalises as acceptedRadioStreamKey does but tests neither scheme, host nor length, so it gives
// a key for any stream address the station holds.
QString InternetRadioStation::urlKey() const
{
    return normalizedURLKey(QString::fromUtf8(streamURL.toEncoded()));
}

void sortRadioStations(QList<InternetRadioStation>& stations)
{
    if (stations.size() < 2)
        return;
    // Sized before the parts start, so each one writes only the slots of its own range and no lock
    // is needed.
    std::vector<QByteArray> nameKeys(size_t(stations.size()));
    // Reading through a const pointer keeps the parts from detaching the shared list while they
    // run.
    const InternetRadioStation* given = stations.constData();
    LibraryParallelRange::forEachPart(stations.size(), kMinimumStationsPerPart, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            nameKeys[size_t(i)] = IcuCollation::sortKey(given[i].name);
    });
    sortRadioStations(stations, std::move(nameKeys));
}

// Needs one key per station, in the list's present order and made by IcuCollation::sortKey from
// the name. Keys are looked up by the station's index, so a shorter vector would be read past its
// end.
void sortRadioStations(QList<InternetRadioStation>& stations, std::vector<QByteArray> nameKeys)
{
    if (stations.size() < 2)
        return;
    // The order of sortsBefore on each name's collation key made once. The
    // key's first sixteen bytes, as two numbers, decide most comparisons
    // without reading the key; the index keeps ties in list order.
    struct Entry {
        // This flag and the next are negated so that false, which sorts first, stands for the
        // station that goes first.
        bool notFavorite;
        bool noPreset;
        // Holds 0 when there is no preset. Two stations without one then compare equal here and go
        // on to their names.
        qint64 preset;
        // A two-byte key 2A 04 gives 0x2A04000000000000 and 0: the first byte lands highest, so
        // comparing the numbers compares the bytes from left to right.
        quint64 keyStart[2];
        // Points into nameKeys, which must not be resized or changed until the sort is over.
        const QByteArray* nameKey;
        qsizetype index;
    };
    std::vector<Entry> entries(size_t(stations.size()));
    for (qsizetype i = 0; i < stations.size(); ++i) {
        const InternetRadioStation& s = stations.at(i);
        const QByteArray& key = nameKeys[size_t(i)];
        Entry& entry = entries[size_t(i)];
        entry = {!s.isFavorite, !s.presetNumber, s.presetNumber.value_or(0), {0, 0}, &key, i};
        // Big-endian, padded with zero bytes: orders as the keys do wherever
        // their first sixteen bytes differ.
        for (qsizetype b = 0; b < 16; ++b)
            entry.keyStart[b / 8] = entry.keyStart[b / 8] << 8 | (b < key.size() ? quint8(key[b]) : 0);
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.notFavorite != b.notFavorite)
            return b.notFavorite;
        if (a.noPreset != b.noPreset)
            return b.noPreset;
        if (a.preset != b.preset)
            return a.preset < b.preset;
        if (a.keyStart[0] != b.keyStart[0])
            return a.keyStart[0] < b.keyStart[0];
        if (a.keyStart[1] != b.keyStart[1])
            return a.keyStart[1] < b.keyStart[1];
        // Reached only when the first sixteen bytes, padding included, are equal, so the
        // comparison resumes at byte 16. Keys of 20 and 30 bytes have 4 more bytes to compare.
        const qsizetype common = std::min(a.nameKey->size(), b.nameKey->size());
        if (common > 16) {
            if (const int order = std::memcmp(a.nameKey->constData() + 16, b.nameKey->constData() + 16, size_t(common - 16)))
                return order < 0;
        }
        // One key is now the start of the other, or they differ only by padding; the shorter goes
        // first.
        if (a.nameKey->size() != b.nameKey->size())
            return a.nameKey->size() < b.nameKey->size();
        // No two entries share an index, so std::sort, which is not stable by itself, still leaves
        // equal stations in list order.
        return a.index < b.index;
    });
    // Each index occurs once among the entries, so no station is moved from twice. The list is
    // replaced only after the new one is complete.
    QList<InternetRadioStation> sorted;
    sorted.reserve(stations.size());
    for (const Entry& entry : entries)
        sorted.append(std::move(stations[entry.index]));
    stations = std::move(sorted);
}

// The list must already be in sortsBefore order, since the place is found by binary search. A
// station equal to others goes after them.
void insertRadioStationSorted(QList<InternetRadioStation>& stations, InternetRadioStation station)
{
    // After every station it does not sort before: where a stable sort of
    // the list with the station appended would put it.
    const auto position = std::upper_bound(stations.begin(), stations.end(), station,
        [](const InternetRadioStation& a, const InternetRadioStation& b) { return a.sortsBefore(b); });
    stations.insert(position, std::move(station));
}

// Converts to UTC and writes whole seconds, so the milliseconds of a date taken from the clock are
// lost when it is stored and read back.
QString radioDateString(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
}

// Accepts only UTC times with whole seconds: an offset such as +01:00 or a fraction of a second
// gives nullopt.
std::optional<QDateTime> parseRadioDate(const QString& text)
{
    if (auto plain = parsePlainRadioDate(text))
        return plain;
    // The pattern is tested first because Qt::ISODate also takes forms this format does not allow,
    // such as a date alone.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

// Absent optional values are left out instead of being written as null. The members written
// without a condition include name, streamURL and tags, which fromJsonMembers requires.
QJsonObject InternetRadioStation::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), uuidString(id).toUpper());
    object.insert(QStringLiteral("name"), name);
    object.insert(QStringLiteral("streamURL"), QString::fromUtf8(streamURL.toEncoded()));
    if (homepageURL)
        object.insert(QStringLiteral("homepageURL"), QString::fromUtf8(homepageURL->toEncoded()));
    if (faviconURL)
        object.insert(QStringLiteral("faviconURL"), QString::fromUtf8(faviconURL->toEncoded()));
    object.insert(QStringLiteral("country"), country);
    object.insert(QStringLiteral("tags"), QJsonArray::fromStringList(tags));
    object.insert(QStringLiteral("codec"), codec);
    if (bitrateKbps)
        object.insert(QStringLiteral("bitrateKbps"), *bitrateKbps);
    if (presetNumber)
        object.insert(QStringLiteral("presetNumber"), *presetNumber);
    object.insert(QStringLiteral("isFavorite"), isFavorite);
    object.insert(QStringLiteral("dateAdded"), radioDateString(dateAdded));
    return object;
}

VeskResult<InternetRadioStation> InternetRadioStation::fromJson(const QJsonValue& value, const QString& codingPath)
{
    if (!value.isObject())
        return typeMismatch(codingPath, QStringLiteral("an object"));
    // Goes through the same member checks as any other caller of fromJsonMembers, so the rules are
    // kept in one place.
    return fromJsonMembers(RadioStationJsonMembers::fromJsonObject(value.toObject(), kMaximumTags), codingPath);
}

// Stops at the first failing member and returns its error with the key's path. Tags, name and
// streamURL are required; the others may be absent or null. A wrong type is an error, while texts
// too long are cut and numbers out of range are dropped.
VeskResult<InternetRadioStation> InternetRadioStation::fromJsonMembers(
    const RadioStationJsonMembers& members, const QString& codingPath)
{
    using Type = RadioStationJsonValue::Type;
    const StationReader reader(codingPath);

    const QLatin1StringView tagsKey("tags");
    if (!members.tags.isPresent())
        return VeskError::decoding(QStringLiteral("No value for the key tags."), reader.keyPath(tagsKey));
    if (members.tags.type != Type::array)
        return typeMismatch(reader.keyPath(tagsKey), QStringLiteral("an array"));
    // Too many tags is an error here, unlike in normalizedTags, which just ignores those beyond
    // the limit.
    if (members.tagCount > kMaximumTags)
        return VeskBoundedDecoding::collectionExceedsLimit(kMaximumTags, reader.keyPath(tagsKey));
    QStringList tags;
    tags.reserve(members.tagValues.size());
    for (qsizetype i = 0; i < members.tagValues.size(); ++i) {
        const RadioStationJsonValue& tag = members.tagValues.at(i);
        // The index in the path points at the faulty entry: the third tag is reported as tags[2].
        if (tag.type != Type::string)
            return typeMismatch(reader.keyPath(tagsKey) + QLatin1Char('[') + QString::number(i) + QLatin1Char(']'),
                QStringLiteral("a string"));
        tags.append(VeskText::prefixGraphemes(tag.text, kMaximumTagCharacters));
    }

    auto idText = reader.string(members.id, QLatin1StringView("id"));
    if (!idText)
        return idText.error();
    QUuid id;
    // A missing id gets a new one, so reading the same object twice gives two different ids. An id
    // that is present but malformed is an error and is not replaced.
    if (*idText) {
        if (!isUuidString(**idText))
            return typeMismatch(reader.keyPath(QLatin1StringView("id")), QStringLiteral("a UUID"));
        id = QUuid::fromString(**idText);
    } else {
        id = makeUuid();
    }
    auto name = reader.requiredString(members.name, QLatin1StringView("name"));
    if (!name)
        return name.error();
    // Bounds the length before any further work on the text; trimming and the fallback to the host
    // follow in makeWithCheckedAddresses.
    const QString boundedName = VeskText::prefixGraphemes(*name, kMaximumNameCharacters);
    auto streamText = reader.requiredString(members.streamURL, QLatin1StringView("streamURL"));
    if (!streamText)
        return streamText.error();
    const auto streamURL = parseURL(*streamText);
    if (!streamURL)
        return typeMismatch(reader.keyPath(QLatin1StringView("streamURL")), QStringLiteral("a URL"));
    auto homepage = reader.url(members.homepageURL, QLatin1StringView("homepageURL"), members.cache);
    if (!homepage)
        return homepage.error();
    auto favicon = reader.url(members.faviconURL, QLatin1StringView("faviconURL"), members.cache);
    if (!favicon)
        return favicon.error();
    auto country = reader.string(members.country, QLatin1StringView("country"));
    if (!country)
        return country.error();
    auto codec = reader.string(members.codec, QLatin1StringView("codec"));
    if (!codec)
        return codec.error();
    auto bitrate = reader.integer(members.bitrateKbps, QLatin1StringView("bitrateKbps"));
    if (!bitrate)
        return bitrate.error();
    auto preset = reader.integer(members.presetNumber, QLatin1StringView("presetNumber"));
    if (!preset)
        return preset.error();
    bool isFavorite = false;
    // Absent means not a favorite, but a number or a string in its place is an error and is not
    // converted.
    if (members.isFavorite.isPresent()) {
        if (members.isFavorite.type != Type::boolean)
            return typeMismatch(reader.keyPath(QLatin1StringView("isFavorite")), QStringLiteral("a boolean"));
        isFavorite = members.isFavorite.boolean;
    }
    auto dateText = reader.string(members.dateAdded, QLatin1StringView("dateAdded"));
    if (!dateText)
        return dateText.error();
    QDateTime dateAdded;
    // A missing date becomes the time of reading, while a date that is present but unreadable
    // fails the whole station.
    if (*dateText) {
        const auto date = parseRadioDate(**dateText);
        if (!date)
            return typeMismatch(reader.keyPath(QLatin1StringView("dateAdded")), QStringLiteral("an ISO 8601 date"));
        dateAdded = *date;
    } else {
        dateAdded = QDateTime::currentDateTimeUtc();
    }

    // A home page or favicon that parsed but is not an accepted http or https address is dropped
    // here without failing the station. The member's text is passed along so that a plain address
    // need not be encoded again just to measure it.
    return makeWithCheckedAddresses(id, boundedName, *streamURL,
        validatedParsedURL(std::move(*homepage), members.homepageURL.text),
        validatedParsedURL(std::move(*favicon), members.faviconURL.text),
        VeskText::prefixGraphemes(country->value_or(QString()), kMaximumCountryCharacters), tags,
        VeskText::prefixGraphemes(codec->value_or(QString()), kMaximumCodecCharacters), *bitrate, *preset,
        isFavorite, dateAdded);
}

} // namespace vesk
