#pragma once

#include <QtGlobal>

namespace vesk {

// What a tag write over a selection would meet, learned without writing.
struct VeskMetadataPreflight {
    qint64 selectedCount = 0;
    qint64 writableSupportedCount = 0;
    qint64 unsupportedFormatCount = 0;
    qint64 unavailableOrUnsafeCount = 0;
    qint64 totalWritableBytes = 0;
};

} // namespace vesk
