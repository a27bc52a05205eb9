/*
 * Turns the converter's state into the titles, lines and yes-or-no answers its window shows. The
 * functions keep no state: the result depends on the arguments, and for byte counts also on the
 * default locale. Lines that may be absent come back as an empty optional, which the view uses to
 * hide their widget.
 */
#include "ui/conversion/AudioConversionPresentation.h"

#include "core/VeskPaths.h"

#include <QLocale>
#include <QStringList>

namespace vesk::AudioConversionPresentation {

namespace {
const QString kSeparator = QStringLiteral(" \u00b7 ");
} // namespace

QString fileCountText(qsizetype count)
{
    // One reads "1 file", while 0 reads "0 files".
    return QStringLiteral("%1 file%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

QString formatTitle(AudioConversionFormat::Kind kind)
{
    using Kind = AudioConversionFormat::Kind;
    // Without a default case, a compiler that warns about switches can point out a kind added
    // without a title; such a kind would get an empty string.
    switch (kind) {
    case Kind::wav: return QStringLiteral("WAV \u2014 PCM");
    case Kind::aiff: return QStringLiteral("AIFF \u2014 PCM");
    case Kind::caf: return QStringLiteral("CAF \u2014 PCM");
    case Kind::alac: return QStringLiteral("M4A \u2014 Apple Lossless");
    case Kind::flac: return QStringLiteral("FLAC \u2014 Lossless");
    case Kind::aac: return QStringLiteral("M4A \u2014 AAC");
    }
    return {};
}

bool usesBitrate(AudioConversionFormat::Kind kind)
{
    return kind == AudioConversionFormat::Kind::aac;
}

QList<int> bitDepthChoices()
{
    // The view looks up the current option in this list to select it, so a default bit depth
    // missing here would leave the picker without a selection. The same holds for the bitrates
    // below.
    return {16, 24, 32};
}

QList<int> bitrateChoices()
{
    return {128, 192, 256, 320};
}

QString bitDepthTitle(int bits)
{
    return QStringLiteral("%1-bit").arg(bits);
}

QString bitrateTitle(int kbps)
{
    return QStringLiteral("%1 kbps").arg(kbps);
}

QString byteCountText(int64_t bytes)
{
    // Units are powers of 1000 with two decimals: 1,500,000 bytes read "1.50 MB" in an English
    // locale.
    return QLocale().formattedDataSize(bytes < 1 ? 0 : bytes, 2, QLocale::DataSizeSIFormat);
}

QString preflightHeadline(const AudioConversionPreflight& p)
{
    // Each arg fills the lowest placeholder still left, so the calls must stay in the order of the
    // numbers in the text.
    return QStringLiteral("Ready: %1/%2 \u00b7 Invalid: %3 \u00b7 Existing names: %4 \u00b7 Planned renames: %5")
        .arg(p.readySources)
        .arg(p.totalSources)
        .arg(p.invalidSources)
        .arg(p.existingDestinationCount)
        .arg(p.plannedRenameCount);
}

QString inputDataLine(const AudioConversionPreflight& p)
{
    return QStringLiteral("Input data: %1").arg(byteCountText(p.sourceBytes));
}

std::optional<QString> conflictLine(const AudioConversionPreflight& p)
{
    // Tests the same count that makes mayConvert refuse, so the user sees this line as the reason
    // Convert is disabled.
    if (p.sourceDestinationConflictCount < 1)
        return std::nullopt;
    return QStringLiteral("%1 source file(s) would resolve to themselves. Choose another destination or format.")
        .arg(p.sourceDestinationConflictCount);
}

std::optional<QString> overwriteLine(const AudioConversionPreflight& p, bool overwriteExisting)
{
    // The overwrite choice is passed in rather than read from the report.
    if (p.existingDestinationCount <= 0 || !overwriteExisting)
        return std::nullopt;
    return QStringLiteral("Overwrite is enabled: existing destination files may be replaced.");
}

std::optional<QString> plannedLine(const AudioConversionPreflight& p)
{
    if (p.destinationExamples.isEmpty())
        return std::nullopt;
    return QStringLiteral("Planned: ") + QStringList(p.destinationExamples).join(kSeparator);
}

QString preflightFailedLine(const QString& errorText)
{
    return QStringLiteral("Preflight failed: %1").arg(errorText);
}

QString progressLine(const QString& currentFile)
{
    // An empty name is taken to mean that no file is being converted any more.
    return currentFile.isEmpty() ? QStringLiteral("Finishing conversion\u2026") : currentFile;
}

QList<AudioConversionResult> failedResults(const QList<AudioConversionResult>& results)
{
    QList<AudioConversionResult> failed;
    for (const AudioConversionResult& result : results) {
        if (result.isFailure())
            failed.append(result);
    }
    return failed;
}

QString resultHeadline(const QList<AudioConversionResult>& results)
{
    const qsizetype failed = failedResults(results).size();
    // Whatever did not fail counts as converted: ten results with two failures read "Converted: 8
    // · Failed: 2".
    return QStringLiteral("Converted: %1 \u00b7 Failed: %2").arg(results.size() - failed).arg(failed);
}

QList<QString> failureLines(const QList<AudioConversionResult>& results)
{
    QList<QString> lines;
    for (const AudioConversionResult& result : failedResults(results)) {
        // The view makes its labels from the same constant, so twelve failures give eight lines
        // and no line lacks a label.
        if (lines.size() == kListedFailures)
            break;
        // Both strings go into one arg call; in chained calls a file name containing "%2" would
        // itself be filled in.
        lines.append(QStringLiteral("%1: %2").arg(VeskPaths::lastPathComponent(result.source),
            result.errorDescription.value_or(QStringLiteral("Unknown error"))));
    }
    return lines;
}

QString notAddedNotice(int notAdded)
{
    // The limit is written out in the text, so it must be changed together with
    // AudioConversionSources::kMaximumSources.
    return QStringLiteral("Only 10,000 files can be converted at once; %1 were not added.").arg(notAdded);
}

QString captionText()
{
    return QStringLiteral("Conversion uses FFmpeg's codecs. Source files are never modified.");
}

bool mayStart(qsizetype sourceCount, bool hasDestination)
{
    return sourceCount > 0 && hasDestination;
}

bool mayConvert(qsizetype sourceCount, bool hasDestination, const std::optional<AudioConversionPreflight>& preflight)
{
    // A missing preflight does not block Convert. One that is present blocks it only by its
    // conflict count; invalid sources or existing names do not.
    return mayStart(sourceCount, hasDestination) && !(preflight && preflight->sourceDestinationConflictCount > 0);
}

} // namespace vesk::AudioConversionPresentation
