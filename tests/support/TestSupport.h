#pragma once

#include <QString>

#include <chrono>
#include <functional>

#if defined(__SANITIZE_ADDRESS__)
#define VESK_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESK_TEST_SANITIZED 1
#endif
#endif

namespace vesk::test {

// Built with the address sanitizer (`make sanitize`), whose instrumentation
// makes everything two to three times slower and stretches what the output
// thread and ALSA's plug layers take to act by a few milliseconds.
#ifdef VESK_TEST_SANITIZED
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif

// Runs the Qt event loop until `done` holds or `timeout` passes; returns
// whether `done` held. Queued results of background tasks arrive this way.
bool waitUntil(const std::function<bool()>& done,
    std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A fresh empty folder inside the process's scratch home.
QString makeScratchFolder(const QString& hint = QStringLiteral("case"));

} // namespace vesk::test
