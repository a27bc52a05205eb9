#pragma once

#include <QStyledItemDelegate>

namespace vesk {

// The track list's title cell: the title on one line and under it the file
// path in a small secondary font, shortened in the middle. Both as plain
// text.
class LibraryTrackTitleDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static QFont pathFont(const QFont& base);
};

} // namespace vesk
