#include "RadioStationFile.h"

#include <core/VeskAppFolders.h>
#include <core/VeskAtomicPersistence.h>
#include <core/VeskBoundedDecoding.h>
#include <core/VeskPersistenceLoad.h>
#include <core/VeskText.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace vesk::RadioStationFile {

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
        path, kMaximumBytes, [](const VeskPersistenceCandidate& candidate) { return decode(candidate.data); });
    QList<InternetRadioStation> kept;
    if (!loaded.state)
        return kept;
    QSet<QString> seenKeys;
    const qsizetype count = std::min(loaded.state->size(), kMaximumStations);
    for (qsizetype i = 0; i < count; ++i) {
        InternetRadioStation& station = (*loaded.state)[i];
        if (!isAcceptedRadioStreamURL(station.streamURL))
            continue;
        const QString key = station.urlKey();
        if (seenKeys.contains(key))
            continue;
        seenKeys.insert(key);
        kept.append(std::move(station));
    }
    sortRadioStations(kept);
    return kept;
}

} // namespace vesk::RadioStationFile
