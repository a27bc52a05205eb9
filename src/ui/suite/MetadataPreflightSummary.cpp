/*
 * Words the counts of a metadata preflight as a breakdown, a size line and a short result, reading
 * the report without changing it.
 */
#include "ui/suite/MetadataPreflightSummary.h"

#include "ui/suite/SuiteByteCount.h"

namespace vesk {

QString preflightCountsLine(const VeskMetadataPreflight& p)
{
    return QStringLiteral("Ready %1/%2 \u00b7 Unsupported %3 \u00b7 Unavailable/unsafe %4")
        .arg(p.writableSupportedCount)
        .arg(p.selectedCount)
        .arg(p.unsupportedFormatCount)
        .arg(p.unavailableOrUnsafeCount);
}

QString preflightBytesLine(const VeskMetadataPreflight& p, bool createTagBackups)
{
    QString line = QStringLiteral("Writable source data: ") + suiteByteCount(p.totalWritableBytes);
    if (createTagBackups)
        line += QStringLiteral(" \u00b7 backups may require approximately the same additional space");
    return line;
}

QString preflightResultText(const VeskMetadataPreflight& p)
{
    // Both kinds of problem are added into one issue count: 1 unsupported and 1 unavailable give
    // 2, so this text cannot tell them apart.
    return QStringLiteral("Metadata preflight: %1 ready, %2 issue(s)")
        .arg(p.writableSupportedCount)
        .arg(p.unsupportedFormatCount + p.unavailableOrUnsafeCount);
}

} // namespace vesk
