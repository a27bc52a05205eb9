#pragma once

#include "ui/playlist/PlaylistTrackReference.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class QMimeData;

namespace vesk {

// The payload of a playlist row dragged within the table: the queue index in
// decimal, a line feed, then the track's id unchanged (an id may itself hold
// line feeds; only the first one separates). A drag carries one row.
//
// The payload comes from a drag, so it is read as outside input: it must
// come from the table itself (the caller checks the drag's source), be at
// most kMaxPayloadBytes long and name its index in plain decimal digits.
struct PlaylistRowDrag {
    inline static const QString kMimeType = QStringLiteral("com.quenmar.audio.playlist-row");
    // An id is a path of at most 4096 UTF-8 bytes, plus a CUE segment's
    // suffix; anything much longer is not one of ours.
    static constexpr qsizetype kMaxPayloadBytes = 16 * 1024;
    static constexpr qsizetype kMaxIndexDigits = 18;

    static QByteArray encode(const PlaylistTrackReference& reference);
    // None for a payload that is too long, has no line feed, or whose first
    // line is not a decimal number.
    static std::optional<PlaylistTrackReference> decode(const QByteArray& payload);

    // The drag data for one row; none for an empty id or a payload over the
    // limit.
    static std::unique_ptr<QMimeData> mimeData(const PlaylistTrackReference& reference);
    // The reference a drag's data carries, read under the same limits.
    static std::optional<PlaylistTrackReference> read(const QMimeData& data);
};

} // namespace vesk
