/*
 * Turns organization and sync plan values, audit counts and library state into the strings,
 * optional warnings and enabled flags that the tab shows. Each function works from its arguments
 * alone and touches no widgets, so a changed toggle means calling the plan function again. The two
 * plan functions return small structs of finished lines, where an unset optional means there is no
 * warning to show. The token caption is the token text passed through a helper that controls where
 * lines may break.
 */
#include "ui/suite/OrganizeSyncText.h"

#include "ui/suite/SuiteByteCount.h"

namespace vesk::OrganizeSyncText {

namespace {
// Caps the sample destinations and the named empty files alike; mid() returns a shorter list
// whole.
constexpr qsizetype kShownSampleDestinations = 4;
} // namespace

OrganizationPlanLines organizationPlan(const VeskOrganizationPreview& p, bool move)
{
    // The move flag changes only the verb: 12 planned files with move on read "Plan: 12 move
    // operation(s)". Chained arg() calls fill the lowest remaining marker, so their order must
    // match the sentence.
    OrganizationPlanLines lines;
    lines.counts = QStringLiteral(
        "Plan: %1 %2 operation(s) \u00b7 %3 conflict rename(s) \u00b7 %4 already organized \u00b7 %5 unavailable/unsafe")
                       .arg(p.plannedCount)
                       .arg(move ? QStringLiteral("move") : QStringLiteral("copy"))
                       .arg(p.renamedForConflictCount)
                       .arg(p.skippedAlreadyOrganizedCount)
                       .arg(p.unavailableOrUnsafeCount);
    // The root is joined with + and not passed to arg(), so a percent sign in the path stays
    // literal.
    lines.bytes = QStringLiteral("Estimated source data: ") + suiteByteCount(p.estimatedBytes)
        + QStringLiteral(" \u00b7 destination: ") + p.destinationRoot;
    for (const QString& path : p.sampleDestinations.mid(0, kShownSampleDestinations))
        lines.samples.append(QStringLiteral("\u2022 ") + path);
    // The warning carries the full count while the names are capped: nine empty files read "9
    // empty file(s)" above at most four paths. At zero both fields stay empty.
    if (p.emptySourceCount > 0) {
        lines.emptyWarning = QStringLiteral("%1 empty file(s) would stop the organization; remove or replace them first:")
                                 .arg(p.emptySourceCount);
        for (const QString& path : p.emptySources.mid(0, kShownSampleDestinations))
            lines.emptySamples.append(QStringLiteral("\u2022 ") + path);
    }
    return lines;
}

QString tokensText()
{
    return QStringLiteral(
        "Tokens: {artist}, {albumartist}, {album}, {title}, {genre}, {year}, {disc}, {track}, {track:02}");
}

QString tokensCaption()
{
    return keepingTokensWhole(tokensText());
}

QString keepingTokensWhole(const QString& text)
{
    constexpr QChar kWordJoiner(0x2060);
    QString kept;
    // Each character brings at most one joiner, so twice the length always suffices.
    kept.reserve(text.size() * 2);
    bool inToken = false;
    for (const QChar c : text) {
        // Tested before the flag changes, so the opening brace gets no joiner in front of it and
        // the closing brace does. "{disc}" grows from 6 to 11 characters; an unclosed brace would
        // join everything up to the end.
        if (inToken)
            kept.append(kWordJoiner);
        kept.append(c);
        if (c == QLatin1Char('{'))
            inToken = true;
        else if (c == QLatin1Char('}'))
            inToken = false;
    }
    return kept;
}

SyncPlanLines syncPlan(const VeskDeviceSyncPreview& p, bool deleteExtraneous)
{
    SyncPlanLines lines;
    lines.counts = QStringLiteral("Plan: %1 copy \u00b7 %2 convert \u00b7 %3 current \u00b7 %4 remove \u00b7 %5 unavailable")
                       .arg(p.wouldCopy)
                       .arg(p.wouldConvert)
                       .arg(p.alreadyCurrent)
                       .arg(p.wouldRemove)
                       .arg(p.unavailableSources);
    lines.bytes = QStringLiteral("Source data to process: ") + suiteByteCount(p.sourceBytesToProcess)
        + QStringLiteral(" \u00b7 destination: ") + p.destinationVolume;
    // With deletion off, a plan that would remove 3 files still says "3 remove" in the counts line
    // but carries no warning.
    if (p.wouldRemove > 0 && deleteExtraneous)
        lines.deletionWarning
            = QStringLiteral("Deletion is enabled: %1 existing file(s) would be removed.").arg(p.wouldRemove);
    return lines;
}

const QList<VeskDeviceSyncEncoding>& encodings()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<VeskDeviceSyncEncoding> all{
        VeskDeviceSyncEncoding::original, VeskDeviceSyncEncoding::aac256, VeskDeviceSyncEncoding::alac};
    return all;
}

QString encodingLabel(VeskDeviceSyncEncoding encoding)
{
    switch (encoding) {
    case VeskDeviceSyncEncoding::original:
        return QStringLiteral("Original files");
    case VeskDeviceSyncEncoding::aac256:
        return QStringLiteral("AAC 256 kbps");
    case VeskDeviceSyncEncoding::alac:
        return QStringLiteral("Apple Lossless");
    }
    // Reached only by a value outside the three enumerators, which gets an empty label.
    return {};
}

QString syncPreviewResultText(const VeskDeviceSyncPreview& p)
{
    return QStringLiteral("Sync preview: %1 copy, %2 convert, %3 remove").arg(p.wouldCopy).arg(p.wouldConvert).arg(
        p.wouldRemove);
}

QString auditResultText(qsizetype missing, qsizetype duplicateGroups, qsizetype unreadable)
{
    return QStringLiteral("Audit: %1 missing, %2 duplicate group(s), %3 unreadable")
        .arg(missing)
        .arg(duplicateGroups)
        .arg(unreadable);
}

ActionStates actionStates(bool libraryHasRecords, bool suiteBusy)
{
    // Filled in member order, library actions first, then undo. An empty idle library gives
    // {false, true}; a running operation gives {false, false}.
    return {libraryHasRecords && !suiteBusy, !suiteBusy};
}

} // namespace vesk::OrganizeSyncText
