#pragma once

#include <QCoreApplication>

#include <functional>
#include <memory>

namespace vesk::test {

// Runs every test inside its own scratch home: configuration, data, cache
// and runtime folders all point into a temporary folder that is removed at
// exit, so no test reads or writes the user's real files. `makeApplication`
// builds the application object (a QApplication for widget tests).
int runAllTestsInScratchHome(int argc, char** argv,
    const std::function<std::unique_ptr<QCoreApplication>(int&, char**)>& makeApplication);

} // namespace vesk::test
