/*
 * Paints a square artwork tile and provides the waveform badge its placeholder uses. Setting an
 * image or the playing flag only stores it and asks for a repaint; paintEvent then picks the image
 * if there is one, else the badge while playing, else a note symbol. The busy bar takes another
 * path: it is a child widget that is shown or hidden directly and put in its corner again by each
 * resize.
 */
#include "ui/main/AlbumArtworkView.h"

#include "ui/common/PanelColors.h"

#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>

#include <cmath>

namespace vesk {

// All measures scale with the box's width, so the box should be square. At width 100 the bars are
// 7.5 wide with gaps of 6, in total 5 * 7.5 + 4 * 6 = 61.5, so the first starts 30.75 left of the
// centre.
void drawWaveformBadge(QPainter& painter, const QRectF& box, const QColor& fill, const QColor& wave)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(box);
    const double s = box.width();
    const std::array<double, 5> heights{0.22, 0.46, 0.62, 0.4, 0.2};
    const double bar = s * 0.075;
    const double gap = s * 0.06;
    const double total = heights.size() * bar + (heights.size() - 1) * gap;
    double x = box.center().x() - total / 2;
    painter.setBrush(wave);
    for (const double height : heights) {
        const double h = s * height;
        painter.drawRoundedRect(QRectF(x, box.center().y() - h / 2, bar, h), bar / 2, bar / 2);
        x += bar + gap;
    }
    painter.restore();
}

AlbumArtworkView::AlbumArtworkView(QWidget* parent)
    : QWidget(parent)
    , m_busy(new QProgressBar(this))
{
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedSize(28, 6);
    m_busy->hide();
    setSide(122);
}

void AlbumArtworkView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void AlbumArtworkView::setLoading(bool loading)
{
    m_loading = loading;
    m_busy->setVisible(loading);
}

void AlbumArtworkView::setPlaying(bool playing)
{
    m_playing = playing;
    update();
}

void AlbumArtworkView::setSide(int side)
{
    setFixedSize(side, side);
}

void AlbumArtworkView::resizeEvent(QResizeEvent*)
{
    // For a side of 122 the 28 by 6 bar lands at (86, 108), 8 pixels from the right and bottom
    // edges.
    m_busy->move(width() - m_busy->width() - 8, height() - m_busy->height() - 8);
}

void AlbumArtworkView::paintEvent(QPaintEvent*)
{
    const PanelColors colors = PanelColors::fromPalette(palette());
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = rect();
    painter.fillRect(box, colors.artworkPlaceholderFill);
    if (!m_image.isNull()) {
        // A 600 by 300 image in a 122 square becomes 122 by 61 and is centred; the placeholder
        // fill painted before shows above and below it.
        const QSizeF fitted = QSizeF(m_image.size()).scaled(box.size(), Qt::KeepAspectRatio);
        const QRectF target(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
        painter.drawImage(target, m_image);
    } else {
        const QColor accent = palette().color(QPalette::Highlight);
        painter.fillRect(box, withOpacity(accent, 0.12));
        const QColor symbol = withOpacity(palette().color(QPalette::WindowText), 0.82);
        if (m_playing) {
            const double side = box.width() * 0.38;
            drawWaveformBadge(painter, QRectF(box.center() - QPointF(side / 2, side / 2), QSizeF(side, side)),
                symbol, palette().color(QPalette::Window));
        } else {
            QFont font = this->font();
            // At 122 this gives 37 pixels; the floor of 8 keeps the size valid and the note
            // visible on a tiny tile.
            font.setPixelSize(std::max(8, int(std::lround(box.width() * 0.3))));
            font.setWeight(QFont::Light);
            painter.setFont(font);
            painter.setPen(symbol);
            painter.drawText(box, Qt::AlignCenter, QStringLiteral("\u266A"));
        }
    }
    // Drawn last so that the border lies over the artwork's edge.
    drawInsetBorder(painter, box, colors.subtleBorder);
}

} // namespace vesk

#include "moc_AlbumArtworkView.cpp"
