#pragma once

#include "InternetRadioStation.h"

#include <QList>

namespace vesk {

// The twenty stations a new user starts with, built once per process (same
// ids and dates on every call).
const QList<InternetRadioStation>& defaultRadioStations();

} // namespace vesk
