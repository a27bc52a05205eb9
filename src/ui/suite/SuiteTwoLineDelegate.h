#pragma once

#include <QStyledItemDelegate>

namespace vesk {

// Draws a list row of the suite window as two lines: the display text, and
// under it the caption in the secondary colour (SuiteTwoLineDelegate::
// captionRole); a row whose selectedRole is true lies on the accent colour
// at 0.2. Padded 8 pixels left and right and 6 above and below.
class SuiteTwoLineDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int captionRole = Qt::UserRole + 40;
    static constexpr int selectedRole = Qt::UserRole + 41;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace vesk
