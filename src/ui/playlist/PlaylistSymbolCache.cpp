/*
 * Looks a symbol up under a text key made from all four drawing inputs and draws it only on a
 * miss.
 */
#include "ui/playlist/PlaylistSymbolCache.h"

namespace vesk {

const QPixmap& PlaylistSymbolCache::pixmap(PlaylistSymbol symbol, const QColor& colour, int size,
    qreal devicePixelRatio)
{
    const QString key = QStringLiteral("%1:%2:%3:%4")
                            .arg(int(symbol))
                            .arg(colour.rgba(), 8, 16)
                            .arg(size)
                            .arg(devicePixelRatio);
    auto found = m_pixmaps.find(key);
    if (found == m_pixmaps.end())
        found = m_pixmaps.insert(key, playlistSymbolPixmap(symbol, colour, size, devicePixelRatio));
    // The reference points into the hash, so a later insert may invalidate it.
    return *found;
}

} // namespace vesk
