/*
 * Converts a probe's verdict to text and back, and puts the probe's main findings on one line.
 */
#include "RadioStreamDiagnostic.h"

namespace vesk {

QString radioStreamDiagnosticStateText(RadioStreamDiagnosticState state)
{
    switch (state) {
    case RadioStreamDiagnosticState::healthy:
        return QStringLiteral("healthy");
    case RadioStreamDiagnosticState::reachable:
        return QStringLiteral("reachable");
    // Leaves the switch for the shared return, which also covers a value outside the enum.
    case RadioStreamDiagnosticState::failed:
        break;
    }
    return QStringLiteral("failed");
}

std::optional<RadioStreamDiagnosticState> radioStreamDiagnosticStateFromText(const QString& text)
{
    // Compares with the texts of the function above, so each is spelled once. The match is exact,
    // and a new state must join this list or its text reads back as nothing.
    for (const auto state : { RadioStreamDiagnosticState::healthy, RadioStreamDiagnosticState::reachable,
             RadioStreamDiagnosticState::failed }) {
        if (text == radioStreamDiagnosticStateText(state))
            return state;
    }
    return std::nullopt;
}

QString RadioStreamDiagnostic::summaryText() const
{
    const QString separator = QStringLiteral(" \u00B7 ");
    // A default diagnostic, with status 0, gives "No HTTP status · 0 ms · unknown content type".
    const QString status = statusCode < 1 ? QStringLiteral("No HTTP status")
                                          : QStringLiteral("HTTP ") + QString::number(statusCode);
    const QString type = contentType.isEmpty() ? QStringLiteral("unknown content type") : contentType;
    return status + separator + QString::number(latencyMilliseconds) + QStringLiteral(" ms") + separator + type;
}

} // namespace vesk
