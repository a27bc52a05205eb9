#pragma once

#include "podcasts/PodcastStorageAuditReport.h"

#include <QLocale>
#include <QString>

#include <optional>

namespace vesk {

// The texts of the storage audit's rows in the podcasts window.
namespace PodcastAuditTexts {

inline const QString kTitle = QStringLiteral("Offline storage");

// Orphans or missing files: the summary shows a warning instead of a check.
bool needsAttention(const PodcastStorageAuditReport& report);
// A byte count in decimal units; a count of zero or less as zero bytes.
QString sizeText(qint64 bytes, const QLocale& locale);
// "Healthy 3/4 · Missing 1 · Orphans 0 · Referenced data 1.2 MB · Orphan data 0 bytes".
QString countsText(const PodcastStorageAuditReport& report, const QLocale& locale);
// "Active downloads: 2"; nothing without an active download.
std::optional<QString> activeDownloadsText(const PodcastStorageAuditReport& report);
// "Orphan examples: a · b"; nothing without an example.
std::optional<QString> orphanExamplesText(const PodcastStorageAuditReport& report);
// "Storage audit failed: " and the failure's sentence.
QString failureText(const QString& error);

} // namespace PodcastAuditTexts

} // namespace vesk
