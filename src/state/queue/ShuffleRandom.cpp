/*
 * Draws shuffle positions from Qt's system generator, in 64 bits so large bounds keep their width.
 */
#include "state/queue/ShuffleRandom.h"

#include <QRandomGenerator>

namespace vesk {

ShuffleRandomSource systemShuffleRandomSource()
{
    return [](qsizetype bound) {
        return static_cast<qsizetype>(QRandomGenerator::system()->bounded(static_cast<quint64>(bound)));
    };
}

} // namespace vesk
