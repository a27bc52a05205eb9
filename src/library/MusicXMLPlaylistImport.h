#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// One playlist or playlist folder read from a library property list, its
// items already resolved to standardized file paths (each at most once).
struct MusicXMLPlaylistImport {
    QString externalID;
    std::optional<QString> parentExternalID;
    QString name;
    bool isFolder = false;
    QStringList trackPaths;

    friend bool operator==(const MusicXMLPlaylistImport&, const MusicXMLPlaylistImport&) = default;
};

} // namespace vesk
