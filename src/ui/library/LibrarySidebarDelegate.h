#pragma once

#include <QStyledItemDelegate>

namespace vesk {

// Draws the sidebar's rows: a header in small bold secondary text; any
// other row indented 12 pixels per level, with its symbol, its name on one
// line and its count in secondary text with digits of equal width.
class LibrarySidebarDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace vesk
