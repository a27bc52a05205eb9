#pragma once

#include <QObject>

#include <functional>
#include <stop_token>

namespace vesk {

// Runs `work` on the thread of `context` (normally the main thread) and
// waits until it has run there. Unlike a blocking queued call it never
// deadlocks when the main thread is itself waiting for the calling task:
// the wait also ends when the posted call is dropped without running (its
// context or the event loop gone) and when `stop` is requested, whichever
// comes first. Call it from a background thread only.
void runOnThreadOfAndWait(QObject* context, std::function<void()> work, std::stop_token stop);

} // namespace vesk
