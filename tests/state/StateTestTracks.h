#pragma once

#include "core/Track.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <initializer_list>

namespace vesk::test {

// A queue track with the given id as its path; `title` defaults to the id.
inline Track stateTestTrack(const QString& id, bool isAvailable = true, const QString& title = {})
{
    Track track;
    track.id = id;
    track.url = QUrl::fromLocalFile(id);
    track.title = title.isEmpty() ? id : title;
    track.isAvailable = isAvailable;
    return track;
}

// A queue of available tracks named by `ids` ("a" becomes "/m/a.flac").
inline QList<Track> stateTestQueue(std::initializer_list<const char*> ids)
{
    QList<Track> tracks;
    for (const char* id : ids)
        tracks.append(stateTestTrack(QStringLiteral("/m/%1.flac").arg(QLatin1String(id))));
    return tracks;
}

} // namespace vesk::test
