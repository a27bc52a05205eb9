/*
 * Builds the display strings of the CUE and DSD tools from plain values, keeping no state. The
 * track lines share the INDEX 01 lookup and the file name helper, and the rate texts are built on
 * the two integer rate functions, so a number shown in a label agrees with the one those functions
 * return.
 */
#include "ui/suite/CueCodecsText.h"

#include "ui/suite/SuiteTimeFormat.h"

#include <QFileInfo>

namespace vesk::CueCodecsText {

namespace {
constexpr std::int64_t kDSD64Rate = 2'822'400;
constexpr std::int64_t kDoPRateDivisor = 16;

QString fileName(const QUrl& url)
{
    // A URL that is not a local file has no local path, so its name is taken from the URL's path
    // part.
    return QFileInfo(url.isLocalFile() ? url.toLocalFile() : url.path()).fileName();
}
} // namespace

QString sheetHeading(const VeskCueSheet& sheet)
{
    return sheet.title.isEmpty() ? fileName(sheet.sourceURL) : sheet.title;
}

QString trackFirstLine(const VeskCueTrack& track)
{
    // The title goes in last, so a "%1" inside it is not taken for a placeholder.
    return QStringLiteral("%1  %2").arg(track.number, 2, 10, QLatin1Char('0')).arg(track.title);
}

double indexOneSeconds(const VeskCueTrack& track)
{
    for (const VeskCueIndex& index : track.indexes) {
        if (index.number == 1)
            return index.seconds();
    }
    return 0;
}

QString trackSecondLine(const VeskCueTrack& track)
{
    return track.performer + QStringLiteral(" \u2022 INDEX 01 ")
        + formatMinutesSecondsMilliseconds(indexOneSeconds(track)) + QStringLiteral(" \u2022 ")
        + fileName(track.fileURL);
}

std::int64_t dsdMultiple(std::int64_t sampleRate)
{
    // The division comes first and drops the remainder: 5644800 / 2822400 * 64 = 128, while
    // 3072000 still gives 64.
    return sampleRate >= kDSD64Rate ? sampleRate / kDSD64Rate * 64 : 64;
}

std::int64_t dopCarrierRate(std::int64_t sampleRate)
{
    return sampleRate / kDoPRateDivisor;
}

QString dsdRateText(std::int64_t sampleRate)
{
    return QStringLiteral("DSD%1 / %2 Hz").arg(dsdMultiple(sampleRate)).arg(sampleRate);
}

QString dopCarrierText(std::int64_t sampleRate)
{
    return QStringLiteral("%1 Hz, 24-bit").arg(dopCarrierRate(sampleRate));
}

QString cueLoadedText(const VeskCueSheet& sheet)
{
    return QStringLiteral("Loaded %1 CUE tracks").arg(sheet.tracks.size());
}

QString pcmConversionText(const VeskDSDConversionReport& report)
{
    return QStringLiteral("PCM: %1 Hz, %2 ch, %3 frames").arg(report.outputRate).arg(report.channels).arg(
        report.framesWritten);
}

QString dopExportText(const VeskDSDConversionReport& report)
{
    return QStringLiteral("DoP WAV: %1 Hz carrier, %2 ch").arg(report.outputRate).arg(report.channels);
}

} // namespace vesk::CueCodecsText
