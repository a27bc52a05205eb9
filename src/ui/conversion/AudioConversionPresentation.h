#pragma once

#include "conversion/AudioConversionFormat.h"
#include "conversion/AudioConversionResult.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace vesk {

// What the audio converter window shows, as pure functions of its state.
namespace AudioConversionPresentation {

inline constexpr int kListedFailures = 8;

QString fileCountText(qsizetype count);
// "WAV — PCM" … "M4A — AAC", in the order of AudioConversionFormat::kAllKinds.
QString formatTitle(AudioConversionFormat::Kind kind);
// The bitrate picker is shown for AAC, the bit-depth picker for the rest.
bool usesBitrate(AudioConversionFormat::Kind kind);
QList<int> bitDepthChoices();
QList<int> bitrateChoices();
QString bitDepthTitle(int bits);
QString bitrateTitle(int kbps);

// A byte count in decimal units; below 1 it reads as zero bytes.
QString byteCountText(int64_t bytes);

QString preflightHeadline(const AudioConversionPreflight& preflight);
QString inputDataLine(const AudioConversionPreflight& preflight);
// Only when some source would be written over itself.
std::optional<QString> conflictLine(const AudioConversionPreflight& preflight);
// Only when destinations exist and overwriting is on.
std::optional<QString> overwriteLine(const AudioConversionPreflight& preflight, bool overwriteExisting);
// Only when the report has examples.
std::optional<QString> plannedLine(const AudioConversionPreflight& preflight);
QString preflightFailedLine(const QString& errorText);

// The line under the progress bar.
QString progressLine(const QString& currentFile);

QList<AudioConversionResult> failedResults(const QList<AudioConversionResult>& results);
QString resultHeadline(const QList<AudioConversionResult>& results);
// One line for each of the first eight failures.
QList<QString> failureLines(const QList<AudioConversionResult>& results);

QString notAddedNotice(int notAdded);
QString captionText();

bool mayStart(qsizetype sourceCount, bool hasDestination);
// Convert also waits for a kept preflight without sources that resolve to themselves.
bool mayConvert(qsizetype sourceCount, bool hasDestination, const std::optional<AudioConversionPreflight>& preflight);

} // namespace AudioConversionPresentation

} // namespace vesk
