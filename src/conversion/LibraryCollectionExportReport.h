#pragma once

#include <QList>
#include <QString>

namespace vesk {

// What a collection export did.
struct LibraryCollectionExportReport {
    int exportedPlaylists = 0;
    int copiedFiles = 0;
    int skippedFiles = 0;
    QList<QString> failures; // at most the first 1000

    friend bool operator==(const LibraryCollectionExportReport&, const LibraryCollectionExportReport&) = default;
};

} // namespace vesk
