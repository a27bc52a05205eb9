/*
 * Turns a storage audit report into the sentences shown for it. The functions keep no state, and
 * those with nothing to say return no value, so that the caller can hide the label.
 */
#include "ui/podcasts/PodcastAuditTexts.h"

namespace vesk::PodcastAuditTexts {

namespace {
const QString kSeparator = QStringLiteral(" \u00B7 ");
} // namespace

bool needsAttention(const PodcastStorageAuditReport& report)
{
    // Active downloads alone do not count as a problem.
    return report.orphanFiles != 0 || report.missingReferencedDownloads != 0;
}

QString sizeText(qint64 bytes, const QLocale& locale)
{
    // A negative count is raised to 0 first; 1,200,000 bytes read "1.2 MB" in an English locale.
    return locale.formattedDataSize(std::max<qint64>(bytes, 0), 1, QLocale::DataSizeSIFormat);
}

QString countsText(const PodcastStorageAuditReport& report, const QLocale& locale)
{
    // The counts are plain digits, because %1 does not localise numbers; only the two sizes follow
    // the locale.
    return QStringLiteral("Healthy %1/%2").arg(report.healthyDownloads).arg(report.referencedDownloads) + kSeparator
        + QStringLiteral("Missing %1").arg(report.missingReferencedDownloads) + kSeparator
        + QStringLiteral("Orphans %1").arg(report.orphanFiles) + kSeparator + QStringLiteral("Referenced data ")
        + sizeText(report.totalBytes, locale) + kSeparator + QStringLiteral("Orphan data ")
        + sizeText(report.orphanBytes, locale);
}

std::optional<QString> activeDownloadsText(const PodcastStorageAuditReport& report)
{
    if (report.activeDownloads < 1)
        return std::nullopt;
    return QStringLiteral("Active downloads: %1").arg(report.activeDownloads);
}

std::optional<QString> orphanExamplesText(const PodcastStorageAuditReport& report)
{
    if (report.orphanExamples.isEmpty())
        return std::nullopt;
    return QStringLiteral("Orphan examples: ") + report.orphanExamples.join(kSeparator);
}

QString failureText(const QString& error)
{
    return QStringLiteral("Storage audit failed: ") + error;
}

} // namespace vesk::PodcastAuditTexts
