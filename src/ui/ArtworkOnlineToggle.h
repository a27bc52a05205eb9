#pragma once

#include <QCheckBox>

namespace vesk {

class AppState;

// The switch that allows or forbids looking artwork up online.
class ArtworkOnlineToggle : public QCheckBox {
    Q_OBJECT
public:
    ArtworkOnlineToggle(AppState& state, QWidget* parent = nullptr);

    void setCompact(bool compact);

private:
    void refresh();

    AppState& m_state;
    bool m_compact = false;
};

} // namespace vesk
