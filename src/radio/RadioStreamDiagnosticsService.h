#pragma once

#include "InternetRadioStation.h"
#include "RadioStreamDiagnostic.h"

#include <core/VeskNetworkResponse.h>
#include <core/VeskResult.h>

namespace vesk {

// Checks whether a station's stream answers: one HEAD request (asking for
// stream metadata headers), timed, judged by its status and headers. Each
// call has its own session (10 s per request, 12 s in all) and blocks; run it
// on a background task, whose cancellation ends it. Holds no state.
class RadioStreamDiagnosticsService {
public:
    static constexpr qint64 kMaximumBytes = 65'536;
    static constexpr double kRequestTimeoutSeconds = 10;
    static constexpr double kResourceTimeoutSeconds = 12;

    // "The stream endpoint did not return an HTTP response."
    static VeskError invalidResponse();

    VeskResult<RadioStreamDiagnostic> diagnose(const InternetRadioStation& station) const;

    // The verdict on an answer, apart from the timing: exposed so the rules
    // can be checked without a server.
    static RadioStreamDiagnostic judge(const VeskNetworkResponse& response, const QUrl& streamURL);
    // "icy-br" as a whole number: an optional sign and digits only.
    static std::optional<qint64> parseBitrate(const QByteArray& value);
};

} // namespace vesk
