#pragma once

#include "core/VeskResult.h"

#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>

namespace vesk {

namespace lv2 {
class Lv2Effect;
class Lv2PluginWindow;
}

// A window showing an effect plug-in's own interface, embedded in a native
// child widget. It announces its closing once, however it closes, and lets
// go of the plug-in's interface before that announcement.
class StudioPluginWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;
    static constexpr int kIdleIntervalMilliseconds = 30;

    // Errors: those of lv2::Lv2PluginWindow::open (no window for the
    // plug-in, or it could not be opened).
    static VeskResult<std::unique_ptr<StudioPluginWindow>> open(lv2::Lv2Effect& effect, const QString& title);
    ~StudioPluginWindow() override;

    // Closes at once: the plug-in's interface is gone when this returns.
    void closeNow();
    // The plug-in interface's X11 window, and the one it is embedded in.
    uintptr_t pluginWindowId() const;
    uintptr_t containerWindowId() const;

Q_SIGNALS:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    StudioPluginWindow();
    void finish();

    QWidget* m_container = nullptr;
    std::unique_ptr<lv2::Lv2PluginWindow> m_plugin;
    QTimer m_idle;
    bool m_finished = false;
};

} // namespace vesk
