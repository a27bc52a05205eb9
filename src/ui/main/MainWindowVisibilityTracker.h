#pragma once

#include "playback/MainWindowVisibility.h"

#include <QPointer>

class QWidget;
class QWindow;

namespace vesk {

// What the player engine learns about the main window from Qt: shown or
// hidden, minimized or not, exposed on screen or not, and closing. The
// engine polls its level meters only while the window can be seen.
class MainWindowVisibilityTracker : public MainWindowVisibility {
    Q_OBJECT
public:
    explicit MainWindowVisibilityTracker(QWidget* window);

    std::optional<WindowState> mainWindowState() const override;
    bool applicationOcclusionVisible() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchWindowHandle();

    QPointer<QWidget> m_window;
    QPointer<QWindow> m_handle;
    bool m_wasMinimized = false;
};

} // namespace vesk
