#pragma once

#include <QStyledItemDelegate>

namespace vesk {

// Draws the radio tables' cells: a station cell as its name over its stream
// address (a caption in the secondary colour, shortened in the middle), a
// favourite cell as a star (filled and yellow for a favourite), every other
// cell as plain text on one line.
class RadioTableDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The row height that fits a name over a caption in `font`.
    static int rowHeight(const QFont& font);
    // The star's colour for a favourite: a yellow that reads on light and
    // dark tables alike.
    static QColor favoriteColor();
};

} // namespace vesk
