#include "ui/podcasts/PodcastStatusLine.h"

#include "ui/common/PlainToolTip.h"

#include <QEvent>
#include <QTextLayout>

namespace vesk {

PodcastStatusLine::PodcastStatusLine(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void PodcastStatusLine::setFullText(const QString& text)
{
    m_fullText = text;
    setPlainToolTip(*this, text, ToolTipLines::wrapped);
    relayout();
    updateGeometry();
}

QSize PodcastStatusLine::sizeHint() const
{
    return QSize(100, kMaximumLines * fontMetrics().lineSpacing());
}

QSize PodcastStatusLine::minimumSizeHint() const
{
    return QSize(10, kMaximumLines * fontMetrics().lineSpacing());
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
