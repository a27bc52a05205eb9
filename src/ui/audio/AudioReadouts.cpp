/*
 * Turns gains, fractions, frequencies and scales into short Latin-1 texts through one printf
 * helper. Values shown as whole numbers go through a truncation that also copes with values no
 * integer can hold, except the player size, which is rounded.
 */
#include "ui/audio/AudioReadouts.h"

#include <cmath>
#include <cstdio>

namespace vesk {

namespace {

template<typename... Args>
QString printed(const char* format, Args... args)
{
    char text[64];
    // Writes at most 63 characters and the closing zero, so an enormous value is cut short instead
    // of overrunning the buffer.
    std::snprintf(text, sizeof text, format, args...);
    return QString::fromLatin1(text);
}

long long truncatedWhole(double value)
{
    // Converting NaN or infinity to an integer is undefined.
    if (!std::isfinite(value))
        return 0;
    // Far beyond any setting's range; keeps the conversion defined.
    return static_cast<long long>(std::trunc(std::fmax(-1e15, std::fmin(1e15, value))));
}

} // namespace

QString equalizerBandLabel(double centreHz)
{
    if (centreHz < 1000)
        return printed("%.0f", centreHz);
    if (std::fmod(centreHz, 1000) == 0)
        return printed("%.0fk", centreHz / 1000);
    return printed("%.1fk", centreHz / 1000);
}

QString equalizerBandHelp(double centreHz)
{
    return equalizerBandLabel(centreHz) + QStringLiteral(" Hz");
}

QString signedDecibels(double gainDB)
{
    return printed("%+.1f", gainDB);
}

QString decibelsText(double gainDB)
{
    return printed("%+.1f dB", gainDB);
}

long long truncatedPercent(float fraction)
{
    // The float product matters before truncation: 0.29f times 100 rounds to 29 in float, while in
    // double it stays just below and would give 28.
    const float percent = fraction * 100.0f;
    return truncatedWhole(percent);
}

QString percentText(float fraction)
{
    return printed("%lld%%", truncatedPercent(fraction));
}

QString hertzText(float hertz)
{
    return printed("%lld Hz", truncatedWhole(hertz));
}

QString scalePercentText(double scale)
{
    const double percent = scale * 100.0;
    return printed("%lld%%", std::isfinite(percent) ? static_cast<long long>(std::round(percent)) : 0LL);
}

QString scalePresetTitle(double scale)
{
    return printed("%lld%%", truncatedWhole(scale * 100.0));
}

} // namespace vesk
