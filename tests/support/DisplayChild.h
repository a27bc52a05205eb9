#pragma once

#include <QString>

namespace vesk::test {

// Runs the tests of this executable that `filter` selects (a gtest filter)
// again in a child process on a private X display of their own, with Qt's
// xcb platform, and expects them to finish within `timeoutMs` and pass: the
// rendering suites draw real windows there. Skips the calling test when no
// Xvfb can be started.
void expectChildPassesOnPrivateDisplay(const QString& filter, int timeoutMs);

} // namespace vesk::test
