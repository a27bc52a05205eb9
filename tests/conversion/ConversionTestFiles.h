#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace vesk::test {

// Writes a test source with the ffmpeg tool: `seconds` of a sine (a
// different frequency per channel) at `rate`, encoded with `codecArguments`
// into `path` (its extension picks the container). True on success.
bool makeToneFile(const QString& path, int rate, int channels, double seconds, const QStringList& codecArguments);

// ffprobe's view of the first audio stream (codec_name, sample_fmt,
// bits_per_raw_sample, sample_rate, channels, duration_ts, ...) and of the
// container (format.duration); empty on failure.
QJsonObject probeStream(const QString& path);
double probeDurationSeconds(const QString& path);

// Every name in `folder` and below that begins with ".vesk-".
QStringList stagingLeftovers(const QString& folder);

} // namespace vesk::test
