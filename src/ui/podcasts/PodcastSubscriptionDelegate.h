#pragma once

#include <QStyledItemDelegate>

namespace vesk {

// A sidebar row: the title, below it the author (or its fallback) in the
// caption style and secondary, and at the right a badge with the unplayed
// count when there is one. Texts are drawn as plain text.
class PodcastSubscriptionDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace vesk
