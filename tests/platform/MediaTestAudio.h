#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace vesk::test {

// Test audio: a reference signal made here, encoded by the `ffmpeg` tool, so
// what a decoder returns can be compared sample by sample with what went in.

// A stereo test signal, interleaved: a different sine on each channel, with
// every value a multiple of 1/32768 so 16-bit lossless formats keep it exactly.
std::vector<float> makeSine(int frames, int sampleRate, int channels = 2, int firstFrame = 0);

// Runs the ffmpeg tool with `arguments` and waits for it; returns its exit
// code, or -1 when it could not start or did not exit normally. Its standard
// output goes to `outputPath` when one is given (see runTool).
int runFfmpeg(const QStringList& arguments, const QString& outputPath = {});

// Writes `samples` as raw little-endian float32 and encodes it with ffmpeg
// into `outputPath`, with `codecArguments` before the output ("-c:a flac").
// Returns whether ffmpeg succeeded.
bool encodeWithFfmpeg(const std::vector<float>& samples, int sampleRate, int channels,
    const QString& outputPath, const QStringList& codecArguments);

// Whether the installed ffmpeg tool has the named encoder.
bool ffmpegHasEncoder(const QString& name);

// The largest absolute difference between two equal-length sample runs.
float maxDifference(const float* a, const float* b, size_t count);

// The root-mean-square difference between two equal-length sample runs.
float rmsDifference(const float* a, const float* b, size_t count);

// Every sample of a file as the media layer's decoder returns it.
std::vector<float> decodeAll(const QString& path);

// The lag (in frames, within ±maxLag) at which `actual` best matches
// `expected`, on channel 0; 0 means aligned.
int bestLag(const std::vector<float>& expected, const std::vector<float>& actual, int channels, int maxLag);

} // namespace vesk::test
