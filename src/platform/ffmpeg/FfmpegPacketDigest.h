#pragma once

#include "core/VeskResult.h"
#include "core/VeskSha256.h"

#include <QString>

namespace vesk {

// What the audio of a local file is, packet by packet: the SHA-256 over
// every audio packet's stream, timestamps, duration, flags and bytes, in
// demuxing order, with the number of packets. Two files with equal digests
// carry the same coded audio, however their containers differ. Only the
// container `formatName` ("mov", "wav", "aiff", "caf") is opened, and only
// through the file protocol. Observes the current task's cancellation.
struct FfmpegPacketDigest {
    VeskSha256Digest digest{};
    qint64 packetCount = 0;
    friend bool operator==(const FfmpegPacketDigest&, const FfmpegPacketDigest&) = default;
};

VeskResult<FfmpegPacketDigest> audioPacketDigest(const QString& path, const char* formatName);

} // namespace vesk
