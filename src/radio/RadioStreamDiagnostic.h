#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace vesk {

// The verdict of a stream probe.
enum class RadioStreamDiagnosticState {
    healthy,   // answered with success or a redirect, and looks like a stream
    reachable, // answered, but nothing shows a stream (or HEAD is refused)
    failed,    // any other status
};

QString radioStreamDiagnosticStateText(RadioStreamDiagnosticState state);
std::optional<RadioStreamDiagnosticState> radioStreamDiagnosticStateFromText(const QString& text);

// What one probe of a stream address found.
struct RadioStreamDiagnostic {
    RadioStreamDiagnosticState state = RadioStreamDiagnosticState::failed;
    int statusCode = 0;
    qint64 latencyMilliseconds = 0;
    QUrl finalURL;
    QString contentType;
    QString server;
    QString icyName;
    std::optional<qint64> icyBitrateKbps;

    friend bool operator==(const RadioStreamDiagnostic&, const RadioStreamDiagnostic&) = default;

    // "HTTP 200 · 85 ms · audio/mpeg".
    QString summaryText() const;
};

} // namespace vesk
