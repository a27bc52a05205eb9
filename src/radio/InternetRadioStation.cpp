#include "InternetRadioStation.h"

#include <core/VeskBoundedDecoding.h>
#include <core/VeskText.h>
#include <core/VeskURLHelpers.h>
#include <core/VeskUuid.h>
#include <library/LibraryCollation.h>

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <vector>

namespace vesk {

namespace {

constexpr qsizetype kMaximumStreamURLBytes = 8192;

// Trimmed and cut; trimmed again so that a cut inside a run of spaces
// leaves none at the end, and the value reads back as written.
QString cut(const QString& text, qsizetype limit)
{
    return VeskText::trimmed(VeskText::prefixGraphemes(VeskText::trimmed(text), limit));
}

std::optional<qint64> inRange(std::optional<qint64> value, qint64 maximum)
{
    if (value && *value >= 1 && *value <= maximum)
        return value;
    return std::nullopt;
}

QStringList normalizedTags(const QStringList& tags)
{
    QStringList result;
    QSet<QString> seen;
    const qsizetype count = std::min(tags.size(), InternetRadioStation::kMaximumTags);
    for (qsizetype i = 0; i < count; ++i) {
        QString tag = cut(tags.at(i), InternetRadioStation::kMaximumTagCharacters);
        if (tag.isEmpty() || seen.contains(VeskText::canonicalForm(tag)))
            continue;
        seen.insert(VeskText::canonicalForm(tag));
        result.append(std::move(tag));
    }
    std::stable_sort(result.begin(), result.end(),
        [](const QString& a, const QString& b) { return LibraryCollation::compare(a, b) < 0; });
    return result;
}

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

// The reader of one object's keys; null counts as absent, as for an
// optional key of the file format.
class StationReader {
public:
    StationReader(const QJsonObject& object, QString path) : m_object(object), m_path(std::move(path)) { }

    std::optional<QJsonValue> present(const QString& key) const
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        return value;
    }
    QString keyPath(const QString& key) const { return m_path.isEmpty() ? key : m_path + QLatin1Char('.') + key; }

    VeskResult<std::optional<QString>> string(const QString& key) const
    {
        const auto value = present(key);
        if (!value)
            return std::optional<QString>();
        if (!value->isString())
            return typeMismatch(keyPath(key), QStringLiteral("a string"));
        return std::optional<QString>(value->toString());
    }
    VeskResult<QString> requiredString(const QString& key) const
    {
        auto text = string(key);
        if (!text)
            return text.error();
        if (!*text)
            return VeskError::decoding(QStringLiteral("No value for the key %1.").arg(keyPath(key)), keyPath(key));
        return **text;
    }
    VeskResult<std::optional<QUrl>> url(const QString& key) const
    {
        auto text = string(key);
        if (!text)
            return text.error();
        if (!*text)
            return std::optional<QUrl>();
        auto parsed = parseURL(**text);
        if (!parsed)
            return VeskError::decoding(QStringLiteral("Invalid URL string at %1.").arg(keyPath(key)), keyPath(key));
        return parsed;
    }
    VeskResult<std::optional<qint64>> integer(const QString& key) const
    {
        const auto value = present(key);
        if (!value)
            return std::optional<qint64>();
        const double number = value->toDouble();
        if (!value->isDouble() || number != static_cast<double>(static_cast<qint64>(number)))
            return typeMismatch(keyPath(key), QStringLiteral("an integer"));
        return std::optional<qint64>(value->toInteger());
    }

private:
    const QJsonObject& m_object;
    QString m_path;
};

} // namespace

bool isAcceptedRadioStreamURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    if (url.host().isEmpty())
        return false;
    return url.toEncoded().size() <= kMaximumStreamURLBytes;
}

InternetRadioStation InternetRadioStation::make(const QUuid& id, const QString& name, const QUrl& streamURL,
    const std::optional<QUrl>& homepageURL, const std::optional<QUrl>& faviconURL, const QString& country,
    const QStringList& tags, const QString& codec, std::optional<qint64> bitrateKbps,
    std::optional<qint64> presetNumber, bool isFavorite, const QDateTime& dateAdded)
{
    InternetRadioStation station;
    station.id = id;
    const QString trimmedName = cut(name, kMaximumNameCharacters);
    station.name = trimmedName.isEmpty() ? fallbackName(streamURL) : trimmedName;
    station.streamURL = streamURL;
    station.homepageURL = validatedStreamURL(homepageURL);
    station.faviconURL = validatedStreamURL(faviconURL);
    station.country = cut(country, kMaximumCountryCharacters);
    station.tags = normalizedTags(tags);
    // Upper case can lengthen a text (ß gives SS): cut again after it.
    station.codec = cut(cut(codec, kMaximumCodecCharacters).toUpper(), kMaximumCodecCharacters);
    station.bitrateKbps = inRange(bitrateKbps, kMaximumBitrateKbps);
    station.presetNumber = inRange(presetNumber, kMaximumPreset);
    station.isFavorite = isFavorite;
    station.dateAdded = dateAdded;
    return station;
}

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

QString InternetRadioStation::fallbackName(const QUrl& streamURL)
{
    const QString host = streamURL.host();
    return host.isEmpty() ? QStringLiteral("Internet Radio")
                          : VeskText::prefixGraphemes(host, kMaximumNameCharacters);
}

std::optional<QUrl> InternetRadioStation::validatedStreamURL(const std::optional<QUrl>& url)
{
    if (url && isAcceptedRadioStreamURL(*url))
        return url;
    return std::nullopt;
}

QString InternetRadioStation::detailText() const
{
    QString text = codec.isEmpty() ? QStringLiteral("Stream") : codec;
    if (bitrateKbps)
        text += QStringLiteral(" \u00B7 ") + QString::number(*bitrateKbps) + QStringLiteral(" kbps");
    return text;
}

bool InternetRadioStation::sortsBefore(const InternetRadioStation& other) const
{
    if (isFavorite != other.isFavorite)
        return isFavorite;
    if (presetNumber && other.presetNumber && *presetNumber != *other.presetNumber)
        return *presetNumber < *other.presetNumber;
    if (presetNumber.has_value() != other.presetNumber.has_value())
        return presetNumber.has_value();
    return LibraryCollation::compare(name, other.name) < 0;
}

QString InternetRadioStation::urlKey() const
{
    return normalizedURLKey(QString::fromUtf8(streamURL.toEncoded()));
}

void sortRadioStations(QList<InternetRadioStation>& stations)
{
    if (stations.size() < 2)
        return;
    // The order of sortsBefore, on each name's collation key made once,
    // rather than on a collator comparison for every pair.
    struct Entry {
        bool notFavorite;
        bool noPreset;
        qint64 preset;
        QByteArray nameKey;
        qsizetype index;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(stations.size()));
    for (qsizetype i = 0; i < stations.size(); ++i) {
        const InternetRadioStation& s = stations[i];
        entries.push_back({!s.isFavorite, !s.presetNumber, s.presetNumber.value_or(0),
            LibraryCollation::sortKey(s.name), i});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.notFavorite != b.notFavorite)
            return b.notFavorite;
        if (a.noPreset != b.noPreset)
            return b.noPreset;
        if (a.preset != b.preset)
            return a.preset < b.preset;
        return a.nameKey < b.nameKey;
    });
    QList<InternetRadioStation> sorted;
    sorted.reserve(stations.size());
    for (const Entry& entry : entries)
        sorted.append(std::move(stations[entry.index]));
    stations = std::move(sorted);
}

void insertRadioStationSorted(QList<InternetRadioStation>& stations, InternetRadioStation station)
{
    // After every station it does not sort before: where a stable sort of
    // the list with the station appended would put it.
    const auto position = std::upper_bound(stations.begin(), stations.end(), station,
        [](const InternetRadioStation& a, const InternetRadioStation& b) { return a.sortsBefore(b); });
    stations.insert(position, std::move(station));
}

QString radioDateString(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
}

std::optional<QDateTime> parseRadioDate(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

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
    const QJsonObject object = value.toObject();
    const StationReader reader(object, codingPath);

    const auto tagsValue = reader.present(QStringLiteral("tags"));
    if (!tagsValue)
        return VeskError::decoding(QStringLiteral("No value for the key tags."), reader.keyPath(QStringLiteral("tags")));
    if (!tagsValue->isArray())
        return typeMismatch(reader.keyPath(QStringLiteral("tags")), QStringLiteral("an array"));
    auto tags = VeskBoundedDecoding::decodeArray<QString>(
        tagsValue->toArray(), kMaximumTags,
        [](const QJsonValue& tag, const QString& path) -> VeskResult<QString> {
            if (!tag.isString())
                return typeMismatch(path, QStringLiteral("a string"));
            return VeskText::prefixGraphemes(tag.toString(), kMaximumTagCharacters);
        },
        reader.keyPath(QStringLiteral("tags")));
    if (!tags)
        return tags.error();

    QUuid id = makeUuid();
    auto idText = reader.string(QStringLiteral("id"));
    if (!idText)
        return idText.error();
    if (*idText) {
        if (!isUuidString(**idText))
            return typeMismatch(reader.keyPath(QStringLiteral("id")), QStringLiteral("a UUID"));
        id = QUuid::fromString(**idText);
    }
    auto name = reader.requiredString(QStringLiteral("name"));
    if (!name)
        return name.error();
    const QString boundedName = VeskText::prefixGraphemes(*name, kMaximumNameCharacters);
    auto streamText = reader.requiredString(QStringLiteral("streamURL"));
    if (!streamText)
        return streamText.error();
    const auto streamURL = parseURL(*streamText);
    if (!streamURL)
        return typeMismatch(reader.keyPath(QStringLiteral("streamURL")), QStringLiteral("a URL"));
    auto homepage = reader.url(QStringLiteral("homepageURL"));
    if (!homepage)
        return homepage.error();
    auto favicon = reader.url(QStringLiteral("faviconURL"));
    if (!favicon)
        return favicon.error();
    auto country = reader.string(QStringLiteral("country"));
    if (!country)
        return country.error();
    auto codec = reader.string(QStringLiteral("codec"));
    if (!codec)
        return codec.error();
    auto bitrate = reader.integer(QStringLiteral("bitrateKbps"));
    if (!bitrate)
        return bitrate.error();
    auto preset = reader.integer(QStringLiteral("presetNumber"));
    if (!preset)
        return preset.error();
    bool isFavorite = false;
    if (const auto favorite = reader.present(QStringLiteral("isFavorite"))) {
        if (!favorite->isBool())
            return typeMismatch(reader.keyPath(QStringLiteral("isFavorite")), QStringLiteral("a boolean"));
        isFavorite = favorite->toBool();
    }
    QDateTime dateAdded = QDateTime::currentDateTimeUtc();
    auto dateText = reader.string(QStringLiteral("dateAdded"));
    if (!dateText)
        return dateText.error();
    if (*dateText) {
        const auto date = parseRadioDate(**dateText);
        if (!date)
            return typeMismatch(reader.keyPath(QStringLiteral("dateAdded")), QStringLiteral("an ISO 8601 date"));
        dateAdded = *date;
    }

    return make(id, boundedName, *streamURL, *homepage, *favicon,
        VeskText::prefixGraphemes(country->value_or(QString()), kMaximumCountryCharacters), *tags,
        VeskText::prefixGraphemes(codec->value_or(QString()), kMaximumCodecCharacters), *bitrate, *preset,
        isFavorite, dateAdded);
}

} // namespace vesk
