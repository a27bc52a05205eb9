#pragma once

#include "suite/VeskProfessionalOperationRecord.h"

#include <QList>
#include <QString>

namespace vesk {

// One row of the Operation Center's history and whether a divider follows
// it (none after the last row shown).
struct OperationHistoryRow {
    VeskProfessionalOperationRecord record;
    bool dividerBelow = false;
};

// The rows the Operation Center lists: the 8 newest records, newest first.
QList<OperationHistoryRow> operationHistoryRows(const QList<VeskProfessionalOperationRecord>& history);

// "Succeeded", "Failed" or "Cancelled".
QString operationOutcomeWord(VeskProfessionalOperationOutcome outcome);

} // namespace vesk
