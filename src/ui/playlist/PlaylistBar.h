#pragma once

#include <QAbstractButton>

namespace vesk {

// The one-line bar that stands in for the playlist in the compact layout:
// "Playlist", the number of queued tracks and a symbol. In show mode it
// brings the playlist back; in expand mode it asks for a larger window.
class PlaylistBar : public QAbstractButton {
    Q_OBJECT
public:
    enum class Mode { Show, Expand };

    explicit PlaylistBar(QWidget* parent = nullptr);

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    void setCount(qsizetype count);
    qsizetype count() const { return m_count; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Mode m_mode = Mode::Show;
    qsizetype m_count = 0;
};

} // namespace vesk
