#pragma once

#include <QString>

#include <chrono>
#include <functional>

namespace vesk::test {

// Runs the Qt event loop until `done` holds or `timeout` passes; returns
// whether `done` held. Queued results of background tasks arrive this way.
bool waitUntil(const std::function<bool()>& done,
    std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A fresh empty folder inside the process's scratch home.
QString makeScratchFolder(const QString& hint = QStringLiteral("case"));

} // namespace vesk::test
