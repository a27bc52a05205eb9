#include "ReplayGain.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace vesk {

std::optional<double> parseReplayGainDecibels(const QString& text)
{
    static const QString kNumberCharacters = QStringLiteral("-+.0123456789");
    const QString trimmed = text.trimmed();
    qsizetype length = 0;
    while (length < trimmed.size() && kNumberCharacters.contains(trimmed.at(length)))
        ++length;
    const QString run = trimmed.left(length);
    // One number: an optional sign, digits, an optional point and digits.
    static const QRegularExpression kNumber(QStringLiteral(R"(^[+-]?(\d+(\.\d*)?|\.\d+)$)"));
    if (run.isEmpty() || !kNumber.match(run).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = run.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<float> replayGainFactor(const QList<VeskMetadataItem>& items)
{
    for (const VeskMetadataItem& item : items) {
        QStringList names;
        for (const QString* name : {&item.commonKey, &item.identifier, &item.key}) {
            if (!name->isEmpty())
                names.append(name->toLower());
        }
        const QString joined = names.join(QLatin1Char(' '));
        if (!joined.contains(QLatin1String("replaygain_track_gain"))
            && !joined.contains(QLatin1String("replaygain_album_gain")))
            continue;
        if (!item.stringValue)
            continue;
        const std::optional<double> decibels = parseReplayGainDecibels(item.stringValue->toLower());
        if (!decibels)
            continue;
        const double factor = std::pow(10.0, *decibels / 20.0);
        return std::clamp(float(factor), kReplayGainMinFactor, kReplayGainMaxFactor);
    }
    return std::nullopt;
}

} // namespace vesk
