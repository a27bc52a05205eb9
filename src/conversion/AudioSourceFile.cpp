/*
 * Opens conversion sources and answers questions about which file a path really reaches. A source
 * is opened once, and its size, identity and decoder all come from that one descriptor, which the
 * object owns and closes. The free functions work on paths instead: they compare files by device
 * and inode, or find the spelling a folder's listing gives a name. Both path lookups share a
 * helper that reads a whole folder and matches names exactly first, then without regard to case.
 */
#include "AudioSourceFile.h"

#include "platform/ffmpeg/FfmpegAudioDecoder.h"
#include "platform/ffmpeg/FfmpegFormatPolicy.h"

#include <QFile>
#include <QHash>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

// The open descriptor as a path: opening it reaches the same file whatever
// has become of the original name.
QString descriptorPath(int descriptor)
{
    return QStringLiteral("/proc/self/fd/%1").arg(descriptor);
}

} // namespace

VeskResult<AudioSourceFile> AudioSourceFile::open(const QString& path)
{
    AudioSourceFile file;
    file.m_path = VeskAtomicPersistence::standardizedPath(path);
    VeskResult<VeskOpenedFile> opened = VeskAtomicPersistence::openRegularFile(file.m_path);
    if (!opened)
        return opened.error();
    // From here the object owns the descriptor, so its destructor closes it on every way out.
    file.m_descriptor = opened->descriptor;
    file.m_size = opened->size;
    struct stat info {};
    // Asks the descriptor and not the path, so the identity belongs to the file that was opened
    // even if the name has since been moved to another.
    if (::fstat(file.m_descriptor, &info) == 0) {
        // Narrowed in the same way as in followedFileIdentity, so identities from the two can be
        // compared.
        file.m_identity.device = std::uint32_t(info.st_dev);
        file.m_identity.inode = std::uint64_t(info.st_ino);
    }
    return file;
}

// The other object is left with -1, so the descriptor has one owner and is closed once.
AudioSourceFile::AudioSourceFile(AudioSourceFile&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
    , m_path(std::move(other.m_path))
    , m_size(other.m_size)
    , m_identity(other.m_identity)
{
}

AudioSourceFile& AudioSourceFile::operator=(AudioSourceFile&& other) noexcept
{
    // Without this test a self-assignment would close the descriptor it is meant to keep.
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_path = std::move(other.m_path);
        m_size = other.m_size;
        m_identity = other.m_identity;
    }
    return *this;
}

AudioSourceFile::~AudioSourceFile()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

VeskResult<std::unique_ptr<ffmpeg::FfmpegAudioDecoder>> AudioSourceFile::openDecoder(
    const std::atomic<bool>* abortFlag) const
{
    const QString name = QFileInfo(m_path).fileName();
    const QUrl original = QUrl::fromLocalFile(m_path);
    // The policy is asked about the original name, because the path opened below ends in a mere
    // descriptor number.
    if (std::optional<QString> refusal = ffmpeg::refusalForUrl(original)) {
        VeskError error;
        error.domain = VeskError::Domain::Media;
        error.path = m_path;
        error.message = *refusal;
        return error;
    }
    QString through = descriptorPath(m_descriptor);
    if (!QFileInfo::exists(through))
        through = m_path; // no /proc: the name, checked above as a regular file
    auto decoder = ffmpeg::FfmpegAudioDecoder::open(QUrl::fromLocalFile(through), abortFlag);
    if (!decoder) {
        VeskError error = decoder.error();
        const QString shown = QFileInfo(through).fileName();
        // The decoder knows the file only by its descriptor path, so with descriptor 7 a message
        // quoting “7” is changed to quote the source's file name. The full path is replaced next;
        // when the fallback path was used, both replacements change nothing.
        error.message.replace(QStringLiteral("“%1”").arg(shown), QStringLiteral("“%1”").arg(name));
        error.message.replace(through, m_path);
        error.path = m_path;
        return error;
    }
    return decoder;
}

std::optional<VeskFileIdentity> followedFileIdentity(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return VeskFileIdentity{std::uint32_t(info.st_dev), std::uint64_t(info.st_ino)};
}

namespace {

// A folder's entries: the names as spelled, and by their case-folded form.
struct FolderEntries {
    QString realFolder;
    QSet<QString> names;
    QHash<QString, QString> folded;

    static std::optional<FolderEntries> read(const QString& folder)
    {
        // Given a null buffer, realpath allocates the result, which must be released with free.
        char* resolved = ::realpath(QFile::encodeName(folder).constData(), nullptr);
        if (!resolved)
            return std::nullopt;
        FolderEntries entries;
        entries.realFolder = QFile::decodeName(resolved);
        std::free(resolved);
        DIR* directory = ::opendir(QFile::encodeName(entries.realFolder).constData());
        if (!directory)
            return std::nullopt;
        while (const dirent* entry = ::readdir(directory)) {
            const QString name = QFile::decodeName(entry->d_name);
            entries.names.insert(name);
            // Of names that differ only in case, the last one read is kept here; the exact set
            // still holds them all.
            entries.folded.insert(name.toCaseFolded(), name);
        }
        ::closedir(directory);
        return entries;
    }

    std::optional<QString> pathOf(const QString& name) const
    {
        // The exact spelling wins; otherwise a request for song.wav can find an entry spelled
        // Song.WAV. An empty result means neither lookup matched.
        QString found = names.contains(name) ? name : folded.value(name.toCaseFolded());
        if (found.isEmpty())
            return std::nullopt;
        // The root is dropped before the slash is added, so an entry there becomes /song.wav and
        // not //song.wav.
        return (realFolder == QLatin1String("/") ? QString() : realFolder) + QLatin1Char('/') + found;
    }
};

} // namespace

std::optional<QString> onDiskPath(const QString& path)
{
    const QString standardized = VeskAtomicPersistence::standardizedPath(path);
    // Tested before the listing is searched, because on a case-sensitive volume the case-folded
    // lookup could otherwise return a different file for a name that does not exist.
    if (!fileExistsAt(standardized))
        return std::nullopt;
    const std::optional<FolderEntries> entries = FolderEntries::read(VeskAtomicPersistence::parentDirectory(standardized));
    if (!entries)
        return std::nullopt;
    return entries->pathOf(QFileInfo(standardized).fileName());
}

QSet<QString> onDiskPaths(const QList<QString>& paths)
{
    QHash<QString, QList<QString>> byFolder;
    for (const QString& path : paths) {
        const QString standardized = VeskAtomicPersistence::standardizedPath(path);
        byFolder[VeskAtomicPersistence::parentDirectory(standardized)].append(QFileInfo(standardized).fileName());
    }
    QSet<QString> found;
    for (auto it = byFolder.cbegin(); it != byFolder.cend(); ++it) {
        const std::optional<FolderEntries> entries = FolderEntries::read(it.key());
        // A folder that cannot be resolved or opened adds nothing, and the other folders are still
        // searched.
        if (!entries)
            continue;
        for (const QString& name : it.value()) {
            if (std::optional<QString> path = entries->pathOf(name))
                found.insert(*path);
        }
    }
    return found;
}

// ENOTDIR means that a folder part of the path is not a folder, so nothing can exist below it.
bool fileExistsAt(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0)
        return true;
    // Anything but a plain absence counts as taken: a name that cannot be
    // looked at is never chosen.
    return errno != ENOENT && errno != ENOTDIR;
}

} // namespace vesk
