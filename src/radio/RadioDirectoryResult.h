#pragma once

#include "InternetRadioStation.h"

#include <QString>

namespace vesk {

// One station found in the public directory, ready to be saved.
struct RadioDirectoryResult {
    // The directory's station id, else the stream's key.
    QString id;
    InternetRadioStation station;
    qint64 votes = 0;
    qint64 clickCount = 0;

    friend bool operator==(const RadioDirectoryResult&, const RadioDirectoryResult&) = default;
};

} // namespace vesk
