#pragma once

#include "core/VeskResult.h"

#include <QByteArray>
#include <QList>

namespace vesk {

// One entry of an MP4 file's item list (moov/udta/meta/ilst): its key (the
// atom type, or "----:<mean>:<name>" for a freeform item) and the whole
// atom's bytes.
struct VeskMP4Item {
    QByteArray key;
    QByteArray atom;
    friend bool operator==(const VeskMP4Item&, const VeskMP4Item&) = default;
};

// The items of the MP4 file open at `descriptor` (`size` bytes), in file
// order; none when it has no item list. Atom lengths are checked against
// their parents before anything is read.
VeskResult<QList<VeskMP4Item>> readMP4Items(int descriptor, qint64 size);

} // namespace vesk
