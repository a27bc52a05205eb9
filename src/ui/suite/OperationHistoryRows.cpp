/*
 * Turns the operation history into the short list of rows to draw, and outcomes into words.
 */
#include "ui/suite/OperationHistoryRows.h"

#include <algorithm>

namespace vesk {

namespace {
constexpr qsizetype kShownHistoryRows = 8;
} // namespace

QList<OperationHistoryRow> operationHistoryRows(const QList<VeskProfessionalOperationRecord>& history)
{
    // Rows are taken from the front without sorting, so the history must arrive newest first. With
    // 12 records the first 8 are shown, with 3 all of them.
    const qsizetype count = std::min(history.size(), kShownHistoryRows);
    QList<OperationHistoryRow> rows;
    rows.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        rows.append({history.at(i), false});
    // The divider goes under every row but the one whose id is the last
    // shown record's.
    if (!rows.isEmpty()) {
        const QUuid last = rows.back().record.id;
        for (OperationHistoryRow& row : rows)
            row.dividerBelow = row.record.id != last;
    }
    return rows;
}

QString operationOutcomeWord(VeskProfessionalOperationOutcome outcome)
{
    switch (outcome) {
    case VeskProfessionalOperationOutcome::succeeded:
        return QStringLiteral("Succeeded");
    case VeskProfessionalOperationOutcome::failed:
        return QStringLiteral("Failed");
    case VeskProfessionalOperationOutcome::cancelled:
        return QStringLiteral("Cancelled");
    }
    // Reached only by a value outside the three cases, which gets an empty word.
    return {};
}

} // namespace vesk
