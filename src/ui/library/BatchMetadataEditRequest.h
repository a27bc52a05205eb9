#pragma once

#include "library/LibraryTrackRecord.h"

#include <QList>
#include <QUuid>

namespace vesk {

// The records the library window hands to a new batch editor; a fresh id
// each time, so that asking again presents a fresh sheet.
struct BatchMetadataEditRequest {
    QUuid id;
    QList<LibraryTrackRecord> records;
};

} // namespace vesk
