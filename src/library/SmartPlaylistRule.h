#pragma once

#include "SmartPlaylistComparison.h"
#include "SmartPlaylistField.h"

#include <QHashFunctions>
#include <QString>
#include <QUuid>

namespace vesk {

// One rule of a smart playlist. `value` is the operand exactly as entered.
struct SmartPlaylistRule {
    QUuid id;
    SmartPlaylistField field = SmartPlaylistField::title;
    SmartPlaylistComparison comparison = SmartPlaylistComparison::contains;
    QString value;

    friend bool operator==(const SmartPlaylistRule&, const SmartPlaylistRule&) = default;
};

inline size_t qHash(const SmartPlaylistRule& r, size_t seed = 0)
{
    return qHashMulti(seed, r.id, static_cast<int>(r.field), static_cast<int>(r.comparison), r.value);
}

} // namespace vesk
