#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace vesk {

class GlobalHotKeySettingsStore;
struct InternetRadioStation;

// The texts the radio window shows for stations and their state. Station
// data comes from strangers: every text here is shown as plain text.
namespace RadioStationTexts {

inline const QString kNone = QStringLiteral("\u2014");

// The preset number, or "—" without one.
QString presetCell(const InternetRadioStation& station);
// The country, or "—" when it is empty.
QString countryCell(const QString& country);
// The first four tags joined by ", ".
QString genresCell(const QStringList& tags);
// A stream or web address as shown: without a password, which would
// otherwise be shown in clear. The stored address keeps it.
QString addressText(const QUrl& url);
// "12 saved stations", "1 saved station".
QString savedStationCount(qsizetype count);
// "Playing: " and the station's name.
QString playing(const QString& stationName);
// "ICY 128 kbps".
QString icyBitrate(qint64 kbps);
// A vote count with the user's grouping.
QString votes(qint64 votes);
// The preset submenu item for `number`: "Preset 3 — " and its hot key's
// text, "Disabled" when the hot key is off or there is none.
QString presetItem(qint64 number, const GlobalHotKeySettingsStore& hotKeys);

} // namespace RadioStationTexts

} // namespace vesk
