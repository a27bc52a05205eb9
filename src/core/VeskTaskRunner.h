#pragma once

#include "VeskOperationSlot.h"
#include "VeskTaskContext.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <memory>
#include <type_traits>
#include <utility>

namespace vesk {

// Runs `work(stopToken)` on a pool thread and hands its result to
// `apply(result)` on the main thread, but only while the operation's id is
// still current in `slot` and `receiver` (a main-thread object) still exists.
// Starting the task renews the slot's id and cancels the task before it.
// `slot` must live as long as `receiver` (normally it is a member of it).
// Returns the operation id.
template <typename Work, typename Apply>
QUuid runInBackground(QObject* receiver, VeskOperationSlot& slot, Work work, Apply apply,
    QThreadPool* pool = QThreadPool::globalInstance())
{
    using Result = std::invoke_result_t<Work&, std::stop_token>;
    const VeskOperationSlot::Ticket ticket = slot.start();
    QPointer<QObject> guard(receiver);
    VeskOperationSlot* slotPtr = &slot;
    pool->start([guard, slotPtr, ticket, work = std::move(work), apply = std::move(apply)]() mutable {
        auto result = std::make_shared<Result>([&] {
            VeskTaskContext::Scope scope(ticket.stopToken);
            return work(ticket.stopToken);
        }());
        // The receiver is only looked at on the main thread, where it lives.
        QMetaObject::invokeMethod(QCoreApplication::instance(),
            [guard, slotPtr, id = ticket.id, result, apply = std::move(apply)]() mutable {
                if (!guard || !slotPtr->isCurrent(id))
                    return;
                slotPtr->finish(id);
                apply(std::move(*result));
            },
            Qt::QueuedConnection);
    });
    return ticket.id;
}

} // namespace vesk
