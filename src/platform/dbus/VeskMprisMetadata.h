#pragma once

#include <QString>
#include <QUrl>

namespace vesk {

// The Now Playing description of the current track, with times already
// relative to a CUE segment when the track is one.
struct VeskMprisMetadata {
    // Stable identity of the track (its id); any text. The D-Bus track id is
    // derived from it by veskMprisTrackObjectPath().
    QString trackIdentity;
    QString title;
    // Length in microseconds; 0 or less means unknown and is not published.
    qint64 lengthMicroseconds = 0;
    // Artwork as a local file (kept in a private folder by the caller). Any
    // other kind of URL is not published, so no desktop component is sent to
    // fetch something from the network on our behalf.
    QUrl artUrl;

    friend bool operator==(const VeskMprisMetadata&, const VeskMprisMetadata&) = default;
};

// The MPRIS track id for a track identity: "/com/quenmar/audio/track/"
// followed by the lower-case hex SHA-256 of the identity's NFC form in UTF-8.
// Always a valid D-Bus object path, whatever characters the identity holds,
// and the same for canonically equivalent identities.
QString veskMprisTrackObjectPath(const QString& trackIdentity);

} // namespace vesk
