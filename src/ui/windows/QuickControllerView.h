#pragma once

#include "ui/windows/QuickControllerWindowPin.h"

#include <QString>
#include <QWidget>

class QLabel;
class QMenu;
class QToolButton;

namespace vesk {

class AppState;
class ElidedLabel;
class RoundedArtworkView;
class SuiteSettingsStore;
class WindowSafeSlider;

// The quick controller window's content: the current track's artwork,
// title and subtitle, a position slider, previous / play-pause / next, the
// volume, the pin that keeps the window above the others and a menu of
// output devices. It keeps no state of its own: every control reads or
// calls the application state; the pin is the suite's persisted setting.
class QuickControllerView : public QWidget {
    Q_OBJECT
public:
    inline static const QString kWindowKey = QStringLiteral("quick-controller");
    inline static const QString kWindowTitle = QStringLiteral("Vesk Quick Controller");
    static constexpr int kWindowWidth = 470;
    static constexpr int kWindowHeight = 150;
    static constexpr int kMinimumWidth = 430;
    static constexpr int kMinimumHeight = 130;

    QuickControllerView(AppState& state, SuiteSettingsStore& settings,
        WindowPinTarget pinTarget = WindowPinTarget::forPlatform(), QWidget* parent = nullptr);

    RoundedArtworkView* artwork() const { return m_artwork; }
    ElidedLabel* titleLabel() const { return m_title; }
    ElidedLabel* subtitleLabel() const { return m_subtitle; }
    WindowSafeSlider* positionSlider() const { return m_position; }
    QToolButton* previousButton() const { return m_previous; }
    QToolButton* playPauseButton() const { return m_playPause; }
    QToolButton* nextButton() const { return m_next; }
    WindowSafeSlider* volumeSlider() const { return m_volume; }
    QToolButton* pinButton() const { return m_pinButton; }
    QToolButton* outputButton() const { return m_output; }
    QMenu* outputMenu() const { return m_outputMenu; }
    QuickControllerWindowPin* windowPin() const { return m_pin; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refreshTrack();
    void refreshPosition();
    void refreshVolume();
    void refreshPin();
    void refreshOutputs();
    void refreshIcons();

    AppState& m_state;
    SuiteSettingsStore& m_settings;
    RoundedArtworkView* m_artwork = nullptr;
    ElidedLabel* m_title = nullptr;
    ElidedLabel* m_subtitle = nullptr;
    WindowSafeSlider* m_position = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_playPause = nullptr;
    QToolButton* m_next = nullptr;
    QLabel* m_speaker = nullptr;
    WindowSafeSlider* m_volume = nullptr;
    QToolButton* m_pinButton = nullptr;
    QToolButton* m_output = nullptr;
    QMenu* m_outputMenu = nullptr;
    QuickControllerWindowPin* m_pin = nullptr;
};

} // namespace vesk
