/*
 * Measures and paints a playlist row: a state symbol at the left, the title with the subtitle
 * below it, and a rounded background behind the current entry. rowHeight() and paint() build the
 * text block from the same two derived fonts and the same spacing, so a change to one must be made
 * in the other or the text no longer fits its row. paint() first picks symbol and colours from the
 * model's roles, then draws background, symbol, title and subtitle in that order.
 */
#include "ui/playlist/PlaylistTrackDelegate.h"

#include "ui/playlist/PlaylistPalette.h"
#include "ui/playlist/PlaylistSymbols.h"
#include "ui/playlist/PlaylistTableModel.h"

#include "ui/common/AccentRoom.h"
#include "ui/common/PanelFonts.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace vesk {

namespace {

constexpr int kSubtitleSpacing = 1;
constexpr qreal kPlayingBackgroundAlpha = 0.18;
constexpr qreal kCurrentBackgroundAlpha = 0.12;
constexpr qreal kMissingBackgroundAlpha = 0.18;
constexpr qreal kBackgroundRadius = 5.0;

// Between the title and the subtitle: room for the subtitle's accents.
int subtitleSpacing(const QFont& subtitle)
{
    return std::max(kSubtitleSpacing, accentRoomAbove(subtitle));
}

} // namespace

QFont PlaylistTrackDelegate::titleFont(const QFont& base)
{
    QFont font = base;
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont PlaylistTrackDelegate::subtitleFont(const QFont& base)
{
    QFont font = base;
    // Qt reports a point size of -1 for a font set in pixels, so such a font is reduced by its
    // pixel size instead. A 13 pt base gives 12 pt; a 7.5 pt base stops at the floor of 7.
    if (base.pointSizeF() > 0)
        font.setPointSizeF(std::max(7.0, base.pointSizeF() - 1.0));
    else
        font.setPixelSize(std::max(9, base.pixelSize() - 1));
    return font;
}

int PlaylistTrackDelegate::rowHeight(const QFont& font)
{
    const QFont subtitle = subtitleFont(font);
    // Text heights of 17 and 15 with a spacing of 1 give 6 + 17 + 1 + 15 + 6 = 45, so the minimum
    // of 46 holds and the row is 49 with its gap; heights of 20 and 18 give 51, thus 54.
    const int content = kTitleTop + QFontMetrics(titleFont(font)).height() + subtitleSpacing(subtitle)
        + QFontMetrics(subtitle).height() + kTitleTop;
    return std::max(kMinimumRowHeight, content) + kRowGap;
}

QSize PlaylistTrackDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(option.rect.width(), rowHeight(option.font));
}

void PlaylistTrackDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
    const QModelIndex& index) const
{
    const QPalette& palette = option.palette;
    const bool isAvailable = index.data(PlaylistTableModel::IsAvailableRole).toBool();
    const bool isCurrent = index.data(PlaylistTableModel::IsCurrentRole).toBool();
    const bool isPlaying = index.data(PlaylistTableModel::IsPlayingRole).toBool();

    QColor background;
    QColor symbolColour;
    PlaylistSymbol symbol = PlaylistSymbol::musicNote;
    QColor titleColour = PlaylistPalette::label(palette);
    QColor subtitleColour = PlaylistPalette::secondaryLabel(palette);
    // A missing file is tested first, so its warning look wins even when the entry is also
    // current; being current then only adds the alert-coloured background.
    if (!isAvailable) {
        symbol = PlaylistSymbol::warning;
        symbolColour = PlaylistPalette::alert(palette);
        titleColour = PlaylistPalette::secondaryLabel(palette);
        subtitleColour = PlaylistPalette::tertiaryLabel(palette);
        if (isCurrent)
            background = PlaylistPalette::withAlpha(PlaylistPalette::alert(palette), kMissingBackgroundAlpha);
    } else if (isCurrent) {
        symbol = isPlaying ? PlaylistSymbol::waveform : PlaylistSymbol::musicNote;
        symbolColour = PlaylistPalette::accent(palette);
        background = PlaylistPalette::withAlpha(PlaylistPalette::accent(palette),
            isPlaying ? kPlayingBackgroundAlpha : kCurrentBackgroundAlpha);
    } else {
        symbolColour = PlaylistPalette::secondaryLabel(palette);
    }

    const QRect row = option.rect.adjusted(0, 0, 0, -kRowGap);
    painter->save();
    // The colour stays invalid for a row that is not current, and no background is drawn.
    if (background.isValid()) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(background);
        painter->drawRoundedRect(QRectF(row).adjusted(1, 0, -1, 0), kBackgroundRadius, kBackgroundRadius);
    }

    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPoint symbolAt(row.left() + kLeadingInset, row.top() + (row.height() - kSymbolSize) / 2);
    painter->drawPixmap(symbolAt, m_symbols.pixmap(symbol, symbolColour, kSymbolSize, ratio));

    const int textLeft = symbolAt.x() + kSymbolSize + kSymbolSpacing;
    // QRect::right() is left plus width minus 1, hence the + 1. In a row 300 wide starting at 0
    // the text starts at 9 + 18 + 8 = 35 and is 299 - 9 - 35 + 1 = 256 wide, ending 9 before the
    // edge. A very narrow column gives 0, not a negative width.
    const int textWidth = std::max(0, row.right() - kTrailingInset - textLeft + 1);
    const QFont title = titleFont(option.font);
    const QFont subtitle = subtitleFont(option.font);
    const QFontMetrics titleMetrics(title);
    const QFontMetrics subtitleMetrics(subtitle);
    const int spacing = subtitleSpacing(subtitle);
    const int textHeight = titleMetrics.height() + spacing + subtitleMetrics.height();
    // The two lines sit at the top inset, or centred when the row is taller.
    const int titleTop = row.top() + std::max(kTitleTop, (row.height() - textHeight) / 2);

    painter->setFont(title);
    painter->setPen(titleColour);
    drawTextLine(*painter, QRect(textLeft, titleTop, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));
    painter->setFont(subtitle);
    painter->setPen(subtitleColour);
    const int subtitleTop = titleTop + titleMetrics.height() + spacing;
    // Elided in the middle, unlike the title, so that both the start of the subtitle and the end
    // of a missing file's path stay readable.
    drawTextLine(*painter, QRect(textLeft, subtitleTop, textWidth, subtitleMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        subtitleMetrics.elidedText(index.data(PlaylistTableModel::SubtitleRole).toString(), Qt::ElideMiddle,
            textWidth));
    painter->restore();
}

} // namespace vesk

#include "moc_PlaylistTrackDelegate.cpp"
