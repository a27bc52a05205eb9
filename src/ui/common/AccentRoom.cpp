#include "ui/common/AccentRoom.h"

#include "ui/common/PanelFonts.h"

#include <QEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>

namespace vesk {

namespace {

// Follows the label's font: the room it added comes off before the new
// room goes on, so the label's own margin stays as it was set. Keeps the
// room repainted with the text it belongs to.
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
        else if (watched == &m_label && event->type() == QEvent::Paint)
            coverRoom(static_cast<const QPaintEvent&>(*event).region());
        return QObject::eventFilter(watched, event);
    }

private:
    // A label repaints only its contents when its text changes, and the
    // room lies above them: left alone, the old text's accents would stay
    // there ("Långa" with a stray mark from "Öster") and the new text's
    // would be cut off. A paint of the text that leaves out part of the
    // room is followed at once by a paint of the room.
    void coverRoom(const QRegion& painted)
    {
        const QRect room(0, 0, m_label.width(), m_label.contentsRect().top());
        if (room.isEmpty() || !painted.intersects(m_label.contentsRect()))
            return;
        if (!(QRegion(room) - painted).isEmpty())
            m_label.update(room);
    }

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
