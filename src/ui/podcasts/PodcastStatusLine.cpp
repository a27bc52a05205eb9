#include "ui/podcasts/PodcastStatusLine.h"

#include "ui/common/AccentRoom.h"
#include "ui/common/PlainToolTip.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

namespace vesk {

PodcastStatusLine::PodcastStatusLine(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    keepAccentRoom(*this);
}

void PodcastStatusLine::setFullText(const QString& text)
{
    m_fullText = text;
    setPlainToolTip(*this, text, ToolTipLines::wrapped);
    relayout();
    updateGeometry();
}

// Both lines and the accent room above them, whether the text takes one
// line or two: the row does not jump as the status changes.
int PodcastStatusLine::linesHeight() const
{
    const QMargins margins = contentsMargins();
    return margins.top() + margins.bottom() + kMaximumLines * fontMetrics().lineSpacing();
}

QSize PodcastStatusLine::sizeHint() const
{
    return QSize(100, linesHeight());
}

QSize PodcastStatusLine::minimumSizeHint() const
{
    return QSize(10, linesHeight());
}

void PodcastStatusLine::paintEvent(QPaintEvent*)
{
    // Line by line and unclipped, as one block in the middle of the
    // contents: a capital's accent on the first line reaches into the room
    // above it. (A label draws its lines clipped to its contents as soon as
    // their rounded-up height exceeds them, which cuts that accent off.)
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QStringList lines = text().split(QLatin1Char('\n'));
    const QFontMetrics metrics = fontMetrics();
    const QRect contents = contentsRect();
    QRect line(contents.left(), contents.top() + (contents.height() - int(lines.size()) * metrics.lineSpacing()) / 2,
        contents.width(), metrics.height());
    for (const QString& shown : lines) {
        drawTextLine(painter, line, Qt::AlignLeft | Qt::AlignVCenter, shown);
        line.translate(0, metrics.lineSpacing());
    }
}

void PodcastStatusLine::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    relayout();
}

void PodcastStatusLine::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        relayout();
}

void PodcastStatusLine::relayout()
{
    const int width = std::max(1, contentsRect().width());
    const QString text = m_fullText.simplified();
    QStringList lines;
    QTextLayout layout(text, font());
    layout.beginLayout();
    while (lines.size() < kMaximumLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines.size() == kMaximumLines - 1) {
            lines.append(fontMetrics().elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    QLabel::setText(lines.join(QLatin1Char('\n')));
}

} // namespace vesk

#include "moc_PodcastStatusLine.cpp"
