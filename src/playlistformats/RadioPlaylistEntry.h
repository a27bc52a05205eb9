#pragma once

#include <QString>
#include <QUrl>

namespace vesk {

// One stream of a radio playlist: its absolute address and the name the
// playlist gives it (an "#EXTINF" title or an XSPF track's title), empty
// when it gives none.
struct RadioPlaylistEntry {
    QUrl streamURL;
    QString name;
};

} // namespace vesk
