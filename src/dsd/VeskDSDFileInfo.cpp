/*
 * Reads the layout of a DSF or DFF file and checks it before any audio is decoded. parse opens the
 * file, reads a probe from its start and chooses the format by the first four bytes. DSF has its
 * fields at known positions, so parseDSF works from the probe alone; DFF is a tree of chunks,
 * which walkDFFChunks follows through the file while gathering its findings in one DFFWalk. Both
 * compare the stated sizes with the file's present size and fill a VeskDSDFileInfo after their
 * tests have passed.
 */
#include "VeskDSDFileInfo.h"

#include "VeskDSDParserError.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskBoundedHandleReading.h"
#include "core/VeskFileHandleIOError.h"
#include "core/VeskTaskContext.h"

#include <QtEndian>

#include <cstring>
#include <limits>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

constexpr std::uint64_t kDSFChunkSize = 28;
constexpr std::uint64_t kMinimumFmtSize = 52;
// 28 bytes of the DSD chunk, at least 52 of the fmt chunk and 12 of the data chunk's header.
constexpr int kMinimumDSFProbe = 92;
// Below 2^61 bytes, eight samples to the byte still fit in 64 bits.
constexpr std::uint64_t kSampleBytesLimit = std::uint64_t(1) << 61;
// The id FRM8, an 8-byte size and a 4-byte form type.
constexpr qint64 kDFFRootBytes = 16;
constexpr qint64 kDFFChunkHeaderBytes = 12;

// Closes a descriptor when the parse ends, ignoring errors of the close.
class ScopedDescriptor {
public:
    // Takes ownership: the caller must not close the descriptor as well.
    explicit ScopedDescriptor(int descriptor) : m_descriptor(descriptor) {}
    ~ScopedDescriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    // A copy would close the same descriptor number twice, and by then it might belong to another
    // file.
    ScopedDescriptor(const ScopedDescriptor&) = delete;
    ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;
    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

VeskError malformed(const char* detail)
{
    return VeskDSDParserError::malformed(QString::fromLatin1(detail));
}

// Does no bounds check, so the caller must have made sure that sizeof(T) bytes lie at `offset`.
// memcpy is used because the offset need not be aligned for T.
template <typename T>
T littleAt(const QByteArray& bytes, qsizetype offset)
{
    T value;
    std::memcpy(&value, bytes.constData() + offset, sizeof value);
    return qFromLittleEndian(value);
}

template <typename T>
T bigAt(const QByteArray& bytes, qsizetype offset)
{
    T value;
    std::memcpy(&value, bytes.constData() + offset, sizeof value);
    return qFromBigEndian(value);
}

// Checks the length itself: a buffer that ends too early gives false.
bool idAt(const QByteArray& bytes, qsizetype offset, const char* id)
{
    return bytes.size() >= offset + 4 && std::memcmp(bytes.constData() + offset, id, 4) == 0;
}

// Size of the regular file behind `descriptor` now (it may have changed
// since it was opened); nothing when it is no regular file.
VeskResult<std::optional<qint64>> regularFileSize(int descriptor, const QString& path)
{
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return VeskError::posix(errno, path);
    // An empty file gives nothing too, so a value returned here is at least 1.
    if (!S_ISREG(status.st_mode) || status.st_size <= 0)
        return std::optional<qint64>{};
    return std::optional<qint64>{qint64(status.st_size)};
}

// The DSF channel types and the channel count each requires.
std::optional<std::uint32_t> channelsForDSFType(std::uint32_t channelType)
{
    // Indexed by channel type. Entry 0 is a filler, as type 0 is refused below; types 4 and 5 both
    // have four channels.
    static constexpr std::uint32_t kCounts[] = {0, 1, 2, 3, 4, 4, 5, 6};
    if (channelType < 1 || channelType > 7)
        return std::nullopt;
    return kCounts[channelType];
}

// The fmt chunk and the data chunk's header must lie wholly inside `probe`, since nothing more is
// read from the file.
VeskResult<VeskDSDFileInfo> parseDSF(int descriptor, const QString& path, const QByteArray& probe)
{
    // The length test must stay first: it covers the unchecked littleAt reads up to byte 80
    // further down.
    if (probe.size() < kMinimumDSFProbe || !idAt(probe, 0, "DSD ") || littleAt<quint64>(probe, 4) != kDSFChunkSize)
        return malformed("DSF header");
    auto size = regularFileSize(descriptor, path);
    if (!size)
        return size.error();
    // The header states the total file size, so a file that was cut short or extended is refused.
    if (!size->has_value() || quint64(**size) != littleAt<quint64>(probe, 12))
        return malformed("DSF size");
    const qint64 fileSize = **size;
    if (!idAt(probe, 28, "fmt "))
        return malformed("DSF fmt chunk");
    const quint64 fmtSize = littleAt<quint64>(probe, 32);
    // The upper bound also makes the cast to a signed type below lossless.
    if (fmtSize < kMinimumFmtSize || fmtSize > quint64(probe.size() - 28))
        return malformed("DSF fmt size");
    const qint64 fmt = qint64(fmtSize);
    // The data chunk starts at 28 + fmt and its header takes 12 bytes, hence 40. With a fmt size
    // of 52 it starts at 80 and the audio at 92.
    if (probe.size() < fmt + 40 || !idAt(probe, 28 + fmt, "data"))
        return malformed("DSF data chunk");

    const quint32 version = littleAt<quint32>(probe, 40);
    const quint32 formatID = littleAt<quint32>(probe, 44);
    const quint32 channelType = littleAt<quint32>(probe, 48);
    const quint32 channels = littleAt<quint32>(probe, 52);
    const quint32 rate = littleAt<quint32>(probe, 56);
    const quint32 bitsPerSample = littleAt<quint32>(probe, 60);
    const quint64 sampleCount = littleAt<quint64>(probe, 64);
    const quint32 blockSize = littleAt<quint32>(probe, 72);
    const quint32 reserved = littleAt<quint32>(probe, 76);
    const quint64 dataChunkSize = littleAt<quint64>(probe, 32 + fmt);
    const qint64 dataOffset = fmt + 40;

    const std::optional<std::uint32_t> typeChannels = channelsForDSFType(channelType);
    // The order matters. The data chunk's size includes its 12-byte header, so it is tested
    // against 12 before 12 is subtracted; typeChannels is tested before it is read; and fileSize
    // >= dataOffset comes before the unsigned difference at the end, which would otherwise wrap.
    const bool formatValid = dataChunkSize >= 12 && dataChunkSize - 12 <= quint64(std::numeric_limits<qint64>::max())
        && version == 1 && formatID == 0 && typeChannels && *typeChannels == channels && reserved == 0
        && channels >= 1 && channels <= VeskDSDFileInfo::kMaximumChannels
        && rate >= VeskDSDFileInfo::kMinimumSampleRate && rate <= VeskDSDFileInfo::kMaximumSampleRate
        && fileSize >= dataOffset && (bitsPerSample == 1 || bitsPerSample == 8)
        && blockSize >= 1 && blockSize <= VeskDSDFileInfo::kMaximumDSFBlockBytes
        && quint64(fileSize - dataOffset) >= dataChunkSize - 12;
    if (!formatValid)
        return malformed("DSF format");
    const qint64 audioLength = qint64(dataChunkSize - 12);

    const quint64 metadataOffset = littleAt<quint64>(probe, 20);
    // An offset of 0 means no metadata. Any other must lie at or after the end of the audio and
    // inside the file.
    if (metadataOffset != 0
        && (metadataOffset >= quint64(fileSize) || metadataOffset < quint64(dataOffset + audioLength)))
        return malformed("DSF metadata offset");
    // The audio must be whole rounds of one block per channel: stereo with 4096-byte blocks needs
    // a multiple of 8192.
    if (audioLength == 0 || audioLength % (qint64(channels) * qint64(blockSize)) != 0)
        return malformed("DSF channel-block geometry");
    const quint64 bytesPerChannel = quint64(audioLength) / channels;
    // The count may be smaller than the blocks can hold, as the last one may be padded, but not
    // larger: 4096 bytes per channel allow up to 32768 samples. The limit is tested first so that
    // the product cannot wrap.
    if (bytesPerChannel >= kSampleBytesLimit || sampleCount == 0 || sampleCount > 8 * bytesPerChannel)
        return malformed("DSF sample count");

    VeskDSDFileInfo info;
    info.format = QStringLiteral("DSF");
    info.channels = channels;
    info.sampleRate = rate;
    info.sampleCount = sampleCount;
    info.dataOffset = dataOffset;
    info.dataLength = audioLength;
    // A value of 1 means the lowest bit of a byte comes first in time; 8, the other value
    // accepted, means the highest.
    info.isLSBFirst = bitsPerSample == 1;
    info.blockSizePerChannel = blockSize;
    info.isChannelBlocked = true;
    return info;
}

// The state one DFF chunk walk shares across its levels.
struct DFFWalk {
    int descriptor = -1;
    qint64 fileLength = 0;
    // Counted over all levels together, so nesting does not start the limit afresh.
    int chunkCount = 0;
    // The optionals also show whether a chunk has been met, which is how a second one is refused.
    std::optional<quint32> sampleRate;
    std::optional<quint16> channels;
    bool soundPropertiesSeen = false;
    std::optional<qint64> dataOffset;
    qint64 dataLength = 0;
};

VeskResult<QByteArray> readDFFChunkBytes(const DFFWalk& walk, qint64 offset, qint64 count)
{
    // Subtracts instead of adding offset and count, as the sum could overflow.
    if (count < 0 || offset > walk.fileLength || walk.fileLength - offset < count)
        return malformed("DFF chunk bounds");
    // Seeks to an absolute position, so a caller need not care where an earlier read left the
    // descriptor.
    if (::lseek(walk.descriptor, offset, SEEK_SET) < 0)
        return VeskError::posix(errno);
    auto bytes = readExactBytes(walk.descriptor, count, count);
    // The range was inside the measured length, so an early end is reported as a malformed file;
    // other read errors pass through.
    if (!bytes && VeskFileHandleIOError::isTruncated(bytes.error()))
        return malformed("DFF truncated chunk");
    return bytes;
}

// Walks the chunks in [start, end) and succeeds when the last one ends exactly at `end`. It calls
// itself for the sound properties, with `depth` bounding the recursion.
VeskStatus walkDFFChunks(DFFWalk& walk, qint64 start, qint64 end, int depth, bool insideSoundProperties)
{
    if (!(walk.fileLength >= end && end >= start && depth < VeskDSDFileInfo::kMaximumDFFDepth))
        return malformed("DFF nesting");
    qint64 position = start;
    while (true) {
        // Fewer than 12 bytes cannot hold a header, so 1 to 11 left over are refused. So is a
        // position past `end`, which arises when an odd-sized last chunk lacks its pad byte.
        if (position > end || end - position < kDFFChunkHeaderBytes) {
            if (position == end)
                return {};
            return malformed("DFF trailing chunk bytes");
        }
        if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
            return cancelled;
        if (++walk.chunkCount > VeskDSDFileInfo::kMaximumDFFChunks)
            return malformed("too many DFF chunks");
        auto header = readDFFChunkBytes(walk, position, kDFFChunkHeaderBytes);
        if (!header)
            return header.error();
        for (int i = 0; i < 4; ++i) {
            if (static_cast<unsigned char>(header->at(i)) > 0x7F)
                return malformed("DFF chunk identifier");
        }
        const quint64 size = bigAt<quint64>(*header, 4);
        const qint64 payload = position + kDFFChunkHeaderBytes;
        // At least 12 bytes remained, so the difference is not negative. The unsigned comparison
        // also refuses sizes beyond the signed range, which makes the cast below exact.
        if (size > quint64(end - payload))
            return malformed("DFF chunk length");
        const qint64 chunkSize = qint64(size);

        if (idAt(*header, 0, "FS  ")) {
            if (!insideSoundProperties || chunkSize < 4 || walk.sampleRate)
                return malformed("DFF sample rate");
            auto rate = readDFFChunkBytes(walk, payload, 4);
            if (!rate)
                return rate.error();
            walk.sampleRate = bigAt<quint32>(*rate, 0);
        } else if (idAt(*header, 0, "CHNL")) {
            if (!insideSoundProperties || chunkSize < 2 || walk.channels)
                return malformed("DFF channels");
            auto count = readDFFChunkBytes(walk, payload, 2);
            if (!count)
                return count.error();
            const quint16 channels = bigAt<quint16>(*count, 0);
            // The 2-byte count is followed by a 4-byte id per channel, so stereo needs at least 10
            // bytes.
            if (channels < 1 || channels > VeskDSDFileInfo::kMaximumChannels || chunkSize < 2 + 4 * qint64(channels))
                return malformed("DFF channel layout");
            walk.channels = channels;
        } else if (idAt(*header, 0, "PROP")) {
            if (insideSoundProperties || chunkSize < 4)
                return malformed("DFF PROP");
            auto formType = readDFFChunkBytes(walk, payload, 4);
            if (!formType)
                return formType.error();
            // A PROP chunk of another form type is stepped over like an unknown chunk.
            if (idAt(*formType, 0, "SND ")) {
                if (walk.soundPropertiesSeen)
                    return malformed("duplicate DFF sound properties");
                walk.soundPropertiesSeen = true;
                // The children start after the 4-byte form type and end with the payload, without
                // this chunk's pad byte.
                if (VeskStatus children = walkDFFChunks(walk, payload + 4, payload + chunkSize, depth + 1, true);
                    !children)
                    return children;
            }
        } else if (idAt(*header, 0, "DSD ")) {
            if (insideSoundProperties || walk.dataOffset)
                return malformed("duplicate DFF DSD chunk");
            // Notes where the audio lies and reads none of it, so the walk stays short for a large
            // file.
            walk.dataOffset = payload;
            walk.dataLength = chunkSize;
        }
        // Chunks are padded to an even length and the stated size leaves the pad out: a payload of
        // 5 bytes takes 6.
        const qint64 pad = chunkSize % 2;
        if (chunkSize > std::numeric_limits<qint64>::max() - payload - pad)
            return malformed("DFF chunk overflow");
        position = payload + chunkSize + pad;
    }
}

VeskResult<VeskDSDFileInfo> parseDFF(int descriptor, const QString& path)
{
    auto size = regularFileSize(descriptor, path);
    if (!size)
        return size.error();
    if (!size->has_value() || **size < kDFFRootBytes)
        return malformed("DFF size");
    const qint64 fileSize = **size;
    // The probe was read from this same descriptor, so the position must go back to the start.
    if (::lseek(descriptor, 0, SEEK_SET) < 0)
        return VeskError::posix(errno, path);
    auto root = readExactBytes(descriptor, kDFFRootBytes, kDFFRootBytes);
    if (!root) {
        if (VeskFileHandleIOError::isTruncated(root.error()))
            return malformed("DFF root");
        return root.error();
    }
    if (!idAt(*root, 0, "FRM8") || !idAt(*root, 12, "DSD "))
        return malformed("DFF root");
    const quint64 rootSize = bigAt<quint64>(*root, 4);
    // The root size leaves out its own id and size field: a file of 1000 bytes must state 988.
    if (rootSize < 4 || rootSize != quint64(fileSize - 12))
        return malformed("DFF root length");

    DFFWalk walk;
    walk.descriptor = descriptor;
    walk.fileLength = fileSize;
    if (VeskStatus walked = walkDFFChunks(walk, kDFFRootBytes, qint64(rootSize) + 12, 0, false); !walked)
        return walked.error();
    // Tested after the walk because the chunks are accepted in either order, with the audio before
    // or after its properties.
    if (!walk.soundPropertiesSeen || !walk.channels || !walk.sampleRate || !walk.dataOffset
        || *walk.sampleRate < VeskDSDFileInfo::kMinimumSampleRate
        || *walk.sampleRate > VeskDSDFileInfo::kMaximumSampleRate || *walk.dataOffset < 0 || walk.dataLength <= 0
        || walk.dataLength % *walk.channels != 0)
        return malformed("DFF DSD chunk");
    if (quint64(walk.dataLength) >= kSampleBytesLimit)
        return malformed("DFF sample count overflow");

    VeskDSDFileInfo info;
    info.format = QStringLiteral("DFF");
    info.channels = *walk.channels;
    info.sampleRate = *walk.sampleRate;
    // Eight samples to the byte, shared among the channels: 705600 bytes in stereo give 2822400
    // samples per channel. The limit above keeps the product in range, and the remainder test
    // makes the division exact.
    info.sampleCount = 8 * quint64(walk.dataLength) / *walk.channels;
    info.dataOffset = *walk.dataOffset;
    info.dataLength = walk.dataLength;
    info.isLSBFirst = false;
    // DFF audio alternates between channels byte by byte, so there is no block size to give.
    info.blockSizePerChannel = 0;
    info.isChannelBlocked = false;
    return info;
}

} // namespace

VeskResult<VeskDSDFileInfo> VeskDSDFileInfo::parse(const QString& path)
{
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();
    auto opened = VeskAtomicPersistence::openRegularFile(path);
    if (!opened)
        return opened.error();
    // Takes over the descriptor at once, so the returns below close it.
    const ScopedDescriptor descriptor(opened->descriptor);
    if (opened->size < 1)
        return malformed("empty file");
    auto probe = readBytes(descriptor.get(), kProbeBytes, kProbeBytes);
    if (!probe)
        return probe.error();
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();
    if (probe->startsWith("DSD "))
        return parseDSF(descriptor.get(), path, *probe);
    if (probe->startsWith("FRM8"))
        return parseDFF(descriptor.get(), path);
    return VeskDSDParserError::unsupported();
}

} // namespace vesk
