#pragma once

#include "InternetRadioStation.h"

#include <core/VeskResult.h>

#include <QByteArray>
#include <QList>

#include <optional>
#include <vector>

namespace vesk {

// The station file's fast reader: simdjson for the text, and the stations
// decoded over the machine's cores through the same rules as
// `InternetRadioStation::fromJson`. Any thread.
namespace RadioStationJsonReader {

// The decoded stations of `data` (or the first failing station's error, as
// the general reader gives it) when `data` is an object whose "version" is
// `formatVersion` and whose "stations" is an array of at most
// `maximumStations`. Nothing for any other text, including a few that only
// the general reader takes (an escaped unpaired surrogate): decode those
// with `QJsonDocument`, which also gives the file-level errors.
//
// With `keys`, also makes for each station (on the thread that decodes it)
// what loading a list goes on to need, `(*keys)[i]` for station i.
struct StationKeys {
    // acceptedRadioStreamKey of the stream address: nothing when refused.
    std::optional<QString> streamKey;
    // qHash of the stream key with QHashSeed::globalSeed().
    size_t streamKeyHash = 0;
    // IcuCollation::sortKey of the name.
    QByteArray nameKey;
};
std::optional<VeskResult<QList<InternetRadioStation>>> read(const QByteArray& data, qsizetype maximumStations,
    qint64 formatVersion, std::vector<StationKeys>* keys = nullptr);

} // namespace RadioStationJsonReader

} // namespace vesk
