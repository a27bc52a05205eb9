#pragma once

#include "ui/conversion/ConversionOperationToken.h"

namespace vesk {

// The "one run at a time" of the conversion windows: one token per kind of
// run, made by the app model and handed to each window it opens, so that a
// window opened again finds the run its predecessor left going.
struct ConversionRuns {
    // The audio converter's preflights and conversions.
    ConversionOperationToken converter;
    // The playlist collection export's previews and exports.
    ConversionOperationToken collectionExport;
};

} // namespace vesk
