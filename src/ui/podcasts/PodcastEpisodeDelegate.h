#pragma once

#include <QStringList>
#include <QStyledItemDelegate>

namespace vesk {

// Draws the episode table's status cell (played symbol and download mark)
// and episode cell (the title on up to two lines, regular when played and
// semibold when not, and the summary on one line below it); the other cells
// are drawn as usual. Feed texts are drawn as plain text.
class PodcastEpisodeDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The phase of the downloading indicator (0 to 1).
    void setBusyPhase(double phase) { m_phase = phase; }
    // The height of every row: two title lines and a summary line.
    static int rowHeight(const QFont& base);

    // The episode cell's text as drawn `width` wide: the title in at most
    // two lines (the second elided), and the summary's first line, elided
    // (empty without a summary).
    struct EpisodeLines {
        QStringList title;
        QString summary;
    };
    static EpisodeLines episodeLines(
        const QString& title, const QString& summary, const QFont& base, bool played, int width);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void paintStatus(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintEpisode(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

    double m_phase = 0;
};

} // namespace vesk
