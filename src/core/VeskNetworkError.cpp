/*
 * Builds VeskError values of the network domain, each with a numeric code and a finished English
 * sentence, and tells them apart again by domain and code. Transport failures take their sentence
 * from one switch. The two errors about the download limit use the codes of a second type in the
 * same domain, and limitText spells out the size for them.
 */
#include "VeskNetworkError.h"

#include <array>
#include <utility>

namespace vesk::VeskNetworkError {

namespace {

QString sentenceFor(VeskNetworkErrorCode code, const QString& detail)
{
    switch (code) {
    case VeskNetworkErrorCode::cancelled:
        return QStringLiteral("The download was cancelled.");
    case VeskNetworkErrorCode::badServerResponse:
        return QStringLiteral("The server's response could not be read.");
    case VeskNetworkErrorCode::timedOut:
        return QStringLiteral("The server didn\u2019t respond in time.");
    case VeskNetworkErrorCode::unsupportedURL:
        return QStringLiteral("Only http and https addresses can be downloaded.");
    case VeskNetworkErrorCode::tooManyRedirects:
        return QStringLiteral("The server redirected the request too many times.");
    case VeskNetworkErrorCode::cannotFindHost:
        return QStringLiteral("The server couldn\u2019t be found.");
    case VeskNetworkErrorCode::cannotConnectToHost:
        return QStringLiteral("Couldn\u2019t connect to the server.");
    case VeskNetworkErrorCode::networkConnectionLost:
        return QStringLiteral("The network connection was lost.");
    case VeskNetworkErrorCode::secureConnectionFailed:
        return QStringLiteral("A secure connection to the server couldn\u2019t be made.");
    case VeskNetworkErrorCode::localAddressRefused:
        return QStringLiteral("The address leads to this computer or the local network, which a server on the "
                              "internet may not send Vesk to.");
    case VeskNetworkErrorCode::transportFailed:
        // Only this code uses the detail; with the others it is dropped.
        if (!detail.isEmpty())
            return QStringLiteral("The download failed (%1).").arg(detail);
        return QStringLiteral("The download failed.");
    }
    // Reached only by a value outside the enum, as each enumerator returns above.
    return QStringLiteral("The download failed.");
}

} // namespace

VeskError make(VeskNetworkErrorCode code, const QString& detail)
{
    return VeskError{VeskError::Domain::Network, static_cast<int>(code), {}, sentenceFor(code, detail)};
}

VeskError invalidMaximumBytes()
{
    return VeskError{VeskError::Domain::Network, static_cast<int>(VeskBoundedNetworkDownloadError::invalidMaximumBytes),
        {}, QStringLiteral("The download limit can\u2019t be negative.")};
}

VeskError responseTooLarge(qint64 maximumBytes)
{
    // A negative limit has no size worth naming, so its sentence goes without one.
    return VeskError{VeskError::Domain::Network, static_cast<int>(VeskBoundedNetworkDownloadError::responseTooLarge),
        {},
        maximumBytes >= 0
            ? QStringLiteral("The download exceeded the %1 safety limit.").arg(limitText(maximumBytes))
            : QStringLiteral("The download exceeded its safety limit.")};
}

bool is(const VeskError& error, VeskNetworkErrorCode code)
{
    return error.domain == VeskError::Domain::Network && error.code == static_cast<int>(code);
}

bool is(const VeskError& error, VeskBoundedNetworkDownloadError code)
{
    // Both overloads test the same domain, so the numbers of the two code types must not overlap,
    // or one error would answer to both.
    return error.domain == VeskError::Domain::Network && error.code == static_cast<int>(code);
}

QString limitText(qint64 bytes)
{
    // Largest unit first, because the loop settles on the first one that doesn't exceed the value.
    static constexpr std::array<std::pair<qint64, const char*>, 4> kUnits{{
        {qint64(1) << 40, "TB"},
        {qint64(1) << 30, "GB"},
        {qint64(1) << 20, "MB"},
        {qint64(1) << 10, "KB"},
    }};
    for (const auto& [unit, name] : kUnits) {
        if (bytes < unit)
            continue;
        // Whole multiples are divided as integers and stay exact; other values get one decimal, so
        // 1536 becomes "1.5 KB".
        QString number = bytes % unit == 0 ? QString::number(bytes / unit)
                                           : QString::number(double(bytes) / double(unit), 'f', 1);
        // Rounding can still leave a zero decimal: 1048577 is one byte over 1 MB, prints as "1.0"
        // and ends as "1 MB".
        if (number.endsWith(QLatin1String(".0")))
            number.chop(2);
        return number + QLatin1Char(' ') + QLatin1String(name);
    }
    // Values below 1024 match no unit, zero included, which gives "0 bytes".
    return bytes == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(bytes);
}

} // namespace vesk::VeskNetworkError
