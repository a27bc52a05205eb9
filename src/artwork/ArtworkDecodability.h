#pragma once

#include <QByteArray>

namespace vesk {

// The largest picture, in bytes, any artwork source hands on.
inline constexpr qsizetype kMaxArtworkBytes = 4'000'000;
// The largest picture, in pixels by its header, that is ever decoded: a small
// file may claim a size whose decoding would take gigabytes.
inline constexpr qint64 kMaxArtworkPixels = 32'000'000;
// The longest side of the trial decoding.
inline constexpr int kArtworkTrialPixelSize = 32;

// Whether `bytes` hold an image that decodes: 1 to kMaxArtworkBytes bytes, a
// format an image reader knows, a header size of at most kMaxArtworkPixels,
// and a first image that reads at no more than 32 pixels on its longest side
// (with the orientation the file states applied). HEIC, which has no image
// reader here, is decoded whole by the platform's decoder after the same
// header check. The full-size image is never kept. Any thread.
bool isDecodableArtworkData(const QByteArray& bytes);

} // namespace vesk
