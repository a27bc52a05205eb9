#pragma once

#include <QStyledItemDelegate>

namespace vesk {

// Draws the episode table's status cell (played symbol and download mark)
// and episode cell (title, regular when played and semibold when not, and
// the summary on one line below it); the other cells are drawn as usual.
// Feed texts are drawn as plain text.
class PodcastEpisodeDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The phase of the downloading indicator (0 to 1).
    void setBusyPhase(double phase) { m_phase = phase; }
    // The height of every row: a title line and a summary line (or two
    // title lines without a summary).
    static int rowHeight(const QFont& base);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void paintStatus(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintEpisode(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

    double m_phase = 0;
};

} // namespace vesk
