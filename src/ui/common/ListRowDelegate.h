#pragma once

#include <QStyledItemDelegate>

namespace vesk {

// Draws a list row in the list's own font (a desktop may give item views one
// of their own), one or two lines, each as tall as its font: the display
// text, elided as the list elides, and on a two-line row under it the
// caption (captionRole) in the caption size and the secondary colour. A row
// whose selectedRole is true lies on the accent colour at 0.2. Padded 8
// pixels left and right and `verticalPadding` above and below; a capital's
// accent ("Ö") may reach above its font's ascent, into the padding, and is
// drawn whole there.
class ListRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Lines { one, two };
    static constexpr int captionRole = Qt::UserRole + 40;
    static constexpr int selectedRole = Qt::UserRole + 41;

    static constexpr int kDefaultVerticalPadding = 6;

    explicit ListRowDelegate(
        QObject* parent, Lines lines = Lines::two, int verticalPadding = kDefaultVerticalPadding);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    Lines m_lines;
    int m_verticalPadding;
};

} // namespace vesk
