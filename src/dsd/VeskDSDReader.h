#pragma once

#include "VeskDSDFileInfo.h"

#include "core/VeskResult.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vesk {

// How much audio a sample count asks for: whole bytes per channel, and how
// many of the last byte's bits are samples (1...8).
struct VeskDSDSampleBudget {
    std::int64_t bytesPerChannel = 0;
    int lastByteValidBits = 8;

    // Nothing for a count of 0.
    static std::optional<VeskDSDSampleBudget> forSampleCount(std::uint64_t sampleCount);
    friend bool operator==(const VeskDSDSampleBudget&, const VeskDSDSampleBudget&) = default;
};

// A run of byte frames as they lie in the reader's buffer: frame f's byte of
// channel c is at base[c * channelStride + f * frameStride]. Each byte holds
// eight one-bit samples of its channel in the file's bit order. Every frame
// but the last of the whole file has 8 valid bits.
struct VeskDSDByteFrames {
    const std::uint8_t* base = nullptr;
    std::ptrdiff_t channelStride = 0;
    std::ptrdiff_t frameStride = 0;
    int channels = 0;
    std::int64_t count = 0;
    int lastFrameValidBits = 8; // of the run's last frame

    std::uint8_t at(int channel, std::int64_t frame) const
    {
        return base[channel * channelStride + frame * frameStride];
    }
    int validBits(std::int64_t frame) const { return frame == count - 1 ? lastFrameValidBits : 8; }
};

// Walks the audio a VeskDSDFileInfo describes and hands it out as runs of
// byte frames in time order, exactly as many frames as the budget asks for.
// DSF channel blocks are read at most 1 MiB at a time and DFF data in
// reads of at most 1 MiB, so memory stays bounded whatever the header says.
// Refusals are VeskDSDParserError values; read errors pass through; the
// current task's cancellation is observed before each read and after each
// run (at most 4096 frames). One thread at a time.
class VeskDSDReader {
public:
    using Consumer = std::function<VeskStatus(const VeskDSDByteFrames&)>;

    static constexpr std::int64_t kMaximumReadBytes = 1'048'576;
    static constexpr std::int64_t kMaximumRunFrames = 4096;

    static VeskResult<VeskDSDReader> open(const QString& path, const VeskDSDFileInfo& info,
        const VeskDSDSampleBudget& budget);
    // Opens, reads everything into `consumer` and closes; an error of the
    // consumer ends the run and passes out unchanged.
    static VeskStatus forEachByteFrame(const QString& path, const VeskDSDFileInfo& info,
        const VeskDSDSampleBudget& budget, const Consumer& consumer);

    VeskDSDReader(VeskDSDReader&& other) noexcept;
    VeskDSDReader& operator=(VeskDSDReader&& other) noexcept;
    VeskDSDReader(const VeskDSDReader&) = delete;
    VeskDSDReader& operator=(const VeskDSDReader&) = delete;
    ~VeskDSDReader();

    // Reads once and delivers what that read completes: true while more is
    // to come, false once every frame was delivered.
    VeskResult<bool> readNext(const Consumer& consumer);
    std::int64_t framesDelivered() const { return m_delivered; }

private:
    VeskDSDReader() = default;
    VeskResult<bool> readNextGroup(const Consumer& consumer);
    VeskResult<bool> readNextInterleaved(const Consumer& consumer);
    VeskStatus deliver(VeskDSDByteFrames run, const Consumer& consumer);
    VeskStatus readFully(std::uint8_t* into, std::int64_t count, std::int64_t offset, const char* truncatedDetail);
    VeskResult<bool> finished() const;

    int m_descriptor = -1;
    QString m_path;
    VeskDSDFileInfo m_info;
    VeskDSDSampleBudget m_budget;
    std::int64_t m_delivered = 0;
    std::int64_t m_remaining = 0;   // audio bytes not yet read
    std::int64_t m_readOffset = 0;  // file offset of the next unread audio byte
    std::int64_t m_blockSize = 1;
    std::int64_t m_stretchPositions = 0; // DSF: positions of a block read at a time
    std::int64_t m_groupPosition = 0;  // DSF: next position within the current group
    std::int64_t m_groupBytes = 0;     // DSF: bytes of the current group (0: none yet)
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_carry = 0;           // DFF: bytes of an incomplete frame at the buffer's start
};

} // namespace vesk
