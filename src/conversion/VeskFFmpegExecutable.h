#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// Where an FFmpeg program the user installed may be, in the order looked at.
const QStringList& ffmpegExecutableCandidates();
// The first candidate that is an executable regular file (a link to one
// counts), or nothing.
std::optional<QString> findFFmpegExecutable(const QStringList& candidates = ffmpegExecutableCandidates());

} // namespace vesk
