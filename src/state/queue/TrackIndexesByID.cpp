/*
 * Maps wanted ids to queue positions by walking the queue once against a set of those ids.
 */
#include "state/queue/TrackIndexesByID.h"

#include <QSet>

#include <algorithm>

namespace vesk {

QHash<QString, qsizetype> trackIndexesByID(const QList<Track>& tracks, std::span<const QString> ids)
{
    QHash<QString, qsizetype> result;
    if (ids.empty() || tracks.isEmpty())
        return result;
    // The set drops repeated ids, so the size test below can stop the walk: {a, a, b} needs two
    // finds, not three.
    const QSet<QString> wanted(ids.begin(), ids.end());
    result.reserve(std::min<qsizetype>(tracks.size(), wanted.size()));
    for (qsizetype index = 0; index < tracks.size(); ++index) {
        const QString& id = tracks[index].id;
        if (wanted.contains(id) && !result.contains(id)) {
            result.insert(id, index);
            if (result.size() == wanted.size())
                break;
        }
    }
    return result;
}

} // namespace vesk
