#include "platform/media/VeskReplayGainValue.h"

#include <QRegularExpression>

#include <cmath>

namespace vesk {

std::optional<double> parseReplayGainValue(const QString& text)
{
    // ASCII digits only: a number in another script is not one a tag writer
    // would produce, and the conversion below reads ASCII.
    static const QRegularExpression kValue(
        QStringLiteral(R"(^([+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+))(?:\s*dB)?$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = kValue.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = match.captured(1).toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace vesk
