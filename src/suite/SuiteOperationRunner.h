#pragma once

#include "VeskOperationTask.h"
#include "VeskProfessionalOperationRecord.h"
#include "VeskSerialService.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <type_traits>

namespace vesk {

// The runner of the suite's long operations: one at a time, with its
// message and progress, Cancel, and a history of the last 24 finished ones.
// An operation's work runs on a suite service's queue; its result comes
// back here. Main thread only, except where a function says.
class SuiteOperationRunner : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString operationMessage READ operationMessage NOTIFY operationMessageChanged)
    Q_PROPERTY(double operationProgress READ operationProgress NOTIFY operationProgressChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)

public:
    static constexpr int kMaximumHistoryRecords = 24;

    explicit SuiteOperationRunner(QObject* parent = nullptr);
    ~SuiteOperationRunner() override;

    QString operationMessage() const { return m_operationMessage; }
    double operationProgress() const { return m_operationProgress; }
    bool isBusy() const { return m_isBusy; }
    std::optional<QString> activeOperationTitle() const { return m_activeOperationTitle; }
    std::optional<QDateTime> activeOperationStartedAt() const { return m_activeOperationStartedAt; }
    const QList<VeskProfessionalOperationRecord>& operationHistory() const { return m_operationHistory; }

    // A new operation id, or nothing while another runs or after shutdown.
    std::optional<QUuid> beginOperation(const QString& title);
    // Attaches the work of operation `id`, and watches for its end: a task
    // that ends without finishing its operation closes it (cancelled when it
    // was cancelled, else failed). A task of an operation that is not the
    // active one is cancelled at once.
    void registerOperationTasks(const VeskOperationTask& task, const QUuid& id);
    bool isCurrentOperation(const QUuid& id) const;
    void updateOperation(const QString& message, const QUuid& id, double progress);
    void updateOperationMessage(const QString& message);
    void finishOperation(const QUuid& id, VeskProfessionalOperationOutcome outcome, const QString& result);
    void requestCancellation();
    // Empties the history; nothing while an operation runs (one may have
    // begun since the button was drawn).
    void clearOperationHistory();
    // Cancels the running operation for good: no operation begins after it.
    void shutdown();
    bool didShutdown() const { return m_didShutdown; }

    // Runs `work(service)` as operation `id`'s task on `service`'s queue,
    // then `apply(result)` here on the main thread (which should finish the
    // operation), then ends the task. Returns the task.
    template <typename Service, typename Work, typename Apply>
    VeskOperationTask runOperation(const QUuid& id, VeskSerialService<Service>& service, Work work, Apply apply);
    // From any thread: an `updateOperation` on the main thread.
    void postProgress(const QUuid& id, const QString& message, double progress);

    static QString readyMessage() { return QStringLiteral("Ready"); }
    static QString cancellingMessage() { return QStringLiteral("Cancelling\u2026"); }
    static QString cancelledByUserMessage() { return QStringLiteral("Cancelled by user"); }
    static QString cancelledAtShutdownMessage() { return QStringLiteral("Cancelled during application shutdown"); }
    static QString endedWithoutResultMessage() { return QStringLiteral("The operation ended without reporting a result."); }

Q_SIGNALS:
    void operationMessageChanged();
    void operationProgressChanged();
    void isBusyChanged();
    void activeOperationChanged();
    void operationHistoryChanged();

private:
    void setMessage(const QString& message);
    void setProgress(double progress);
    void setBusy(bool busy);
    void appendHistoryRecord(const QString& result, VeskProfessionalOperationOutcome outcome, const QUuid& id);
    void clearActiveOperation();
    void taskEnded(const VeskOperationTask& task, const QUuid& id);

    QString m_operationMessage = readyMessage();
    double m_operationProgress = 0;
    bool m_isBusy = false;
    std::optional<QString> m_activeOperationTitle;
    std::optional<QDateTime> m_activeOperationStartedAt;
    QList<VeskProfessionalOperationRecord> m_operationHistory;
    std::optional<double> m_activeOperationStartedUptime;
    std::optional<QUuid> m_activeOperationID;
    std::optional<VeskOperationTask> m_activeOperationTask;
    std::shared_ptr<void> m_activeOperationWatcher;
    std::optional<QUuid> m_cancellationRequestedOperationID;
    bool m_didShutdown = false;
};

template <typename Service, typename Work, typename Apply>
VeskOperationTask SuiteOperationRunner::runOperation(const QUuid& id, VeskSerialService<Service>& service, Work work,
    Apply apply)
{
    using Result = std::invoke_result_t<Work&, Service&>;
    VeskOperationTask task;
    registerOperationTasks(task, id);
    QPointer<SuiteOperationRunner> guard(this);
    service.submit(task.stopToken(),
        [guard, task, work = std::move(work), apply = std::move(apply)](Service& instance) mutable {
            auto result = std::make_shared<Result>(work(instance));
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guard, task, result, apply = std::move(apply)]() mutable {
                    if (guard)
                        apply(std::move(*result));
                    task.end();
                },
                Qt::QueuedConnection);
        });
    return task;
}

} // namespace vesk
