#pragma once

#include "VeskResult.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace vesk {

// The title record that the title cache keeps for one file, so that a scan
// need not derive its titles again. Stored as a JSON object with the keys
// "path", "title", "subtitle", "artworkSearchTerm" and "lastUsed" (ISO 8601
// UTC text with milliseconds, "2026-12-12T18:18:28.123Z"). An immutable
// value; texts compare by canonical equivalence.
struct TrackMetadata {
    QString path;
    QString title;
    QString subtitle;
    QString artworkSearchTerm;
    QDateTime lastUsed;

    QJsonObject toJson() const;
    // Fails with a decoding error when any of the five keys is missing or
    // holds a value of another type, or "lastUsed" is not an ISO 8601 date.
    static VeskResult<TrackMetadata> fromJson(const QJsonObject& object);

    friend bool operator==(const TrackMetadata& a, const TrackMetadata& b);
};

} // namespace vesk
