/*
 * Probes a stream address with one HEAD request and turns the answer into a verdict. diagnose
 * sends and times the request, then hands the response to judge, which collects the headers and
 * picks the state from them and the status. A cancelled task or a failed download comes back as an
 * error, while any response that reaches judge gives a diagnostic, even a 404.
 */
#include "RadioStreamDiagnosticsService.h"

#include "RadioAnswerDownload.h"

#include <core/VeskAtomicPersistence.h>
#include <core/VeskBoundedNetworkSession.h>
#include <core/VeskTaskContext.h>
#include <core/VeskUptime.h>

#include <algorithm>
#include <cmath>

namespace vesk {

VeskError RadioStreamDiagnosticsService::invalidResponse()
{
    return VeskError::generic(QStringLiteral("The stream endpoint did not return an HTTP response."));
}

std::optional<qint64> RadioStreamDiagnosticsService::parseBitrate(const QByteArray& value)
{
    QByteArrayView digits(value);
    if (digits.startsWith('+') || digits.startsWith('-'))
        digits = digits.sliced(1);
    // Checked by hand because toLongLong also accepts spaces around a number: "+128" gives 128,
    // but "128 " and "128,128" give nothing.
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    // Digits alone can still overflow qint64.
    if (!ok)
        return std::nullopt;
    return number;
}

RadioStreamDiagnostic RadioStreamDiagnosticsService::judge(const VeskNetworkResponse& response, const QUrl& streamURL)
{
    RadioStreamDiagnostic diagnostic;
    diagnostic.statusCode = response.statusCode;
    diagnostic.finalURL = response.url.isEmpty() ? streamURL : response.url;
    diagnostic.contentType = QString::fromUtf8(response.headerValue("Content-Type"));
    diagnostic.server = QString::fromUtf8(response.headerValue("Server"));
    diagnostic.icyName = QString::fromUtf8(response.headerValue("icy-name"));
    // Zero and negative rates parse but are dropped here, because a bitrate that is present counts
    // as a sign of a stream below.
    if (const auto bitrate = parseBitrate(response.headerValue("icy-br")); bitrate && *bitrate > 0)
        diagnostic.icyBitrateKbps = bitrate;

    // Lowercased for the comparisons only; the diagnostic keeps the server's spelling.
    const QString type = diagnostic.contentType.toLower();
    const bool looksLikeStream = type.startsWith(QLatin1String("audio/")) || type.contains(QLatin1String("ogg"))
        || type.contains(QLatin1String("mpegurl")) || type.contains(QLatin1String("octet-stream"))
        || !diagnostic.icyName.isEmpty();
    const int status = response.statusCode;
    // A 200 with "text/html" and no icy headers is reachable; the same answer with an "icy-br" of
    // 128 is healthy.
    if (status >= 200 && status <= 399) {
        diagnostic.state = looksLikeStream || diagnostic.icyBitrateKbps ? RadioStreamDiagnosticState::healthy
                                                                        : RadioStreamDiagnosticState::reachable;
    } else if (status == 405 || status == 501) {
        // The server refuses or does not implement HEAD: it is there.
        diagnostic.state = RadioStreamDiagnosticState::reachable;
    } else {
        diagnostic.state = RadioStreamDiagnosticState::failed;
    }
    return diagnostic;
}

VeskResult<RadioStreamDiagnostic> RadioStreamDiagnosticsService::diagnose(const InternetRadioStation& station) const
{
    // Checked before the session is made, so a task that is already cancelled sends no request.
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();
    VeskBoundedNetworkSession session(
        VeskBoundedNetworkSession::makeConfiguration(kRequestTimeoutSeconds, kResourceTimeoutSeconds));
    VeskNetworkRequest request
        = RadioAnswerDownload::makeRequest(station.streamURL, QByteArrayLiteral("audio/*, application/ogg, */*;q=0.1"));
    request.method = VeskHttpMethod::head;
    request.headers.append({ QByteArrayLiteral("Icy-MetaData"), QByteArrayLiteral("1") });
    const double started = uptimeSeconds();
    auto download = session.download(request, kMaximumBytes);
    if (!download)
        return download.error();
    (void)VeskAtomicPersistence::removeItemIfPresent(download->temporaryPath);
    // Comes after the removal of the temporary file, so a probe cancelled during the download goes
    // through that step too.
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();
    // Without this check judge would report a missing HTTP status as a failed stream.
    if (download->response.statusCode < 1)
        return invalidResponse();
    RadioStreamDiagnostic diagnostic = judge(download->response, station.streamURL);
    const double elapsed = uptimeSeconds() - started;
    // Rounded to whole milliseconds, so 0.0854 s becomes 85; an elapsed time that is not finite
    // and positive becomes 0.
    diagnostic.latencyMilliseconds = std::isfinite(elapsed) && elapsed > 0 ? std::llround(elapsed * 1000) : 0;
    return diagnostic;
}

} // namespace vesk
