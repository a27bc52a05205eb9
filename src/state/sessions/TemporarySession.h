#pragma once

namespace vesk {

// The temporary sessions that can set the queue aside: a preview of files,
// an internet radio station, a podcast episode.
enum class TemporarySession { preview, radio, podcast };

} // namespace vesk
