#pragma once

#include "InternetRadioStation.h"

#include <core/VeskResult.h>

#include <QByteArray>
#include <QList>

#include <optional>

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
std::optional<VeskResult<QList<InternetRadioStation>>> read(
    const QByteArray& data, qsizetype maximumStations, qint64 formatVersion);

} // namespace RadioStationJsonReader

} // namespace vesk
