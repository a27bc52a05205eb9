#pragma once

#include "InternetRadioStation.h"

#include <core/VeskResult.h>

#include <QByteArray>
#include <QList>
#include <QString>

namespace vesk {

// The station file "InternetRadio.json": {"stations":[...],"version":1},
// compact, keys sorted, dates in whole UTC seconds.
namespace RadioStationFile {

inline constexpr qint64 kFormatVersion = 1;
inline constexpr qsizetype kMaximumStations = 10'000;
inline constexpr qint64 kMaximumBytes = 8'388'608;

// "$XDG_DATA_HOME/Vesk/InternetRadio.json".
QString defaultPath();

// The first 10,000 stations as the file's bytes; an error when their texts
// alone pass the byte limit (checked before encoding) or the encoding does.
VeskResult<QByteArray> encode(const QList<InternetRadioStation>& stations);
// The stations of one copy of the file, as stored; an error when it is not
// version 1, holds more than 10,000 stations or any station is undecodable.
VeskResult<QList<InternetRadioStation>> decode(const QByteArray& data);

// Encodes and writes through the crash-safe write.
VeskStatus write(const QList<InternetRadioStation>& stations, const QString& path);
// The usable copy's stations (the backup when the primary is unusable, which
// is then restored), keeping the first station of each stream and only
// accepted stream addresses, in list order. Empty when no copy is usable.
QList<InternetRadioStation> load(const QString& path);

} // namespace RadioStationFile

} // namespace vesk
