#pragma once

#include "core/VeskResult.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace vesk {

// Where the audio of a DSF or DFF file lies and how it is arranged. The
// parser reads headers only, never the audio; every length and offset is
// checked against the file before it is used, so a description it returns
// always lies within the file as it was when parsed.
struct VeskDSDFileInfo {
    QString format;                 // "DSF" or "DFF"
    std::int64_t channels = 0;      // 1...128
    std::int64_t sampleRate = 0;    // one-bit samples per second per channel
    std::uint64_t sampleCount = 0;  // one-bit samples per channel
    std::int64_t dataOffset = 0;    // first audio byte in the file
    std::int64_t dataLength = 0;    // audio bytes, all channels together
    bool isLSBFirst = false;        // the earliest sample is each byte's lowest bit
    std::int64_t blockSizePerChannel = 0; // DSF: bytes of one channel's block; DFF: 0
    bool isChannelBlocked = false;  // DSF: channel blocks; DFF: bytes interleaved by channel

    static constexpr std::int64_t kMinimumSampleRate = 352'800;
    static constexpr std::int64_t kMaximumSampleRate = 50'000'000;
    static constexpr std::int64_t kMaximumChannels = 128;
    static constexpr std::int64_t kMaximumDSFBlockBytes = 16'777'216;
    static constexpr int kProbeBytes = 256;
    static constexpr int kMaximumDFFChunks = 100'000;
    static constexpr int kMaximumDFFDepth = 9;

    // Parses the regular file at `path` (a symbolic link is refused by the
    // open). Refusals are VeskDSDParserError values; errors of opening and
    // reading pass through; the current task's cancellation is observed
    // before opening, after the probe and before each DFF chunk. Any thread.
    static VeskResult<VeskDSDFileInfo> parse(const QString& path);

    friend bool operator==(const VeskDSDFileInfo&, const VeskDSDFileInfo&) = default;
};

} // namespace vesk
