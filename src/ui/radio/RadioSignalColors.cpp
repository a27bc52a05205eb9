/*
 * Turns a stream diagnosis state into the symbol and the colour that show it, with the colours
 * taken from the shared status tones for the given palette. Both switches name each state and have
 * no default, so a compiler that checks enum switches can point out a newly added one.
 */
#include "ui/radio/RadioSignalColors.h"

#include "ui/common/PanelColors.h"

namespace vesk::RadioSignalColors {

QColor red(const QPalette& palette)
{
    return readableStatusToneColor(StatusTone::failure, palette);
}

PlayerSymbol symbol(RadioStreamDiagnosticState state)
{
    switch (state) {
    case RadioStreamDiagnosticState::healthy:
        return PlayerSymbol::checkmarkCircleFill;
    case RadioStreamDiagnosticState::reachable:
        return PlayerSymbol::streamReachable;
    case RadioStreamDiagnosticState::failed:
        // Leaves the switch for the return below, which also gives a value outside the enum the
        // failed symbol.
        break;
    }
    return PlayerSymbol::streamFailed;
}

QColor color(RadioStreamDiagnosticState state, const QPalette& palette)
{
    switch (state) {
    case RadioStreamDiagnosticState::healthy:
        return readableStatusToneColor(StatusTone::healthy, palette);
    case RadioStreamDiagnosticState::reachable:
        return readableStatusToneColor(StatusTone::warning, palette);
    case RadioStreamDiagnosticState::failed:
        break;
    }
    return red(palette);
}

} // namespace vesk::RadioSignalColors
