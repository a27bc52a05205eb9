#pragma once

#include <QObject>

#include <optional>

namespace vesk {

// What the player engine learns about the main window (the application
// window titled "Vesk") to decide whether its level meter can be seen. The
// window layer implements it; only events of the main window are reported,
// so a utility window changing its occlusion reports nothing. Main thread.
class MainWindowVisibility : public QObject {
    Q_OBJECT
public:
    enum class Event {
        OcclusionChanged,
        Miniaturized,
        Deminiaturized,
        WillStartLiveResize,
        DidEndLiveResize,
        WillClose,
    };
    Q_ENUM(Event)

    struct WindowState {
        bool visible = false;
        bool miniaturized = false;
        // The window system says some of it can be seen (true where the
        // platform cannot tell).
        bool occlusionVisible = true;
    };

    using QObject::QObject;

    // The main window's state; none when there is no main window.
    virtual std::optional<WindowState> mainWindowState() const = 0;
    // Whether the application as a whole may be seen (true where the
    // platform cannot tell).
    virtual bool applicationOcclusionVisible() const = 0;

Q_SIGNALS:
    void mainWindowEvent(vesk::MainWindowVisibility::Event event);
    void applicationOcclusionChanged();
};

} // namespace vesk
