#pragma once

#include "PodcastStorePayload.h"

#include <core/VeskResult.h>

#include <QByteArray>

namespace vesk {

// Writes the podcast store file: compact JSON with sorted keys, dates as
// whole-second UTC ISO 8601, UUIDs in upper case, optional values left out.
// Any thread.
namespace PodcastStoreJsonWriter {
VeskResult<QByteArray> write(const PodcastStorePayload& payload);
} // namespace PodcastStoreJsonWriter

} // namespace vesk
