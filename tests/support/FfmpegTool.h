#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <vector>

namespace vesk::test {

// Test audio made and read back by the installed `ffmpeg` tool.

// Runs the ffmpeg tool with `arguments` and waits for it; returns its exit
// code, or -1 when it could not start or did not exit normally. Its standard
// output goes to `outputPath` when one is given (see runTool).
int runFfmpeg(const QStringList& arguments, const QString& outputPath = {});

// Runs the ffmpeg tool quietly (no input, errors only, overwriting) with
// `arguments`; true when it succeeded.
bool ffmpeg(const QStringList& arguments);

// Writes `samples` as raw little-endian float32 and encodes it with ffmpeg
// into `outputPath`, with `codecArguments` before the output ("-c:a flac").
// Returns whether ffmpeg succeeded.
bool encodeWithFfmpeg(const std::vector<float>& samples, int sampleRate, int channels,
    const QString& outputPath, const QStringList& codecArguments);

// The container tags ffprobe reads from `path`, by its key names ("title",
// "album_artist", "track"); empty when it cannot read the file.
QMap<QString, QString> ffprobeFormatTags(const QString& path);

// Whether the installed ffmpeg tool has the named encoder.
bool ffmpegHasEncoder(const QString& name);

// The first audio stream of `path` decoded by the ffmpeg tool as interleaved
// signed 32-bit little-endian samples at the file's own rate and channels;
// empty on failure.
QByteArray decodeToS32(const QString& path);
// The same as 32-bit floats.
QByteArray decodeToFloat(const QString& path);
// The same as values.
std::vector<float> ffmpegFloats(const QString& path);

} // namespace vesk::test
