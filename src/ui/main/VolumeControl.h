#pragma once

#include <QWidget>

namespace vesk {

class AppState;
class WindowSafeSlider;

// The player volume: a continuous slider over 0...1 between a silent and a
// loud speaker symbol. Moving it stores the volume in the state, which
// passes it to the engine; a change from elsewhere (a hot key, a script)
// moves the knob unless the user is holding it.
class VolumeControl : public QWidget {
    Q_OBJECT
public:
    VolumeControl(AppState& state, QWidget* parent = nullptr);

    WindowSafeSlider* slider() const { return m_slider; }
    void setCompact(bool compact);

private:
    AppState& m_state;
    WindowSafeSlider* m_slider;
};

} // namespace vesk
