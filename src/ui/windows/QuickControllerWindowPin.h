#pragma once

#include <QObject>
#include <QWidget>

#include <functional>
#include <memory>

namespace vesk {

// What the pin reads and writes of a native top-level window: whether it
// stays above other windows, and whether it shows on every desktop.
struct WindowPinTarget {
    std::function<bool(WId)> isAbove;
    std::function<void(WId, bool above)> setAbove;
    std::function<bool(WId)> isOnAllDesktops;
    std::function<void(WId)> setOnAllDesktops;

    bool canWrite() const { return isAbove && setAbove && isOnAllDesktops && setOnAllDesktops; }
    // The X11 window manager's hints when Qt runs on X11; elsewhere an empty
    // target, so the pin only keeps its setting.
    static WindowPinTarget forPlatform();
};

// Keeps the window holding `content` above other windows while `floats` is
// on, and on every desktop either way. The settings are applied when the
// content first shows in a window (before the window manager maps it) and
// whenever `floats` changes while it is in one; each is written only when
// the window's current value differs. Turning `floats` off puts the window
// back among the others and leaves it on every desktop.
class QuickControllerWindowPin : public QObject {
    Q_OBJECT
public:
    QuickControllerWindowPin(QWidget* content, WindowPinTarget target);

    bool floats() const { return m_floats; }
    void setFloats(bool floats);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply();

    QWidget* m_content = nullptr;
    WindowPinTarget m_target;
    // The native window the settings were last applied to; 0 before the
    // content is first shown.
    WId m_window = 0;
    bool m_floats = false;
};

} // namespace vesk
