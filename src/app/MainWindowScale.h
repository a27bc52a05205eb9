#pragma once

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QSize>

class QMainWindow;

namespace vesk {

class AdvancedAudioSettingsStore;
class MainWindowFrameKeeper;

// The user's interface scale for the main window: 75 % to 200 %.
inline constexpr double kMinimumInterfaceScale = 0.75;
inline constexpr double kMaximumInterfaceScale = 2.0;
// Scale changes no larger than this leave the window alone.
inline constexpr double kInterfaceScaleTolerance = 0.0001;
// The content lays out at no less than this many logical pixels.
inline constexpr int kMainContentBaseWidth = 560;
inline constexpr int kMainContentBaseHeight = 460;

// A scale that is not finite becomes 1.0; any scale is then limited to
// 0.75 ... 2.0.
double clampedInterfaceScale(double scale);

// The main window's minimum content size at a scale (the rule is applied).
QSize mainWindowMinimumContentSize(double scale);
// Gives the window's content its minimum size at a scale and the window the
// same plus the menu bar above the content, so that the whole content fits
// in the smallest window; answers the window's minimum.
QSize applyMainWindowMinimumSize(QMainWindow& window, double scale);

// Draws the main window's content at the user's interface scale: the
// window's fonts (and so the metrics its layouts derive from) and its icon
// size follow the scale, and its minimum content size is the base size
// times the scale. It reads the store's scale once at creation and follows
// its changes; repeats and changes within the tolerance do nothing. When a
// frame keeper is given, every new scale is also handed to it, so a change
// during the start-up placement places the window again.
class MainWindowContentScale : public QObject {
    Q_OBJECT
public:
    MainWindowContentScale(QMainWindow& window, AdvancedAudioSettingsStore& settings,
        MainWindowFrameKeeper* keeper = nullptr, QObject* parent = nullptr);

    double interfaceScale() const { return m_scale; }
    // Applies a scale (under the rule) when it differs from the current one.
    void applyInterfaceScale(double scale);

private:
    void applyToWindow();

    QPointer<QMainWindow> m_window;
    QPointer<MainWindowFrameKeeper> m_keeper;
    QFont m_baseFont;
    QSize m_baseIconSize;
    double m_scale = 1.0;
};

} // namespace vesk
