#pragma once

#include "InternetRadioStation.h"

namespace vesk {

// The entry of a known stream after it was added again as `incoming`: each
// value the new station has replaces the saved one and a missing one keeps
// it, so a bare address (a playlist line) never wipes what was known about
// the stream; the name changes only for a real title. The saved id, date of
// addition and preset stay (a preset is taken only when the saved entry has
// none); the favourite mark stays when either has it.
InternetRadioStation mergedRadioStation(const InternetRadioStation& saved, const InternetRadioStation& incoming);

} // namespace vesk
