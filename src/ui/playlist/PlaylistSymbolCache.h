#pragma once

#include "ui/playlist/PlaylistSymbols.h"

#include <QHash>
#include <QPixmap>

namespace vesk {

// The symbols one painter draws row after row, drawn once per symbol,
// colour, size and pixel ratio and kept for as long as the painter. A
// handful of symbols in a handful of colours: it stays small. Main thread
// only.
class PlaylistSymbolCache {
public:
    const QPixmap& pixmap(PlaylistSymbol symbol, const QColor& colour, int size, qreal devicePixelRatio);

private:
    QHash<QString, QPixmap> m_pixmaps;
};

} // namespace vesk
