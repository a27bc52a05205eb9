#pragma once

#include "PodcastStorePayload.h"

#include <core/VeskResult.h>

#include <QByteArray>

namespace vesk {

// Reads the podcast store file. Any missing required key, value of the wrong
// type, unparsable address, date or UUID, a list over its limit or a version
// other than 1 rejects the whole file with a decoding error. Records pass
// through their `make` functions. Any thread.
namespace PodcastStoreJsonReader {
VeskResult<PodcastStorePayload> read(const QByteArray& data);
} // namespace PodcastStoreJsonReader

} // namespace vesk
