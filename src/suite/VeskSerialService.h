#pragma once

#include "core/VeskSerialWorkerThread.h"
#include "core/VeskTaskContext.h"

#include <stop_token>
#include <utility>

namespace vesk {

// A suite service with its own serial queue: every call runs on the
// service's one thread, after the calls submitted before it, under the stop
// token it was given (the calling operation's), so the service sees one call
// at a time and the caller's cancellation. Destroying it runs what was
// submitted and joins the thread.
template <typename Service>
class VeskSerialService {
public:
    template <typename... Args>
    explicit VeskSerialService(Args&&... args)
        : m_service(std::forward<Args>(args)...)
    {
    }

    // Any thread; returns at once. `call(service)` runs on the queue.
    template <typename Call>
    void submit(std::stop_token stopToken, Call call)
    {
        m_queue.submit([this, stopToken = std::move(stopToken), call = std::move(call)]() mutable {
            VeskTaskContext::Scope scope(stopToken);
            call(m_service);
        });
    }

    // The service itself, for what needs no queue (constant facts).
    const Service& service() const { return m_service; }

private:
    Service m_service;
    VeskSerialWorkerThread m_queue; // last: stops and joins before the service goes
};

} // namespace vesk
