#pragma once

// What the window tests share: a main window over a state with scratch
// files, shown and active so that its keys and layout work as on a desktop.

#include "ui/main/MainWindow.h"

#include "state/AppStateTestSupport.h"

#include <QApplication>
#include <QTest>

namespace vesk::test {

class WindowHarness {
public:
    explicit WindowHarness(std::shared_ptr<AudioOutputDeviceSource> devices = nullptr)
        : state(std::move(devices))
        , window(*state.state, state.player(), state.library())
    {
    }

    AppState& appState() { return *state.state; }

    // Shows the window at `size` and waits until it is active and laid out.
    bool show(QSize size = QSize(960, 640))
    {
        window.resize(size);
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        return QTest::qWaitForWindowExposed(&window) && waitUntil([&] {
            return window.centralWidget()->size() == size && QApplication::activeWindow() == &window;
        });
    }

    // Resizes the shown window and waits for its content to follow.
    bool resize(QSize size)
    {
        window.resize(size);
        const bool resized = waitUntil([&] { return window.centralWidget()->size() == size; });
        // The layouts follow in posted requests.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return resized;
    }

    StateHarness state;
    MainWindow window;
};

} // namespace vesk::test
