#pragma once

#include "core/Track.h"

#include <QHash>
#include <QList>
#include <QString>

#include <span>

namespace vesk {

// The queue index of each wanted id that is queued: the first occurrence of an
// id wins. One pass over `tracks` that stops once every wanted id was found.
// Empty for no wanted ids or an empty queue. Pure; any thread.
QHash<QString, qsizetype> trackIndexesByID(const QList<Track>& tracks, std::span<const QString> ids);

} // namespace vesk
