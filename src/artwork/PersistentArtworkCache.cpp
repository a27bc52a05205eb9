/*
 * Keeps artwork bytes in one folder and finds an entry by hashing its key, so a lookup needs no
 * index. Reads check that the bytes still decode and drop the entry if they don't; writes fill a
 * staging file and rename it over the entry once its size is confirmed. A running byte total,
 * adjusted by writes and removals, decides when the folder is measured and cut back. It stays
 * empty until a trim run by a write succeeds.
 */
#include "PersistentArtworkCache.h"

#include "ArtworkCacheTrim.h"
#include "ArtworkDecodability.h"

#include "core/VeskAppFolders.h"
#include "core/VeskAtomicPersistence.h"
#include "core/VeskPersistenceInternal.h"
#include "core/VeskPosixCalls.h"
#include "core/VeskSha256.h"


#include <fcntl.h>
#include <sys/stat.h>

#include <mutex>

namespace vesk {

namespace persistence = VeskAtomicPersistence;

QString PersistentArtworkCache::defaultDirectory()
{
    return VeskAppFolders::cacheDirectoryPath() + QStringLiteral("/ArtworkCache-v2");
}

QString PersistentArtworkCache::fileName(const QString& key)
{
    return QString::fromLatin1(VeskSha256::toHex(VeskSha256::digest(key.toUtf8()))) + QStringLiteral(".artwork");
}

PersistentArtworkCache::PersistentArtworkCache(QString directory)
    : m_directory(std::move(directory))
{
}

QString PersistentArtworkCache::path(const QString& key) const
{
    return m_directory + QLatin1Char('/') + fileName(key);
}

std::optional<QByteArray> PersistentArtworkCache::load(const QString& key)
{
    const QString file = path(key);
    // The bounded read refuses links, other file types and sizes outside 1
    // to the limit before reading; such files stay for a trim to judge.
    auto bytes = persistence::readBoundedFile(file, kMaxArtworkBytes);
    if (!bytes)
        return std::nullopt;
    // Goes through remove() so that the tracked total shrinks along with the folder.
    if (!isDecodableArtworkData(*bytes)) {
        remove(key);
        return std::nullopt;
    }
    // Renew the use clock; a failure only makes the entry look older.
    (void)::utimensat(AT_FDCWD, posixcalls::nativePath(file).constData(), nullptr, AT_SYMLINK_NOFOLLOW);
    return bytes;
}

void PersistentArtworkCache::store(const QByteArray& bytes, const QString& key)
{
    if (bytes.isEmpty() || bytes.size() > kMaxArtworkBytes)
        return;
    if (!persistence::createParentDirectory(m_directory))
        return;
    // Staging files of writers that died are swept once per cache; the sweep
    // itself skips folders it swept within the last minute.
    if (!m_sweptStagingFiles) {
        // Set before the sweep, so a sweep that fails is not tried again by this object.
        m_sweptStagingFiles = true;
        persistence::removeStaleStagingFiles(m_directory);
    }
    const QString destination = path(key);
    // Size of the entry about to be replaced. It stays 0 for a missing or oversized file, which
    // can only make the total too high and the next trim earlier.
    qint64 previous = 0;
    if (auto opened = persistence::openRegularFile(destination)) {
        if (opened->size <= kMaxArtworkBytes)
            previous = opened->size;
        posixcalls::closeFile(opened->descriptor);
    }

    auto held = persistence::internal::createHeldStagingFile(m_directory, persistence::internal::kStagingPrefix,
        [](const QString& file) { return persistence::makeFileHandle(file); });
    if (!held)
        return;
    const QString staging = held->path;
    bool committed = false;
    // The close must succeed too, since a file system may report a failed write only then.
    if (posixcalls::writeAll(held->handle.descriptor(), bytes.constData(), std::size_t(bytes.size()), staging)
        && held->handle.close()) {
        struct stat status {};
        const bool complete = ::lstat(posixcalls::nativePath(staging).constData(), &status) == 0
            && S_ISREG(status.st_mode) && status.st_size == bytes.size();
        if (complete) {
            // The lock covers the rename alone; the slower writing is already done.
            std::lock_guard guard(persistence::writeLock());
            committed = bool(persistence::renameItem(staging, destination));
        }
    }
    if (!committed) {
        (void)persistence::removeItemIfPresent(staging);
        // The destination is touched only by the rename, so an older entry under this key survives
        // a failure.
        return;
    }

    // Without a total, the folder is measured; that already counts the new file, so its size is
    // not added.
    if (!m_trackedSize) {
        m_trackedSize = trim();
    } else {
        // With 59,900,000 tracked, replacing 300,000 bytes by 500,000 keeps 59,600,000 and grows
        // to 60,100,000, which trims below.
        const qint64 kept = std::max<qint64>(0, *m_trackedSize - previous);
        qint64 grown = 0;
        m_trackedSize = __builtin_add_overflow(kept, qint64(bytes.size()), &grown) ? std::nullopt
                                                                                   : std::optional(grown);
    }
    ++m_writesSinceTrim;
    // The write count matters even under the byte limit: the total misses what other caches write
    // to the folder, and the number of files is checked only by a trim.
    if (m_writesSinceTrim >= kTrimInterval || (m_trackedSize && *m_trackedSize > kMaxBytes)) {
        m_writesSinceTrim = 0;
        m_trackedSize = trim();
    }
}

void PersistentArtworkCache::remove(const QString& key)
{
    const QString file = path(key);
    struct stat status {};
    // Measured before the deletion, as the size can't be read afterwards.
    const qint64 size = ::lstat(posixcalls::nativePath(file).constData(), &status) == 0 ? status.st_size : 0;
    const auto removed = persistence::removeItemIfPresent(file);
    if (removed && *removed && m_trackedSize)
        m_trackedSize = std::max<qint64>(0, *m_trackedSize - size);
}

std::optional<qint64> PersistentArtworkCache::trim()
{
    return trimArtworkCacheFolder(m_directory, kMaxBytes, kMaxFiles, kListingCutBack);
}

} // namespace vesk
