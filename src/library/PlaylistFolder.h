#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <QUuid>

#include <optional>

namespace vesk {

// A folder of the library's playlist tree; folders nest through `parentID`.
struct PlaylistFolder {
    QUuid id;
    QString name;
    std::optional<QUuid> parentID;   // absent: top level
    QDateTime createdAt;

    friend bool operator==(const PlaylistFolder&, const PlaylistFolder&) = default;
};

inline size_t qHash(const PlaylistFolder& f, size_t seed = 0)
{
    return qHashMulti(seed, f.id, f.name, f.parentID.has_value(), f.parentID.value_or(QUuid()), f.createdAt);
}

} // namespace vesk
