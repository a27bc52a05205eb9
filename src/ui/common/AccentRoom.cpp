#include "ui/common/AccentRoom.h"

#include "ui/common/PanelFonts.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>

namespace vesk {

namespace {

// Follows the label's font: the room it added comes off before the new
// room goes on, so the label's own margin stays as it was set.
class AccentRoomKeeper : public QObject {
public:
    explicit AccentRoomKeeper(QLabel& label)
        : QObject(&label)
        , m_label(label)
    {
        label.installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_label && event->type() == QEvent::FontChange)
            apply();
        return QObject::eventFilter(watched, event);
    }

private:
    void apply()
    {
        const int room = accentRoomAbove(m_label.font());
        if (room == m_room)
            return;
        const QMargins margins = m_label.contentsMargins();
        m_label.setContentsMargins(margins.left(), margins.top() - m_room + room, margins.right(), margins.bottom());
        m_room = room;
    }

    QLabel& m_label;
    int m_room = 0;
};

} // namespace

void drawTextLine(QPainter& painter, const QRect& line, Qt::Alignment alignment, const QString& text)
{
    painter.drawText(line, int(alignment) | Qt::TextSingleLine | Qt::TextDontClip, text);
}

void keepAccentRoom(QLabel& label)
{
    new AccentRoomKeeper(label);
}

} // namespace vesk
