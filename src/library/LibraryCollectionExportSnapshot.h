#pragma once

#include "LibraryRecordList.h"
#include "LibraryTrackRecord.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace vesk {

// What the collection export receives: every record in store order, and each
// exported playlist with its folder path (top-level folder first, at most 32
// names) and its members as indexes into `tracks`.
struct LibraryCollectionExportSnapshot {
    struct Playlist {
        QString name;
        QStringList folderNames;
        QList<qint64> trackIndexes;

        friend bool operator==(const Playlist&, const Playlist&) = default;
    };

    LibraryRecordList tracks;
    QList<Playlist> playlists;
};

} // namespace vesk
