/*
 * Builds the short strings of the radio window from station data, counts and hot key settings. The
 * functions keep no state between calls; votes also depends on the default locale, and presetItem
 * reads the current binding from the store it is handed.
 */
#include "ui/radio/RadioStationTexts.h"

#include "state/hotkeys/GlobalHotKeyAction.h"
#include "state/hotkeys/GlobalHotKeySettingsStore.h"

#include "radio/InternetRadioStation.h"

#include <QLocale>

namespace vesk::RadioStationTexts {

namespace {
constexpr qsizetype kShownTags = 4;
} // namespace

QString presetCell(const InternetRadioStation& station)
{
    // Only a missing number gives the dash; a preset 0 would show as "0".
    return station.presetNumber ? QString::number(*station.presetNumber) : kNone;
}

QString countryCell(const QString& country)
{
    return country.isEmpty() ? kNone : country;
}

QString genresCell(const QStringList& tags)
{
    // mid stops at the end of a shorter list, so two tags give both, and no tags give an empty
    // cell, not a dash.
    return tags.mid(0, kShownTags).join(QStringLiteral(", "));
}

QString addressText(const QUrl& url)
{
    // Only the password goes: "user:pw@host" shows as "user@host". FullyEncoded keeps special
    // characters percent-encoded.
    return url.toString(QUrl::RemovePassword | QUrl::FullyEncoded);
}

QString savedStationCount(qsizetype count)
{
    return QString::number(count) + QStringLiteral(" saved station") + (count == 1 ? QString() : QStringLiteral("s"));
}

QString playing(const QString& stationName)
{
    return QStringLiteral("Playing: ") + stationName;
}

QString icyBitrate(qint64 kbps)
{
    return QStringLiteral("ICY ") + QString::number(kbps) + QStringLiteral(" kbps");
}

QString votes(qint64 votes)
{
    // In an English locale 12345 reads "12,345".
    return QLocale().toString(votes);
}

QString presetItem(qint64 number, const GlobalHotKeySettingsStore& hotKeys)
{
    // A number that has no hot key action skips the store and reads "Disabled".
    const std::optional<GlobalHotKeyAction> action = radioPresetAction(number);
    const QString shortcut = action ? hotKeys.binding(*action).displayText() : QStringLiteral("Disabled");
    return QStringLiteral("Preset ") + QString::number(number) + QStringLiteral(" \u2014 ") + shortcut;
}

} // namespace vesk::RadioStationTexts
