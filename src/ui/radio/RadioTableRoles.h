#pragma once

#include <Qt>

namespace vesk {

// The data the radio window's tables hand their delegate beyond the
// display text.
namespace RadioTableRoles {
enum : int {
    // The row's id: a station's QUuid or a directory result's id string.
    id = Qt::UserRole + 1,
    // On the station cell: the stream address as shown, drawn under the name.
    address,
    // On the favourite cell: whether the station is a favourite.
    favorite,
};
} // namespace RadioTableRoles

} // namespace vesk
