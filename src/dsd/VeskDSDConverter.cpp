/*
 * Both conversions take the same path: standardize the two paths, parse the source, create a
 * staging file, stream byte frames into it, check the outcome and commit by path. convertToPCM
 * sends the frames through a VeskDSDDecimator into a CAF writer; exportDoP sends them through a
 * VeskDoPFramer and fills in the WAV header at the end, when the length is known. Both hold m_lock
 * for the whole run. Once the file exists, a StagingFile object deletes it on any return that
 * comes before markCommitted.
 */
#include "VeskDSDConverter.h"

#include "VeskDSDFileInfo.h"
#include "VeskDSDParserError.h"
#include "VeskDSDReader.h"
#include "VeskDoPFramer.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskDestinationIsSource.h"
#include "core/VeskDirectorySafety.h"
#include "core/VeskPosixCalls.h"
#include "core/VeskTaskContext.h"
#include "core/VeskUuid.h"
#include "platform/media/VeskCafFloatWriter.h"

#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

// 12 bytes of RIFF and WAVE, 24 of the fmt chunk, and 8 for the id and size of the data chunk.
constexpr std::int64_t kWAVHeaderBytes = 44;
// RIFF sizes are 32-bit fields, so this is the largest one a header can state.
constexpr std::uint64_t kMaximumRIFFSize = 0xFFFFFFFFull;

// The size of T decides how many bytes go out, so callers name it explicitly instead of leaving it
// to the argument's type.
template <typename T>
void appendLittle(QByteArray& bytes, T value)
{
    const T little = qToLittleEndian(value);
    bytes.append(reinterpret_cast<const char*>(&little), sizeof little);
}

// Saturates where a plain cast would wrap: 70000 becomes 65535 as a 16-bit value, not 4464, and a
// negative value becomes 0. T's maximum must fit in int64_t, or the upper bound would fall below
// the lower one.
template <typename T>
T clampTo(std::int64_t value)
{
    return T(std::clamp<std::int64_t>(value, 0, std::int64_t(std::numeric_limits<T>::max())));
}

// Removes the staging file of a conversion that did not reach its commit.
class StagingFile {
public:
    explicit StagingFile(QString path) : m_path(std::move(path)) {}
    ~StagingFile()
    {
        // A destructor has no way to report an error, so the result of the removal is dropped.
        if (!m_committed)
            (void)VeskAtomicPersistence::removeItemIfPresent(m_path);
    }
    // A copy would delete the same path a second time, perhaps while the other object still needs
    // it.
    StagingFile(const StagingFile&) = delete;
    StagingFile& operator=(const StagingFile&) = delete;
    const QString& path() const { return m_path; }
    void markCommitted() { m_committed = true; }

private:
    QString m_path;
    bool m_committed = false;
};

// The comparison is plain string equality, so both paths must be standardized beforehand. It runs
// first, so a matching pair is refused before the file is opened.
VeskResult<VeskDSDFileInfo> parseSource(const QString& source, const QString& destination)
{
    if (source == destination)
        return destinationIsSourceError(destination);
    return VeskDSDFileInfo::parse(source);
}

} // namespace

// Returns a name without creating a file there; the caller does that. The folder steps come first,
// so a failure in them ends the conversion before any staging file exists.
VeskResult<QString> VeskDSDConverter::makeStagingPath(const QString& destination)
{
    const QString folder = VeskAtomicPersistence::parentDirectory(destination);
    if (VeskStatus created = VeskAtomicPersistence::ensureDirectoryExists(folder); !created)
        return created.error();
    if (VeskStatus real = createDirectoriesWithinRoot(folder, folder, true); !real)
        return real.error();
    QString name = QLatin1String(kStagingPrefix) + makeUuidString();
    // suffix() takes what follows the last dot, so "a.b.wav" gives "wav"; without a suffix no
    // trailing dot is added.
    const QString extension = QFileInfo(destination).suffix();
    if (!extension.isEmpty())
        name += QLatin1Char('.') + extension;
    return folder + QLatin1Char('/') + name;
}

// Looks at the file by path, so the writing side must be finished and closed before this is
// called.
VeskStatus VeskDSDConverter::commitConvertedFile(const QString& staging, const QString& destination)
{
    struct stat status {};
    // lstat does not follow a symbolic link, so a link at the staging path fails the regular-file
    // test below instead of being judged by its target.
    if (::lstat(QFile::encodeName(staging).constData(), &status) != 0)
        return VeskError::posix(errno, staging);
    if (!S_ISREG(status.st_mode) || status.st_size < 1)
        return VeskDSDParserError::malformed(QStringLiteral("empty conversion output"));
    return VeskAtomicPersistence::commitStagedOutput(staging, destination);
}

// For stereo at 176400 Hz the block align is 3 * 2 = 6 bytes and the byte rate 1058400. Fields are
// appended in file order, so moving a line changes the format.
QByteArray VeskDSDConverter::makeWAVHeader(std::int64_t channels, std::int64_t sampleRate, std::uint32_t dataSize)
{
    const std::int64_t blockAlign = 3 * channels;
    QByteArray header;
    header.reserve(kWAVHeaderBytes);
    header.append("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, hence 36 and not 44. The sum is made in 64
    // bits so that it cannot wrap before it is capped.
    appendLittle<std::uint32_t>(header, std::uint32_t(std::min<std::uint64_t>(36 + std::uint64_t(dataSize),
        kMaximumRIFFSize)));
    header.append("WAVE", 4);
    header.append("fmt ", 4);
    appendLittle<std::uint32_t>(header, 16);
    appendLittle<std::uint16_t>(header, 1);
    appendLittle<std::uint16_t>(header, clampTo<std::uint16_t>(channels));
    appendLittle<std::uint32_t>(header, clampTo<std::uint32_t>(sampleRate));
    appendLittle<std::uint32_t>(header, clampTo<std::uint32_t>(sampleRate * blockAlign));
    appendLittle<std::uint16_t>(header, clampTo<std::uint16_t>(blockAlign));
    appendLittle<std::uint16_t>(header, 24);
    header.append("data", 4);
    appendLittle<std::uint32_t>(header, dataSize);
    return header;
}

VeskResult<VeskDSDConversionReport> VeskDSDConverter::convertToPCM(const QString& source, const QString& destination,
    double requestedRate, VeskDSDConversionQuality quality, std::stop_token stop)
{
    std::lock_guard serial(m_lock);
    // Makes `stop` current for the checkCancellation calls, which take no token themselves.
    const VeskTaskContext::Scope scope(stop);
    const QString from = VeskAtomicPersistence::standardizedPath(source);
    const QString to = VeskAtomicPersistence::standardizedPath(destination);
    auto info = parseSource(from, to);
    if (!info)
        return info.error();
    if (info->channels < 1 || info->sampleRate < 1)
        return VeskDSDParserError::malformed(QStringLiteral("format"));
    // The factor is at least 8, so the division is sound. A 2822400 Hz source with 48000 requested
    // gives 58.8, rounded to 59, and an output rate of about 47837.29 Hz; the report then says
    // 47837.
    const int factor = VeskDSDDecimator::factorFor(info->sampleRate, requestedRate);
    const double outputRate = double(info->sampleRate) / factor;

    auto stagingPath = makeStagingPath(to);
    if (!stagingPath)
        return stagingPath.error();
    auto handle = VeskAtomicPersistence::makeFileHandle(*stagingPath, VeskAtomicPersistence::kDocumentFilePermissions);
    if (!handle)
        return handle.error();
    // Built after the file has been created and before the writer. Locals are destroyed in reverse
    // order, so the writer is gone by the time the staging file is removed.
    StagingFile staging(*stagingPath);
    VeskCafFloatWriter writer(std::move(*handle));
    // For errors while the writer is still open. After writer.finish() has succeeded, the later
    // checks return their error directly.
    const auto fail = [&writer](const VeskError& error) -> VeskResult<VeskDSDConversionReport> {
        writer.abandon();
        return error;
    };
    if (VeskStatus started = writer.start(outputRate, int(info->channels)); !started)
        return fail(started.error());

    const std::optional<VeskDSDSampleBudget> budget = VeskDSDSampleBudget::forSampleCount(info->sampleCount);
    if (!budget)
        return fail(VeskDSDParserError::malformed(QStringLiteral("DSD sample budget")));
    // The sink holds the writer by reference; the decimator is declared later and so is destroyed
    // before it.
    auto decimator = VeskDSDDecimator::make(quality, *info, factor,
        [&writer](const float* const* channels, int frames) { return writer.appendPlanar(channels, std::size_t(frames)); });
    VeskStatus read = VeskDSDReader::forEachByteFrame(from, *info, *budget,
        [&decimator](const VeskDSDByteFrames& frames) { return decimator->consume(frames); });
    if (!read)
        return fail(read.error());
    // Must come before writer.finish(), because the frames still held in the decimator reach the
    // writer here.
    if (VeskStatus finished = decimator->finish(); !finished)
        return fail(finished.error());
    if (VeskStatus closed = writer.finish(); !closed)
        return fail(closed.error());
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();
    // A CAF file without audio still has header bytes, so the size test in commitConvertedFile
    // would let it through.
    if (decimator->framesWritten() < 1)
        return VeskDSDParserError::malformed(QStringLiteral("empty PCM output"));
    if (VeskStatus committed = commitConvertedFile(staging.path(), to); !committed)
        return committed.error();
    // Set after the commit has succeeded; a failed commit leaves the flag false and the staging
    // file is deleted.
    staging.markCommitted();

    VeskDSDConversionReport report;
    report.outputPath = to;
    report.sourceRate = info->sampleRate;
    report.outputRate = std::llround(outputRate);
    report.channels = info->channels;
    report.framesWritten = decimator->framesWritten();
    return report;
}

VeskResult<VeskDSDConversionReport> VeskDSDConverter::exportDoP(const QString& source, const QString& destination,
    std::stop_token stop)
{
    std::lock_guard serial(m_lock);
    const VeskTaskContext::Scope scope(stop);
    const QString from = VeskAtomicPersistence::standardizedPath(source);
    const QString to = VeskAtomicPersistence::standardizedPath(destination);
    auto info = parseSource(from, to);
    if (!info)
        return info.error();
    if (info->channels < 1 || info->sampleRate < 1)
        return VeskDSDParserError::malformed(QStringLiteral("format"));
    // A lower rate would make the carrier rate 0 in the division below.
    if (info->sampleRate < 16)
        return VeskDSDParserError::malformed(QStringLiteral("DoP carrier"));
    // A 24-bit DoP sample carries 16 one-bit samples beside an 8-bit marker, so 2822400 Hz becomes
    // 176400 Hz.
    const std::int64_t carrierRate = info->sampleRate / 16;

    auto stagingPath = makeStagingPath(to);
    if (!stagingPath)
        return stagingPath.error();
    auto handle = VeskAtomicPersistence::makeFileHandle(*stagingPath, VeskAtomicPersistence::kDocumentFilePermissions);
    if (!handle)
        return VeskError::file(VeskFileErrorCode::fileWriteUnknown, *stagingPath);
    StagingFile staging(*stagingPath);
    VeskFileHandle file = std::move(*handle);
    // Used while `file` is open; once it has been closed below, errors are returned directly.
    const auto fail = [&file](const VeskError& error) -> VeskResult<VeskDSDConversionReport> {
        VeskAtomicPersistence::closeFileHandle(file);
        return error;
    };
    const auto write = [&file](const QByteArray& bytes) {
        return posixcalls::writeAll(file.descriptor(), bytes.constData(), std::size_t(bytes.size()), file.path());
    };
    // Reserves the first 44 bytes with a data size of 0. The framer's output follows them, and the
    // real header is written over them at the end.
    if (VeskStatus written = write(makeWAVHeader(info->channels, carrierRate, 0)); !written)
        return fail(written.error());

    // The margin of 15 keeps the rounding up further down from wrapping.
    const std::optional<VeskDSDSampleBudget> budget = VeskDSDSampleBudget::forSampleCount(info->sampleCount);
    if (!budget || info->sampleCount > std::numeric_limits<std::uint64_t>::max() - 15)
        return fail(VeskDSDParserError::malformed(QStringLiteral("DoP sample budget")));
    VeskDoPFramer framer(*info, write);
    VeskStatus read = VeskDSDReader::forEachByteFrame(from, *info, *budget,
        [&framer](const VeskDSDByteFrames& frames) { return framer.consume(frames); });
    if (!read)
        return fail(read.error());
    if (VeskStatus finished = framer.finish(); !finished)
        return fail(finished.error());

    // Rounds up, so a partly filled last frame counts: 2822401 samples make 176401 frames, in
    // stereo 6 bytes each.
    const std::uint64_t frames = (info->sampleCount + 15) / 16;
    const std::uint64_t frameBytes = 3 * std::uint64_t(info->channels);
    // The division tests for overflow before the product is formed. The product must then match
    // the bytes the framer counted, or the source did not hold the samples its header states.
    if (frames > std::numeric_limits<std::uint64_t>::max() / frameBytes || frames * frameBytes != framer.carrierBytes())
        return fail(VeskDSDParserError::malformed(QStringLiteral("DoP sample count")));
    const std::uint64_t dataSize = framer.carrierBytes();
    // Limits the data to 4294967259 bytes, so the cast to 32 bits below loses nothing and the RIFF
    // size is not capped.
    if (dataSize == 0 || 36 + dataSize > kMaximumRIFFSize)
        return fail(VeskDSDParserError::malformed(QStringLiteral("DoP WAV is empty or exceeds 4 GB")));
    const QByteArray header = makeWAVHeader(info->channels, carrierRate, std::uint32_t(dataSize));
    // pwrite replaces the placeholder at offset 0, which has the same length. A short write is a
    // failure too, and since it sets no errno, EIO covers the zero case.
    if (::pwrite(file.descriptor(), header.constData(), std::size_t(header.size()), 0) != ssize_t(header.size()))
        return fail(VeskError::posix(errno ? errno : EIO, file.path()));
    VeskAtomicPersistence::closeFileHandle(file);
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();
    if (VeskStatus committed = commitConvertedFile(staging.path(), to); !committed)
        return committed.error();
    staging.markCommitted();

    VeskDSDConversionReport report;
    report.outputPath = to;
    report.sourceRate = info->sampleRate;
    report.outputRate = carrierRate;
    report.channels = info->channels;
    // Divides without remainder, as dataSize was found equal to frames * frameBytes.
    report.framesWritten = std::int64_t(dataSize / frameBytes);
    return report;
}

} // namespace vesk
