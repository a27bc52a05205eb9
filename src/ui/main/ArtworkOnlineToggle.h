#pragma once

#include <QAbstractButton>

namespace vesk {

class AppState;

// The switch that allows or forbids looking artwork up online, drawn as a
// small switch in the palette's colours (so that it shows on a light and a
// dark panel alike) followed by its title.
class ArtworkOnlineToggle : public QAbstractButton {
    Q_OBJECT
public:
    ArtworkOnlineToggle(AppState& state, QWidget* parent = nullptr);

    void setCompact(bool compact);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    AppState& m_state;
    bool m_compact = false;
};

} // namespace vesk
