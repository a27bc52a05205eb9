#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace vesk {

// The small symbols of the playlist panel and its rows, drawn as vectors in
// the colour asked for (so they follow the palette and need no icon theme).
// Each call draws anew: what paints them again and again keeps them in a
// PlaylistSymbolCache. Main thread only.
enum class PlaylistSymbol {
    musicNote,
    waveform,
    warning,
    musicNoteList,
    viewModes,
    magnifier,
    clearField,
    chevronDown,
};

QPixmap playlistSymbolPixmap(PlaylistSymbol symbol, const QColor& colour, int size, qreal devicePixelRatio);
QIcon playlistSymbolIcon(PlaylistSymbol symbol, const QColor& colour, int size);

} // namespace vesk
