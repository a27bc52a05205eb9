#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// What a drag of library rows carries: the record ids in the order the list
// showed them, as the JSON document {"trackIDs": [...]}.
struct LibraryTrackDragPayload {
    static inline const QString kMimeType = QStringLiteral("com.quenmar.audio.library-track-ids");

    QList<QString> trackIDs;

    // Compact JSON, "/" written as "\/", other characters as UTF-8.
    QByteArray encoded() const;
    // None unless the bytes are a JSON object whose "trackIDs" member (exact
    // name) is an array of strings; other members are ignored.
    static std::optional<LibraryTrackDragPayload> decoded(const QByteArray& bytes);
};

} // namespace vesk
