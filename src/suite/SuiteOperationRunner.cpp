/*
 * Drives one operation at a time as a state machine keyed by an id. Starting hands out the id, a
 * cancellable task is tied to it, progress flows in while the id is current, and a reported
 * result, a task that ends unreported or shutdown closes it. Calls that carry an id compare it
 * with the active one, so late news from an earlier operation cannot touch the present one.
 * Closing writes the history record before the active fields are cleared, because the record is
 * built from them.
 */
#include "SuiteOperationRunner.h"

#include "core/VeskUptime.h"

#include <algorithm>
#include <cmath>

namespace vesk {

SuiteOperationRunner::SuiteOperationRunner(QObject* parent)
    : QObject(parent)
{
}

SuiteOperationRunner::~SuiteOperationRunner()
{
    // This only requests a stop; work already on a service's queue may still run on, and its
    // queued callbacks then find their QPointer null.
    if (m_activeOperationTask)
        m_activeOperationTask->cancel();
}

void SuiteOperationRunner::setMessage(const QString& message)
{
    m_operationMessage = message;
    Q_EMIT operationMessageChanged();
}

void SuiteOperationRunner::setProgress(double progress)
{
    m_operationProgress = progress;
    Q_EMIT operationProgressChanged();
}

void SuiteOperationRunner::setBusy(bool busy)
{
    m_isBusy = busy;
    Q_EMIT isBusyChanged();
}

std::optional<QUuid> SuiteOperationRunner::beginOperation(const QString& title)
{
    if (m_didShutdown || m_activeOperationID)
        return std::nullopt;
    const QUuid id = QUuid::createUuid();
    m_activeOperationID = id;
    m_activeOperationTitle = title;
    m_activeOperationStartedAt = QDateTime::currentDateTimeUtc();
    // The duration is computed from this reading, not from the two dates in the record.
    m_activeOperationStartedUptime = uptimeSeconds();
    // The id and title are set before this signal, but a directly connected slot still sees isBusy
    // as false.
    Q_EMIT activeOperationChanged();
    setBusy(true);
    setMessage(title);
    setProgress(0);
    return id;
}

void SuiteOperationRunner::registerOperationTasks(const VeskOperationTask& task, const QUuid& id)
{
    if (m_activeOperationID != id) {
        // runOperation submits the work even so, with a stop token that is already triggered.
        task.cancel();
        return;
    }
    // A second task for the same operation replaces the first. Dropping the old watcher keeps the
    // replaced task's end from closing the operation.
    if (m_activeOperationTask)
        m_activeOperationTask->cancel();
    m_activeOperationWatcher.reset();
    m_activeOperationTask = task;
    QPointer<SuiteOperationRunner> guard(this);
    m_activeOperationWatcher = task.whenEnded([guard, task, id] {
        if (guard)
            guard->taskEnded(task, id);
    });
}

void SuiteOperationRunner::taskEnded(const VeskOperationTask& task, const QUuid& id)
{
    if (m_activeOperationID != id)
        return;
    // A task that ended without closing its operation would otherwise leave
    // the suite busy until the application quits.
    if (task.isCancelled())
        finishOperation(id, VeskProfessionalOperationOutcome::cancelled, cancelledByUserMessage());
    else
        finishOperation(id, VeskProfessionalOperationOutcome::failed, endedWithoutResultMessage());
}

bool SuiteOperationRunner::isCurrentOperation(const QUuid& id) const
{
    // This turns false as soon as cancellation is requested, while the operation stays active
    // until it is closed. finishOperation therefore compares the id itself.
    return !m_didShutdown && m_activeOperationID == id && m_cancellationRequestedOperationID != id;
}

void SuiteOperationRunner::updateOperation(const QString& message, const QUuid& id, double progress)
{
    if (!isCurrentOperation(id))
        return;
    setMessage(message);
    // 1.7 becomes 1 and -0.2 becomes 0; NaN and infinities become 0 before clamp sees them.
    setProgress(std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0);
}

void SuiteOperationRunner::postProgress(const QUuid& id, const QString& message, double progress)
{
    QPointer<SuiteOperationRunner> guard(this);
    // Being queued, the report is checked when it arrives, so one that lands after the operation
    // finished is dropped.
    QMetaObject::invokeMethod(
        this,
        [guard, id, message, progress] {
            if (guard)
                guard->updateOperation(message, id, progress);
        },
        Qt::QueuedConnection);
}

void SuiteOperationRunner::updateOperationMessage(const QString& message)
{
    if (m_didShutdown || m_activeOperationID)
        return;
    setMessage(message);
    setProgress(1);
}

void SuiteOperationRunner::finishOperation(const QUuid& id, VeskProfessionalOperationOutcome outcome,
    const QString& result)
{
    if (m_activeOperationID != id)
        return;
    QString message = result;
    // A requested cancellation overrides what the work reports: a failure that comes in afterwards
    // is recorded as cancelled, with the standard text.
    if (m_cancellationRequestedOperationID == id) {
        outcome = VeskProfessionalOperationOutcome::cancelled;
        message = cancelledByUserMessage();
    }
    appendHistoryRecord(message, outcome, id);
    // runOperation ends the task right after apply; without the token that end no longer reaches
    // taskEnded.
    m_activeOperationWatcher.reset();
    m_activeOperationTask.reset();
    clearActiveOperation();
    setBusy(false);
    setMessage(message);
    setProgress(outcome == VeskProfessionalOperationOutcome::cancelled ? 0 : 1);
}

void SuiteOperationRunner::clearActiveOperation()
{
    m_activeOperationID.reset();
    m_cancellationRequestedOperationID.reset();
    m_activeOperationTitle.reset();
    m_activeOperationStartedAt.reset();
    m_activeOperationStartedUptime.reset();
    Q_EMIT activeOperationChanged();
}

void SuiteOperationRunner::appendHistoryRecord(const QString& result, VeskProfessionalOperationOutcome outcome,
    const QUuid& id)
{
    if (m_activeOperationID != id)
        return;
    VeskProfessionalOperationRecord record;
    record.id = id;
    record.title = m_activeOperationTitle.value_or(QString());
    record.startedAt = m_activeOperationStartedAt.value_or(QDateTime());
    record.finishedAt = QDateTime::currentDateTimeUtc();
    const double now = uptimeSeconds();
    // A start at 100.0 and an end at 107.5 give 7.5 seconds, and a reading that went backwards
    // gives 0.
    if (m_activeOperationStartedUptime && std::isfinite(now) && std::isfinite(*m_activeOperationStartedUptime)) {
        const double elapsed = now - *m_activeOperationStartedUptime;
        record.duration = std::isfinite(elapsed) && elapsed > 0 ? elapsed : 0;
    }
    record.outcome = outcome;
    record.result = result;
    // Newest comes first, so trimming at the back drops the oldest record.
    m_operationHistory.prepend(record);
    while (m_operationHistory.size() > kMaximumHistoryRecords)
        m_operationHistory.removeLast();
    Q_EMIT operationHistoryChanged();
}

void SuiteOperationRunner::requestCancellation()
{
    if (!m_activeOperationID || m_cancellationRequestedOperationID == m_activeOperationID)
        return;
    // From here updateOperation refuses this id, which is why the message below is set directly.
    // The runner stays busy until the work returns.
    m_cancellationRequestedOperationID = m_activeOperationID;
    setMessage(cancellingMessage());
    if (m_activeOperationTask)
        m_activeOperationTask->cancel();
}

void SuiteOperationRunner::clearOperationHistory()
{
    if (m_isBusy || m_operationHistory.isEmpty())
        return;
    m_operationHistory.clear();
    Q_EMIT operationHistoryChanged();
}

void SuiteOperationRunner::shutdown()
{
    if (m_didShutdown)
        return;
    // Set before any signal goes out, so a slot that reacts to one cannot begin a new operation.
    m_didShutdown = true;
    if (m_activeOperationID) {
        const QUuid id = *m_activeOperationID;
        m_cancellationRequestedOperationID = id;
        if (m_activeOperationTask)
            m_activeOperationTask->cancel();
        // finishOperation would replace this text with the one for a user's cancellation.
        appendHistoryRecord(cancelledAtShutdownMessage(), VeskProfessionalOperationOutcome::cancelled, id);
    }
    m_activeOperationWatcher.reset();
    m_activeOperationTask.reset();
    clearActiveOperation();
    setBusy(false);
    setProgress(0);
    setMessage(readyMessage());
}

} // namespace vesk

#include "moc_SuiteOperationRunner.cpp"
