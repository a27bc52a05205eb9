#include "ui/radio/RadioSignalColors.h"

#include "ui/common/SecondaryText.h"

namespace vesk::RadioSignalColors {

namespace {

constexpr double kReadableContrast = 4.5;

// `color` moved toward black on a light window and toward white on a dark
// one until it reads at 4.5:1, its hue kept.
QColor readable(QColor color, const QPalette& palette)
{
    const QColor window = palette.color(QPalette::Window);
    const bool darkWindow = window.lightnessF() < 0.5;
    for (int step = 0; step < 20 && contrastRatio(color, window) < kReadableContrast; ++step)
        color = darkWindow ? color.lighter(108) : color.darker(108);
    return color;
}

} // namespace

QColor green(const QPalette& palette)
{
    return readable(QColor(0x34, 0xa8, 0x53), palette);
}

QColor orange(const QPalette& palette)
{
    return readable(QColor(0xf0, 0x8c, 0x00), palette);
}

QColor red(const QPalette& palette)
{
    return readable(QColor(0xe5, 0x39, 0x35), palette);
}

PlayerSymbol symbol(RadioStreamDiagnosticState state)
{
    switch (state) {
    case RadioStreamDiagnosticState::healthy:
        return PlayerSymbol::checkmarkCircleFill;
    case RadioStreamDiagnosticState::reachable:
        return PlayerSymbol::streamReachable;
    case RadioStreamDiagnosticState::failed:
        break;
    }
    return PlayerSymbol::streamFailed;
}

QColor color(RadioStreamDiagnosticState state, const QPalette& palette)
{
    switch (state) {
    case RadioStreamDiagnosticState::healthy:
        return green(palette);
    case RadioStreamDiagnosticState::reachable:
        return orange(palette);
    case RadioStreamDiagnosticState::failed:
        break;
    }
    return red(palette);
}

} // namespace vesk::RadioSignalColors
