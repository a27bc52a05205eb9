#pragma once

#include "ui/playlist/PlaylistSymbolCache.h"

#include <QStyledItemDelegate>

namespace vesk {

// Paints one playlist row: the state symbol, the title above the subtitle,
// and the row's background. The current entry is marked by the accent
// colour (stronger while it plays), a missing file by a red warning symbol,
// dimmed text and "Missing: " with its path. The selection is not drawn.
// Reads only the model's roles; draws straight with the painter, so a
// screenful of rows stays cheap.
class PlaylistTrackDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The row's painted height is its full height less this gap below it.
    static constexpr int kRowGap = 3;
    static constexpr int kMinimumRowHeight = 46;
    static constexpr int kSymbolSize = 18;
    static constexpr int kLeadingInset = 9;
    static constexpr int kTrailingInset = 9;
    static constexpr int kSymbolSpacing = 8;
    static constexpr int kTitleTop = 6;

    using QStyledItemDelegate::QStyledItemDelegate;

    // The height of a row, gap included, for the view's font: at least
    // kMinimumRowHeight painted, more when the font needs it.
    static int rowHeight(const QFont& font);
    static QFont titleFont(const QFont& base);
    static QFont subtitleFont(const QFont& base);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // Every row draws one of a few symbols: drawn once, not at each paint.
    mutable PlaylistSymbolCache m_symbols;
};

} // namespace vesk
