#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace vesk {

// How a suite operation ended. Raw values are the case names.
enum class VeskProfessionalOperationOutcome { succeeded, failed, cancelled };

inline QString rawValue(VeskProfessionalOperationOutcome outcome)
{
    switch (outcome) {
    case VeskProfessionalOperationOutcome::succeeded:
        return QStringLiteral("succeeded");
    case VeskProfessionalOperationOutcome::failed:
        return QStringLiteral("failed");
    case VeskProfessionalOperationOutcome::cancelled:
        return QStringLiteral("cancelled");
    }
    return {};
}

inline std::optional<VeskProfessionalOperationOutcome> operationOutcomeFromRawValue(const QString& raw)
{
    for (auto outcome : {VeskProfessionalOperationOutcome::succeeded, VeskProfessionalOperationOutcome::failed,
             VeskProfessionalOperationOutcome::cancelled})
        if (rawValue(outcome) == raw)
            return outcome;
    return std::nullopt;
}

// One finished suite operation, kept in memory only. `duration` is measured
// on the monotonic clock, so it may differ from finishedAt - startedAt when
// the wall clock was changed meanwhile.
struct VeskProfessionalOperationRecord {
    QUuid id;
    QString title;
    QDateTime startedAt;
    QDateTime finishedAt;
    double duration = 0;
    VeskProfessionalOperationOutcome outcome = VeskProfessionalOperationOutcome::succeeded;
    QString result;
};

} // namespace vesk
