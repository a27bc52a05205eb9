/*
 * Reads the audio bytes of a described DSF or DFF file in bounded pieces and hands them to a
 * consumer as runs of byte frames. open checks the description against the budget and the file and
 * sizes one buffer; readNext then takes the grouped or the interleaved path, and both send their
 * runs through deliver, which counts them towards the budget. Reading succeeds only when that
 * count reaches the budget. Runs point into the reader's buffer, which later reads overwrite, so a
 * consumer must use them before it returns.
 */
#include "VeskDSDReader.h"

#include "VeskDSDParserError.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskTaskContext.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

VeskError malformed(const char* detail)
{
    return VeskDSDParserError::malformed(QString::fromLatin1(detail));
}

} // namespace

// 17 samples give 3 bytes with 1 valid bit in the last; 16 give 2 bytes with 8. Dividing before
// adding the odd byte avoids the overflow that rounding up by adding 7 first could cause.
std::optional<VeskDSDSampleBudget> VeskDSDSampleBudget::forSampleCount(std::uint64_t sampleCount)
{
    if (sampleCount == 0)
        return std::nullopt;
    VeskDSDSampleBudget budget;
    budget.bytesPerChannel = std::int64_t(sampleCount / 8 + (sampleCount % 8 != 0 ? 1 : 0));
    budget.lastByteValidBits = sampleCount % 8 == 0 ? 8 : int(sampleCount % 8);
    return budget;
}

VeskResult<VeskDSDReader> VeskDSDReader::open(const QString& path, const VeskDSDFileInfo& info,
    const VeskDSDSampleBudget& budget)
{
    if (info.channels < 1 || info.dataOffset < 0 || budget.bytesPerChannel < 1 || budget.lastByteValidBits < 1
        || budget.lastByteValidBits > 8 || info.dataLength < 1)
        return malformed("empty audio data");
    // Division rounds down to whole bytes per channel, and unlike multiplying the budget by the
    // channels it cannot overflow.
    if (info.dataLength / info.channels < budget.bytesPerChannel)
        return malformed("DSD sample count exceeds available audio bytes");
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();
    auto opened = VeskAtomicPersistence::openRegularFile(path);
    if (!opened)
        return opened.error();
    VeskDSDReader reader;
    // The reader owns the descriptor from here, so its destructor closes it on each error return
    // below.
    reader.m_descriptor = opened->descriptor;
    reader.m_path = path;
    reader.m_info = info;
    reader.m_budget = budget;
    struct stat status {};
    if (::fstat(reader.m_descriptor, &status) != 0)
        return VeskError::posix(errno, path);
    // The file may have changed since it was parsed, so its bounds are checked again. Comparing
    // the offset first keeps the subtraction from going negative, and no sum of offset and length
    // can overflow.
    if (!S_ISREG(status.st_mode) || status.st_size < info.dataOffset
        || status.st_size - info.dataOffset < info.dataLength)
        return malformed("audio data bounds");
    reader.m_remaining = info.dataLength;
    reader.m_readOffset = info.dataOffset;
    if (info.isChannelBlocked) {
        reader.m_blockSize = info.blockSizePerChannel > 0 ? info.blockSizePerChannel : 1;
        // Keeps channels * m_blockSize, the group size used by readNextGroup, within 64 bits.
        if (reader.m_blockSize > VeskDSDFileInfo::kMaximumDSFBlockBytes
            || reader.m_blockSize > std::numeric_limits<std::int64_t>::max() / info.channels)
            return malformed("DSF block size");
        // The buffer holds one row of m_stretchPositions bytes per channel. Large blocks are
        // therefore read in several stretches, and at least one position is read however many
        // channels there are.
        reader.m_stretchPositions = std::clamp<std::int64_t>(kMaximumReadBytes / info.channels, 1, reader.m_blockSize);
        reader.m_buffer.resize(std::size_t(reader.m_stretchPositions * info.channels));
    } else {
        // The extra room is for the incomplete frame, shorter than `channels` bytes, that stays in
        // front of the next read.
        reader.m_buffer.resize(std::size_t(kMaximumReadBytes + info.channels));
    }
    return reader;
}

VeskDSDReader::VeskDSDReader(VeskDSDReader&& other) noexcept
{
    *this = std::move(other);
}

// Closes the descriptor held so far and leaves -1 in the source, so that each descriptor is closed
// by one reader only.
VeskDSDReader& VeskDSDReader::operator=(VeskDSDReader&& other) noexcept
{
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_path = std::move(other.m_path);
        m_info = std::move(other.m_info);
        m_budget = other.m_budget;
        m_delivered = other.m_delivered;
        m_remaining = other.m_remaining;
        m_readOffset = other.m_readOffset;
        m_blockSize = other.m_blockSize;
        m_stretchPositions = other.m_stretchPositions;
        m_groupPosition = other.m_groupPosition;
        m_groupBytes = other.m_groupBytes;
        m_buffer = std::move(other.m_buffer);
        m_carry = other.m_carry;
    }
    return *this;
}

VeskDSDReader::~VeskDSDReader()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

VeskStatus VeskDSDReader::forEachByteFrame(const QString& path, const VeskDSDFileInfo& info,
    const VeskDSDSampleBudget& budget, const Consumer& consumer)
{
    auto reader = open(path, info, budget);
    if (!reader)
        return reader.error();
    while (true) {
        auto more = reader->readNext(consumer);
        if (!more)
            return more.error();
        if (!*more)
            return {};
    }
}

// Delivers the next piece; true means to call again, false that the whole budget has been
// delivered. Audio bytes beyond the budget are never handed on.
VeskResult<bool> VeskDSDReader::readNext(const Consumer& consumer)
{
    if (m_delivered >= m_budget.bytesPerChannel)
        return false;
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();
    return m_info.isChannelBlocked ? readNextGroup(consumer) : readNextInterleaved(consumer);
}

// Called where reading stops: reaching the budget is the normal end, and falling short of it is a
// refusal.
VeskResult<bool> VeskDSDReader::finished() const
{
    if (m_delivered == m_budget.bytesPerChannel)
        return false;
    return malformed("truncated DSD audio");
}

// Repeats the read until `count` bytes have arrived, because pread may return fewer or be
// interrupted by a signal. Getting none means that the file ends too early.
VeskStatus VeskDSDReader::readFully(std::uint8_t* into, std::int64_t count, std::int64_t offset,
    const char* truncatedDetail)
{
    std::int64_t done = 0;
    while (done < count) {
        if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
            return cancelled;
        const ssize_t got = ::pread(m_descriptor, into + done, std::size_t(count - done), offset + done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return VeskError::posix(errno, m_path);
        }
        if (got == 0)
            return malformed(truncatedDetail);
        done += got;
    }
    return {};
}

// Splits a run into parts of at most kMaximumRunFrames, so that cancellation is seen between them.
// An empty run never reaches the consumer, and a part counts as delivered only after the consumer
// has accepted it.
VeskStatus VeskDSDReader::deliver(VeskDSDByteFrames run, const Consumer& consumer)
{
    const std::int64_t total = run.count;
    for (std::int64_t first = 0; first < total; first += kMaximumRunFrames) {
        VeskDSDByteFrames part = run;
        part.base = run.base + first * run.frameStride;
        part.count = std::min(kMaximumRunFrames, total - first);
        // Only the part that completes the budget can end in a partial byte: for 17 samples, the
        // one holding the third byte gets 1 valid bit.
        part.lastFrameValidBits = m_delivered + part.count == m_budget.bytesPerChannel ? m_budget.lastByteValidBits : 8;
        if (VeskStatus consumed = consumer(part); !consumed)
            return consumed;
        m_delivered += part.count;
        if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
            return cancelled;
    }
    return {};
}

// Reads one stretch of a group, which is one block per channel laid end to end. m_readOffset stays
// at the group's start while m_groupPosition moves through the blocks; with blocks of 4,096 bytes,
// channel 1's byte at position 100 lies 4,196 bytes into the group.
VeskResult<bool> VeskDSDReader::readNextGroup(const Consumer& consumer)
{
    const std::int64_t channels = m_info.channels;
    const std::int64_t groupSize = channels * m_blockSize;
    if (m_groupBytes == 0) {
        if (m_remaining == 0)
            return finished();
        // The last group may be shorter than the others.
        m_groupBytes = std::min(m_remaining, groupSize);
        m_groupPosition = 0;
    }
    const std::int64_t groupStart = m_readOffset;
    const std::int64_t positions = std::min(m_groupBytes / channels, m_blockSize);
    // The stretch ends at the buffer's row length, the group's end or the budget, whichever comes
    // first, so padding after the last sample is not read.
    const std::int64_t wanted = std::min(positions, m_groupPosition + std::min(m_stretchPositions,
        m_budget.bytesPerChannel - m_delivered));
    const std::int64_t first = m_groupPosition;
    // Channel c's block holds m_groupBytes - c * blockSize bytes of this
    // group at most; the last channel's is the shortest.
    const std::int64_t lastChannelBytes = std::clamp<std::int64_t>(m_groupBytes - (channels - 1) * m_blockSize, 0,
        m_blockSize);
    for (std::int64_t c = 0; c < channels; ++c) {
        const std::int64_t available = std::clamp<std::int64_t>(m_groupBytes - c * m_blockSize, 0, m_blockSize);
        const std::int64_t end = std::min(wanted, available);
        if (end > first) {
            if (VeskStatus read = readFully(m_buffer.data() + c * m_stretchPositions, end - first,
                    groupStart + c * m_blockSize + first, "truncated DSF audio");
                !read)
                return read.error();
        }
    }
    // Only positions present in every channel can be delivered. In a last group of 6,000 bytes
    // with two blocks of 4,096, channel 1 has 1,904 bytes: if 3,000 positions are wanted, 1,904
    // are complete, but a budget that wants only 1,500 is met. The inner maximum keeps the count
    // from going negative.
    const std::int64_t complete = std::min(wanted, std::max(first, lastChannelBytes));
    VeskDSDByteFrames run;
    run.base = m_buffer.data();
    run.channelStride = m_stretchPositions;
    run.frameStride = 1;
    run.channels = int(channels);
    run.count = complete - first;
    if (VeskStatus delivered = deliver(run, consumer); !delivered)
        return delivered.error();
    // The complete positions have already gone to the consumer when this is refused.
    if (complete < wanted)
        return malformed("truncated DSF channel block");
    m_groupPosition = wanted;
    if (m_delivered >= m_budget.bytesPerChannel)
        return finished();
    if (m_groupPosition >= positions) {
        // The group is done: the next one starts after all of its bytes.
        m_readOffset += m_groupBytes;
        m_remaining -= m_groupBytes;
        // Zero makes the next call start a new group.
        m_groupBytes = 0;
        if (positions == 0 || m_remaining == 0)
            return finished();
    }
    return true;
}

// Reads one piece of audio whose bytes alternate by channel. A read may end inside a frame, so the
// leftover bytes are carried to the next call: with 6 channels, 100 bytes make 16 frames and leave
// 4.
VeskResult<bool> VeskDSDReader::readNextInterleaved(const Consumer& consumer)
{
    const std::int64_t channels = m_info.channels;
    if (m_remaining == 0) {
        if (m_carry > 0)
            return malformed("DFF audio is not aligned to complete channel frames");
        return finished();
    }
    const std::int64_t ask = std::min(m_remaining, kMaximumReadBytes);
    ssize_t got = 0;
    do {
        got = ::pread(m_descriptor, m_buffer.data() + m_carry, std::size_t(ask), m_readOffset);
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return VeskError::posix(errno, m_path);
    if (got == 0)
        return malformed("truncated DFF audio");
    m_readOffset += got;
    m_remaining -= got;
    const std::int64_t total = std::int64_t(m_carry) + got;
    const std::int64_t frames = total / channels;
    VeskDSDByteFrames run;
    run.base = m_buffer.data();
    run.channelStride = 1;
    run.frameStride = channels;
    run.channels = int(channels);
    // Frames beyond the budget are read but not delivered.
    run.count = std::min(frames, m_budget.bytesPerChannel - m_delivered);
    if (VeskStatus delivered = deliver(run, consumer); !delivered)
        return delivered.error();
    const std::int64_t used = frames * channels;
    m_carry = std::size_t(total - used);
    // The leftover moves to the front only after delivery, because the run points into this
    // buffer; the next read is placed right behind it.
    std::copy(m_buffer.begin() + used, m_buffer.begin() + total, m_buffer.begin());
    // Tested before the alignment, so stray bytes after a completed budget do not matter.
    if (m_delivered >= m_budget.bytesPerChannel)
        return finished();
    if (m_remaining == 0) {
        if (m_carry > 0)
            return malformed("DFF audio is not aligned to complete channel frames");
        return finished();
    }
    return true;
}

} // namespace vesk
