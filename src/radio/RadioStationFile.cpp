#include "RadioStationFile.h"

#include "RadioStationJsonReader.h"

#include <core/VeskAppFolders.h>
#include <core/VeskAtomicPersistence.h>
#include <core/VeskBoundedDecoding.h>
#include <core/VeskPersistenceLoad.h>
#include <core/VeskText.h>
#include <library/LibraryParallelRange.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <optional>
#include <vector>

#include <simdjson.h>

namespace vesk::RadioStationFile {

namespace {

// Stations per part when the stream keys are made on several threads.
constexpr qsizetype kMinimumStationsPerPart = 500;

} // namespace

QString defaultPath()
{
    auto folder = VeskAppFolders::dataDirectory();
    const QString base = folder ? *folder : QDir::homePath() + QStringLiteral("/.local/share/Vesk");
    return base + QStringLiteral("/InternetRadio.json");
}

VeskResult<QByteArray> encode(const QList<InternetRadioStation>& stations)
{
    const qsizetype count = std::min(stations.size(), kMaximumStations);
    // A list whose texts alone pass the limit cannot make a file within it;
    // refuse it before building the document.
    qint64 textBytes = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const InternetRadioStation& station = stations.at(i);
        textBytes += VeskText::utf8ByteCount(station.name) + VeskText::utf8ByteCount(station.country)
            + VeskText::utf8ByteCount(station.codec);
        for (const QString& tag : station.tags)
            textBytes += VeskText::utf8ByteCount(tag);
        if (textBytes > kMaximumBytes)
            return VeskError::file(VeskFileErrorCode::fileWriteOutOfSpace);
    }
    QJsonArray array;
    for (qsizetype i = 0; i < count; ++i)
        array.append(stations.at(i).toJson());
    QJsonObject root;
    root.insert(QStringLiteral("stations"), array);
    root.insert(QStringLiteral("version"), kFormatVersion);
    QByteArray data = QJsonDocument(root).toJson(QJsonDocument::Compact);
    if (data.size() > kMaximumBytes)
        return VeskError::file(VeskFileErrorCode::fileWriteOutOfSpace);
    return data;
}

VeskResult<QList<InternetRadioStation>> decode(const QByteArray& data)
{
    if (auto read = RadioStationJsonReader::read(data, kMaximumStations, kFormatVersion))
        return std::move(*read);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return VeskError::decoding(QStringLiteral("The station file is not a JSON object."));
    const QJsonObject root = document.object();
    const QJsonValue version = root.value(QStringLiteral("version"));
    if (!version.isDouble() || version.toDouble() != static_cast<double>(kFormatVersion))
        return VeskError::decoding(QStringLiteral("The station file has an unknown version."), QStringLiteral("version"));
    const QJsonValue stations = root.value(QStringLiteral("stations"));
    if (!stations.isArray())
        return VeskError::decoding(QStringLiteral("The station file has no station list."), QStringLiteral("stations"));
    return VeskBoundedDecoding::decodeArray<InternetRadioStation>(
        stations.toArray(), kMaximumStations,
        [](const QJsonValue& value, const QString& path) { return InternetRadioStation::fromJson(value, path); },
        QStringLiteral("stations"));
}

VeskStatus write(const QList<InternetRadioStation>& stations, const QString& path)
{
    auto data = encode(stations);
    if (!data)
        return data.error();
    return VeskAtomicPersistence::write(*data, path, kMaximumBytes);
}

QList<InternetRadioStation> load(const QString& path)
{
    auto loaded = loadPersistedState<QList<InternetRadioStation>>(
        path, kMaximumBytes, [](const VeskPersistenceCandidate& candidate) { return decode(candidate.data); },
        qsizetype(simdjson::SIMDJSON_PADDING));
    QList<InternetRadioStation> kept;
    if (!loaded.state)
        return kept;
    QList<InternetRadioStation>& stations = *loaded.state;
    const qsizetype count = std::min(stations.size(), kMaximumStations);
    std::vector<std::optional<QString>> keys(static_cast<size_t>(count));
    const InternetRadioStation* given = stations.constData();
    LibraryParallelRange::forEachPart(count, kMinimumStationsPerPart, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            keys[size_t(i)] = acceptedRadioStreamKey(given[i].streamURL);
    });
    QSet<QString> seenKeys;
    seenKeys.reserve(count);
    kept.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const std::optional<QString>& key = keys[size_t(i)];
        if (!key || seenKeys.contains(*key))
            continue;
        seenKeys.insert(*key);
        kept.append(std::move(stations[i]));
    }
    sortRadioStations(kept);
    return kept;
}

} // namespace vesk::RadioStationFile
