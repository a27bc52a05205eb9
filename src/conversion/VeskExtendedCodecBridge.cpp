#include "VeskExtendedCodecBridge.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskDestinationIsSource.h"
#include "core/VeskDirectorySafety.h"
#include "core/VeskMetadataWriterError.h"
#include "core/VeskUuid.h"
#include "platform/ffmpeg/FfmpegAudioExtent.h"
#include "platform/ffmpeg/FfmpegFormatPolicy.h"
#include "platform/process/VeskChildProcess.h"

#include <chrono>
#include <cmath>
#include <mutex>

#include <sys/stat.h>

namespace vesk {

namespace {

constexpr double kMinimumRunSeconds = 60;
constexpr double kRunPerSourceSecond = 2;
constexpr double kOutputAllowance = 1.25;
// A CAF header and its chunks are small next to any audio; this keeps a very
// short source's limit from refusing them.
constexpr double kOutputSlackBytes = 1 << 20;

// The demuxers the helper may use: the media layer's own, without the
// playlist ones that would make it open further files.
QString helperFormatWhitelist()
{
    QStringList formats = QString::fromLatin1(ffmpeg::kFormatWhitelist).split(QLatin1Char(','));
    formats.removeAll(QStringLiteral("hls"));
    return formats.join(QLatin1Char(','));
}

void closeQuietly(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

} // namespace

VeskExtendedCodecBridge::VeskExtendedCodecBridge(const QStringList& searchPaths)
    : m_ffmpegPath(findFFmpegExecutable(searchPaths).value_or(QString()))
{
}

QStringList VeskExtendedCodecBridge::helperArguments(const QString& source, const QString& output)
{
    // The source is named with the file protocol and read only by the
    // listed protocols and demuxers, so a source holding a playlist or a
    // concat list cannot make the helper read another file.
    return {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
        QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-protocol_whitelist"), QStringLiteral("file"),
        QStringLiteral("-format_whitelist"), helperFormatWhitelist(), QStringLiteral("-i"),
        QStringLiteral("file:") + source, QStringLiteral("-map_metadata"), QStringLiteral("0"), QStringLiteral("-vn"),
        QStringLiteral("-c:a"), QStringLiteral("pcm_f32le"), QStringLiteral("file:") + output};
}

VeskStatus VeskExtendedCodecBridge::decodeToCAF(const QString& sourcePath, const QString& destinationPath,
    std::stop_token stop) const
{
    if (m_ffmpegPath.isEmpty())
        return VeskMetadataWriterError::unsupportedFormat(QStringLiteral("FFmpeg helper not installed"));

    const QString source = VeskAtomicPersistence::standardizedPath(sourcePath);
    const QString destination = VeskAtomicPersistence::standardizedPath(destinationPath);
    if (source == destination)
        return destinationIsSourceError(destination);

    VeskResult<VeskOpenedFile> opened = VeskAtomicPersistence::openRegularFile(source);
    if (!opened.ok() || opened->size <= 0) {
        if (opened.ok())
            closeQuietly(opened->descriptor);
        return VeskError::file(VeskFileErrorCode::fileReadNoSuchFile, source);
    }
    closeQuietly(opened->descriptor);
    // The decode replaces the destination; when that is the source under
    // another name (a link, a second hard link) the source would be lost.
    const auto sourceIdentity = VeskAtomicPersistence::fileIdentity(source);
    const auto destinationIdentity = VeskAtomicPersistence::fileIdentity(destination);
    if (sourceIdentity && destinationIdentity && *sourceIdentity == *destinationIdentity)
        return destinationIsSourceError(destination);

    const QString folder = VeskAtomicPersistence::parentDirectory(destination);
    if (VeskStatus made = VeskAtomicPersistence::createParentDirectory(folder); !made.ok())
        return made;
    if (VeskStatus real = createDirectoriesWithinRoot(folder, folder, true); !real.ok())
        return real;

    const QString staging = folder + QStringLiteral("/.vesk-codec-") + uuidString(makeUuid()) + QStringLiteral(".caf");
    auto cleanUp = [&] { (void)VeskAtomicPersistence::removeItemIfPresent(staging); };
    if (stop.stop_requested())
        return VeskError::cancelled();

    // Limits from what the source says it holds, so a source that makes the
    // helper loop or inflate its output cannot run for ever or fill the disk.
    const std::optional<ffmpeg::AudioExtent> extent = ffmpeg::probeAudioExtent(source);
    const double runSeconds = std::max(kMinimumRunSeconds, extent ? kRunPerSourceSecond * extent->seconds : 0.0);
    const double outputLimit = extent ? kOutputAllowance * extent->seconds * extent->sampleRate * extent->channels
                    * double(sizeof(float)) + kOutputSlackBytes
                                      : 0.0;
    const QByteArray stagingBytes = staging.toLocal8Bit();
    const auto startedAt = std::chrono::steady_clock::now();
    bool overran = false;
    auto keepRunning = [&] {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
        if (elapsed > runSeconds) {
            overran = true;
            return false;
        }
        struct stat status {};
        if (outputLimit > 0 && ::lstat(stagingBytes.constData(), &status) == 0 && double(status.st_size) > outputLimit) {
            overran = true;
            return false;
        }
        return true;
    };

    auto started = VeskChildProcess::start(m_ffmpegPath, helperArguments(source, staging));
    if (!started.ok()) {
        cleanUp();
        return started.error();
    }
    const VeskChildProcess::Exit exit = (*started)->wait(stop, keepRunning);
    started->reset();

    if (exit.stop == VeskChildProcess::Exit::Stop::cancelled || stop.stop_requested()) {
        cleanUp();
        return VeskError::cancelled();
    }
    if (exit.stop == VeskChildProcess::Exit::Stop::refused || overran) {
        cleanUp();
        return VeskMetadataWriterError::exportFailed(
            QStringLiteral("FFmpeg was stopped: it ran too long or wrote more than the source holds"));
    }
    if (exit.signalled || exit.status != 0) {
        cleanUp();
        return VeskMetadataWriterError::exportFailed(exit.diagnosticText.isEmpty()
                ? QStringLiteral("FFmpeg exited with status %1").arg(exit.status)
                : exit.diagnosticText);
    }
    struct stat output {};
    if (::lstat(stagingBytes.constData(), &output) != 0 || !S_ISREG(output.st_mode) || output.st_size < 1) {
        cleanUp();
        return VeskMetadataWriterError::exportFailed(QStringLiteral("FFmpeg produced no audio output"));
    }
    VeskStatus committed;
    {
        std::lock_guard lock(VeskAtomicPersistence::writeLock());
        if (stop.stop_requested()) {
            committed = VeskError::cancelled();
        } else {
            VeskCommitOptions options;
            options.allowReplace = true;
            options.unbounded = true;
            committed = VeskAtomicPersistence::commitStagedFile(staging, destination, options);
        }
    }
    cleanUp();
    return committed;
}

} // namespace vesk
