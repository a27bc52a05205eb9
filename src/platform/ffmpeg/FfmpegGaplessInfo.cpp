/*
 * Splits the value at its spaces and accepts it just when delay, padding and length all read as
 * hexadecimal and lie in range.
 */
#include "FfmpegGaplessInfo.h"

#include <QStringList>

namespace vesk::ffmpeg {

std::optional<GaplessInfo> parseITunSmpb(const QString& value)
{
    const QStringList fields = value.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (fields.size() < 4)
        return std::nullopt;
    bool okDelay = false, okPadding = false, okLength = false;
    GaplessInfo info;
    // Field 0 is skipped; "00000840" here reads as 2112 frames of delay.
    info.delayFrames = fields[1].toLongLong(&okDelay, 16);
    info.paddingFrames = fields[2].toLongLong(&okPadding, 16);
    info.validFrames = fields[3].toLongLong(&okLength, 16);
    if (!okDelay || !okPadding || !okLength || info.validFrames <= 0 || info.delayFrames < 0
        || info.paddingFrames < 0)
        return std::nullopt;
    return info;
}

} // namespace vesk::ffmpeg
