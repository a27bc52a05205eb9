#pragma once

#include <QImage>
#include <QWidget>

class QProgressBar;

namespace vesk {

// The current track's artwork in a square, scaled to fit; without artwork a
// placeholder note (a waveform badge while playing). A small busy bar in
// the bottom corner shows while the artwork is being looked up.
class AlbumArtworkView : public QWidget {
    Q_OBJECT
public:
    explicit AlbumArtworkView(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    void setLoading(bool loading);
    void setPlaying(bool playing);
    // Side length of the square.
    void setSide(int side);

    bool isLoading() const { return m_loading; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage m_image;
    bool m_loading = false;
    bool m_playing = false;
    QProgressBar* m_busy;
};

// A filled accent circle with a white waveform in it, the program's badge.
void drawWaveformBadge(QPainter& painter, const QRectF& box, const QColor& fill, const QColor& wave);

} // namespace vesk
