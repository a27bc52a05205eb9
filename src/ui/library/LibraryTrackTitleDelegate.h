#pragma once

#include <QFontMetrics>
#include <QStyledItemDelegate>

#include <optional>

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

private:
    // The path font and both metrics, made again only when the row font
    // changes: rows are painted many at a time while scrolling.
    struct Fonts {
        QFont row;
        QFont path;
        QFontMetrics rowMetrics{QFont()};
        QFontMetrics pathMetrics{QFont()};
        // Between the lines: room for the path's accents.
        int lineSpacing = 0;
    };
    const Fonts& fontsFor(const QFont& row) const;

    mutable std::optional<Fonts> m_fonts;
};

} // namespace vesk
