#pragma once

#include "core/VeskResult.h"

#include <QByteArray>
#include <QString>

namespace vesk {

// Builds and writes a UTF-8 playlist of paths relative to one base folder:
// "#EXTM3U", then one path per line, each ending in a line feed; an entry
// with a title (a track within a file, such as a CUE track) has an
// "#EXTINF:-1,<title>" line before its path. The device sync writes it beside the copied music, so
// the paths stay valid wherever the volume is mounted. Not thread-safe;
// one builder per playlist.
class RelativeM3U8PlaylistWriter {
public:
    // `base` is a standardized folder path that every entry lies below.
    explicit RelativeM3U8PlaylistWriter(QString base);

    // The line of `path` in the playlist: `path` with the base and any
    // leading and trailing slashes removed, then a line feed; with a
    // `title`, after its "#EXTINF" line.
    QByteArray entryLine(const QString& path, const QString& title = {}) const;

    // The playlist so far, in bytes, the header included.
    qsizetype size() const { return m_data.size(); }

    // Adds a line made by `entryLine`.
    void append(const QByteArray& line) { m_data += line; }

    // Writes the playlist to the new file `staging` with the permissions of
    // a user's document and commits it over `destination`. Fails on any
    // write failure or on cancellation of the current task; the caller
    // removes `staging`.
    VeskStatus write(const QString& staging, const QString& destination) const;

private:
    QString m_base;
    QByteArray m_data;
};

} // namespace vesk
