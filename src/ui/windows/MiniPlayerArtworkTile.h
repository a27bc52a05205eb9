#pragma once

#include "ui/common/PlayerSymbols.h"

#include <QImage>
#include <QWidget>

namespace vesk {

// The Mini Player's 76-pixel artwork square: a quiet tinted square with the
// artwork scaled to fit over it, or a placeholder symbol (a waveform while
// playing, a note otherwise), framed by a 1-pixel inset border.
class MiniPlayerArtworkTile : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSidePx = 76;

    explicit MiniPlayerArtworkTile(QWidget* parent = nullptr);

    void setArtwork(const QImage& image);
    void setPlaying(bool playing);
    bool showsArtwork() const { return !m_image.isNull(); }
    PlayerSymbol placeholderSymbol() const
    {
        return m_playing ? PlayerSymbol::waveformCircle : PlayerSymbol::musicNote;
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    bool m_playing = false;
};

} // namespace vesk
