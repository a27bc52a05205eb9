#include "ui/common/ElidedLabel.h"

#include "ui/common/PanelFonts.h"

#include <QEvent>
#include <QPainter>

namespace vesk {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent)
    : QLabel(parent)
    , m_mode(mode)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    keepAccentRoom();
}

void ElidedLabel::keepAccentRoom()
{
    // On top of whatever margin the label was given.
    const int room = accentRoomAbove(font());
    if (room == m_accentRoom)
        return;
    const QMargins margins = contentsMargins();
    setContentsMargins(margins.left(), margins.top() - m_accentRoom + room, margins.right(), margins.bottom());
    m_accentRoom = room;
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        keepAccentRoom();
}

void ElidedLabel::setFullText(const QString& text)
{
    if (text == m_fullText)
        return;
    m_fullText = text;
    setText(text);
    setToolTip(text);
    setAccessibleName(text);
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) * 3,
        fontMetrics().height() + margins.top() + margins.bottom()};
}

QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(m_fullText, m_mode, contentsRect().width());
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    // The accent room lies above the contents: the text is not clipped to
    // them.
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, shownText());
}

} // namespace vesk

#include "moc_ElidedLabel.cpp"
