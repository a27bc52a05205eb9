#pragma once

#include "SuiteOperationRunner.h"
#include "VeskSerialService.h"

#include "core/VeskResult.h"
#include "core/VeskTaskContext.h"

#include <QCoreApplication>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace vesk {

// How an operation ends when its work succeeded.
struct SuiteOperationResult {
    VeskProfessionalOperationOutcome outcome = VeskProfessionalOperationOutcome::succeeded;
    QString text;
};

// Whether a successful result is shown in the window (a plan, a parsed
// sheet): such a result is applied only while its operation is still the
// current one, so a cancelled or superseded operation never changes what
// the window shows. Other results only finish their operation.
enum class SuiteResultUse { finishesOnly, changesViewState };

// Hands a service's progress (done of total, a message) to the runner as a
// fraction; callable from any thread, as often as the work likes.
class SuiteOperationProgress {
public:
    SuiteOperationProgress(QPointer<SuiteOperationRunner> runner, QUuid id)
        : m_runner(std::move(runner))
        , m_id(id)
    {
    }

    void operator()(std::int64_t done, std::int64_t total, const QString& message) const
    {
        const double fraction = double(done) / double(std::max<std::int64_t>(total, 1));
        QPointer<SuiteOperationRunner> runner = m_runner;
        const QUuid id = m_id;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [runner, id, message, fraction] {
                if (runner)
                    runner->updateOperation(message, id, fraction);
            },
            Qt::QueuedConnection);
    }

private:
    QPointer<SuiteOperationRunner> m_runner;
    QUuid m_id;
};

namespace detail {

// Back on the main thread: a failure finishes the operation as failed with
// its sentence, except a cancellation, which the runner's watcher records
// once the task has ended. A success that changes the window is dropped
// unless its operation is still current.
template <typename T, typename Finish>
void applySuiteResult(SuiteOperationRunner& runner, const QUuid& id, SuiteResultUse use, VeskResult<T>& result,
    Finish& finish)
{
    if (!result.ok()) {
        if (!result.error().isCancelled())
            runner.finishOperation(id, VeskProfessionalOperationOutcome::failed, result.error().message);
        return;
    }
    if (use == SuiteResultUse::changesViewState && !runner.isCurrentOperation(id))
        return;
    const SuiteOperationResult ending = finish(result.value());
    runner.finishOperation(id, ending.outcome, ending.text);
}

// Begins the operation and hands its work to `launch(stop, progress,
// deliver)`, which runs it somewhere and calls `deliver` with its result
// from any thread.
template <typename T, typename Launch, typename Finish>
std::optional<QUuid> startSuiteOperation(SuiteOperationRunner& runner, const QString& title, SuiteResultUse use,
    Launch launch, Finish finish)
{
    const std::optional<QUuid> id = runner.beginOperation(title);
    if (!id)
        return std::nullopt;
    VeskOperationTask task;
    runner.registerOperationTasks(task, *id);
    QPointer<SuiteOperationRunner> guard(&runner);
    auto shared = std::make_shared<Finish>(std::move(finish));
    auto deliver = [guard, task, id = *id, use, shared](VeskResult<T> result) {
        auto held = std::make_shared<VeskResult<T>>(std::move(result));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, task, id, use, shared, held]() mutable {
                if (guard)
                    applySuiteResult(*guard, id, use, *held, *shared);
                task.end();
                // A result may list a whole library's files (an undo's
                // report): it is let go aside.
                QThreadPool::globalInstance()->start([held = std::move(held)]() mutable { held.reset(); });
            },
            Qt::QueuedConnection);
    };
    launch(task.stopToken(), SuiteOperationProgress(guard, *id), std::move(deliver));
    return id;
}

template <typename R>
struct SuiteResultValue;
template <typename T>
struct SuiteResultValue<VeskResult<T>> {
    using type = T;
};

} // namespace detail

// Runs one long action of the suite window as a suite operation: begins it
// under `title` (nothing happens, and nothing is returned, while another
// operation runs or after shutdown), runs `work(service, progress)` on the
// service's queue under the operation's stop token, then back on the main
// thread finishes the operation with `finish(value)`'s outcome and text, or
// as failed with the error's sentence. `work` returns a VeskResult<T>.
template <typename Service, typename Work, typename Finish>
std::optional<QUuid> runSuiteOperation(SuiteOperationRunner& runner, VeskSerialService<Service>& service,
    const QString& title, SuiteResultUse use, Work work, Finish finish)
{
    using Result = std::invoke_result_t<Work&, Service&, const SuiteOperationProgress&>;
    using T = typename detail::SuiteResultValue<Result>::type;
    return detail::startSuiteOperation<T>(runner, title, use,
        [&service, work = std::move(work)](std::stop_token stop, SuiteOperationProgress progress,
            auto deliver) mutable {
            service.submit(std::move(stop), [work = std::move(work), progress, deliver](Service& instance) mutable {
                deliver(work(instance, progress));
            });
        },
        std::move(finish));
}

// The same for work that needs no suite service (reading a file's header):
// `work(progress)` runs on the shared thread pool.
template <typename Work, typename Finish>
std::optional<QUuid> runSuiteOperation(SuiteOperationRunner& runner, const QString& title, SuiteResultUse use,
    Work work, Finish finish)
{
    using Result = std::invoke_result_t<Work&, const SuiteOperationProgress&>;
    using T = typename detail::SuiteResultValue<Result>::type;
    return detail::startSuiteOperation<T>(runner, title, use,
        [work = std::move(work)](std::stop_token stop, SuiteOperationProgress progress, auto deliver) mutable {
            QThreadPool::globalInstance()->start(
                [stop = std::move(stop), work = std::move(work), progress, deliver]() mutable {
                    VeskTaskContext::Scope scope(stop);
                    deliver(work(progress));
                });
        },
        std::move(finish));
}

} // namespace vesk
