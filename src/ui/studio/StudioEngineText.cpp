/*
 * Builds the texts and small values the studio view shows: labels, titles, meter readings, result
 * lines and the format line. The functions keep no state between calls and mostly work alone;
 * meterLevelText() is built from meterDecibelText(), and whole numbers pass through count() to
 * become plain digits. Paths are only cut to names here, without touching the files.
 */
#include "ui/studio/StudioEngineText.h"

#include "state/queue/QueuePreferences.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vesk::StudioEngineText {

namespace {

// Given to each configuration masteringConfiguration() makes, so neither value depends on the
// chosen profile or phase.
constexpr double kCutoffPercent = 95;
constexpr double kStopbandAttenuationDB = 120;

QString count(std::int64_t value)
{
    return QString::number(qlonglong(value));
}

} // namespace

QString queuePositionText(std::int64_t currentIndex, std::int64_t total)
{
    // Index 2 of 12 gives "3/12". A total of 0 or less is raised to 1, so an empty queue never
    // shows a zero after the slash.
    return count(currentIndex + 1) + QLatin1Char('/') + count(total > 0 ? total : 1);
}

QString slotLabel(int slot)
{
    return QStringLiteral("Slot ") + count(slot + 1);
}

QString slotMenuTitle(const std::optional<QString>& loadedName)
{
    return loadedName ? *loadedName : QStringLiteral("Choose Plug-in");
}

QString noPluginWindowReason()
{
    return QStringLiteral("This plug-in has no window Vesk can show: only plug-ins with an X11 interface open "
                          "one. Its settings still apply and are saved.");
}

QStringList slotMenuItems(const std::vector<VeskAudioUnitDescriptor>& available)
{
    QStringList items;
    // The smaller of the two counts bounds the loop, so a short list is not read past its end.
    // Item n stays descriptor n, which lets a menu position serve as an index into `available`.
    const size_t shown = std::min(available.size(), size_t(kSlotMenuLimit));
    for (size_t index = 0; index < shown; ++index)
        items.append(available[index].manufacturer + QStringLiteral(" \u2014 ") + available[index].name);
    return items;
}

VeskSRCConfiguration masteringConfiguration(VeskSRCProfile profile, VeskSRCPhase phase, double typedRate)
{
    return VeskSRCConfiguration::make(profile, phase, typedRate, kCutoffPercent, kStopbandAttenuationDB);
}

QString profileTitle(VeskSRCProfile profile)
{
    switch (profile) {
    case VeskSRCProfile::draft:
        return QStringLiteral("Draft");
    case VeskSRCProfile::good:
        return QStringLiteral("Good");
    case VeskSRCProfile::high:
        return QStringLiteral("High");
    case VeskSRCProfile::veryHigh:
        return QStringLiteral("Very High");
    case VeskSRCProfile::mastering:
        return QStringLiteral("Mastering");
    }
    // Reached only by a value that matches no case; the title is then a null string.
    return {};
}

QString phaseTitle(VeskSRCPhase phase)
{
    const QString raw = rawValue(phase);
    // Only the first character changes, and an empty raw value stays empty because left() and
    // mid() accept it.
    return raw.left(1).toUpper() + raw.mid(1);
}

QString proposedRenderName(const QString& sourcePath)
{
    // "disc.01.flac" becomes "disc.01-SRC.caf": only the last extension goes.
    return QFileInfo(sourcePath).completeBaseName() + QStringLiteral("-SRC.caf");
}

QString renderedResultText(const QString& destinationPath)
{
    return QStringLiteral("SRC rendered: ") + QFileInfo(destinationPath).fileName();
}

QString directDeviceUID(const QString& selectedAudioOutputUID)
{
    return selectedAudioOutputUID == QueuePreferences::kSystemDefaultOutput ? QString() : selectedAudioOutputUID;
}

QString directPlayTitle(bool playing)
{
    return playing ? QStringLiteral("Pause Direct") : QStringLiteral("Play Direct");
}

QString directLoadedText(const QString& path)
{
    return QStringLiteral("Direct PCM loaded: ") + QFileInfo(path).fileName();
}

QString meterDecibelText(float level)
{
    // Negated rather than written as `level <= 0` so that NaN lands here too and never reaches the
    // logarithm.
    if (!(level > 0))
        return QStringLiteral("\u2212\u221e dB");
    // Levels are amplitudes, hence the factor 20: 0.5 gives about -6.02 and reads "-6.0 dB", 2.0
    // reads "+6.0 dB".
    const float decibels = 20.0f * std::log10(level);
    return QString::asprintf("%+.1f dB", double(decibels));
}

QString meterLevelText(float peak, float truePeak)
{
    return QStringLiteral("P ") + meterDecibelText(peak) + QStringLiteral(" \u00b7 TP ") + meterDecibelText(truePeak);
}

QStringList signalFormatParts(const VeskSignalPathSnapshot& snapshot)
{
    // Toward zero; the engine keeps the rate finite, and nothing else is
    // shown for one that is not.
    const double rate = snapshot.sampleRate;
    // The bound lies under the 64-bit limit of about 9.22e18, beyond which the cast would be
    // undefined. 44100.7 gives 44100; infinity and NaN give 0.
    const std::int64_t wholeRate = std::isfinite(rate) && std::abs(rate) < 9.0e18 ? std::int64_t(rate) : 0;
    const std::int64_t active = snapshot.audioUnitsActive;
    // Five parts in a fixed order, as many as StudioEngineTab has labels for its format line. Only
    // a count of exactly 1 takes the singular, so none reads "0 plug-ins active".
    return {count(wholeRate) + QStringLiteral(" Hz"), count(snapshot.bitDepth) + QStringLiteral("-bit"),
        count(snapshot.channelCount) + QStringLiteral(" ch"),
        snapshot.srcActive ? QStringLiteral("SRC active") : QStringLiteral("SRC bypassed"),
        count(active) + (active == 1 ? QStringLiteral(" plug-in active") : QStringLiteral(" plug-ins active"))};
}

} // namespace vesk::StudioEngineText
