#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUuid>

#include <optional>

namespace vesk {

// The sidebar row whose records the library window's detail area shows.
// Two selections are equal when they are the same kind with equal payloads
// (paths compared as exact strings).
struct LibrarySidebarSelection {
    enum class Kind { allSongs, recentlyAdded, mostPlayed, favorites, fileFolder, folder, playlist };

    Kind kind = Kind::allSongs;
    // The absolute folder path of a file-folder row.
    QString path;
    // The playlist folder or playlist of a folder or playlist row.
    QUuid id;

    static LibrarySidebarSelection allSongs() { return {Kind::allSongs, {}, {}}; }
    static LibrarySidebarSelection recentlyAdded() { return {Kind::recentlyAdded, {}, {}}; }
    static LibrarySidebarSelection mostPlayed() { return {Kind::mostPlayed, {}, {}}; }
    static LibrarySidebarSelection favorites() { return {Kind::favorites, {}, {}}; }
    static LibrarySidebarSelection fileFolder(const QString& path) { return {Kind::fileFolder, path, {}}; }
    static LibrarySidebarSelection folder(const QUuid& id) { return {Kind::folder, {}, id}; }
    static LibrarySidebarSelection playlist(const QUuid& id) { return {Kind::playlist, {}, id}; }

    friend bool operator==(const LibrarySidebarSelection& a, const LibrarySidebarSelection& b)
    {
        if (a.kind != b.kind)
            return false;
        switch (a.kind) {
        case Kind::fileFolder: return a.path == b.path;
        case Kind::folder:
        case Kind::playlist: return a.id == b.id;
        default: return true;
        }
    }
};

size_t qHash(const LibrarySidebarSelection& selection, size_t seed = 0);

} // namespace vesk
