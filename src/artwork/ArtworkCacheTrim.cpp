#include "ArtworkCacheTrim.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskPosixCalls.h"
#include "core/VeskTaskContext.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vesk {

namespace {

struct TrimEntry {
    QString path;
    std::u32string order;  // the name in NFC, by code point
    qint64 size = 0;
    qint64 modifiedNs = 0;
};

// Newer first; for equal times the smaller name first.
bool retainedBefore(const TrimEntry& a, const TrimEntry& b)
{
    if (a.modifiedNs != b.modifiedNs)
        return a.modifiedNs > b.modifiedNs;
    return a.order < b.order;
}

std::u32string codePoints(const QString& name)
{
    const QList<uint> ucs4 = name.normalized(QString::NormalizationForm_C).toUcs4();
    return std::u32string(ucs4.begin(), ucs4.end());
}

class TrimPass {
public:
    TrimPass(qint64 maxBytes, int maxFiles)
        : m_maxBytes(maxBytes)
        , m_maxFiles(maxFiles)
    {
    }

    std::vector<TrimEntry> entries;
    qint64 total = 0;

    // Keeps the newest `maxFiles` entries and deletes the rest; false when
    // cancelled or a deletion fails or finds no file.
    bool enforceFileLimit()
    {
        if (entries.size() <= std::size_t(m_maxFiles))
            return true;
        std::sort(entries.begin(), entries.end(), retainedBefore);
        for (std::size_t i = std::size_t(m_maxFiles); i < entries.size(); ++i) {
            if (VeskTaskContext::isCancelled())
                return false;
            const auto removed = VeskAtomicPersistence::removeItemIfPresent(entries[i].path);
            if (!removed || !*removed)
                return false;
            total = std::max<qint64>(0, total - entries[i].size);
        }
        entries.resize(std::size_t(m_maxFiles));
        return true;
    }

    // Deletes the oldest entries until the total fits; failed deletions are
    // passed over.
    std::optional<qint64> enforceByteLimit()
    {
        if (total <= m_maxBytes)
            return total;
        std::sort(entries.begin(), entries.end(), retainedBefore);
        for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
            if (VeskTaskContext::isCancelled())
                return std::nullopt;
            const auto removed = VeskAtomicPersistence::removeItemIfPresent(entry->path);
            if (!removed || !*removed)
                continue;
            total = std::max<qint64>(0, total - entry->size);
            if (total <= m_maxBytes)
                break;
        }
        return total;
    }

private:
    qint64 m_maxBytes;
    int m_maxFiles;
};

bool isEntryName(const QString& name)
{
    return !name.startsWith(QLatin1Char('.')) && name.endsWith(QLatin1StringView(".artwork"), Qt::CaseInsensitive);
}

} // namespace

std::optional<qint64> trimArtworkCacheFolder(const QString& directory, qint64 maxBytes, int maxFiles,
    int listingCutBack)
{
    DIR* listing = ::opendir(posixcalls::nativePath(directory).constData());
    if (!listing)
        return std::nullopt;
    struct Closer {
        DIR* listing;
        ~Closer() { ::closedir(listing); }
    } closer{listing};

    TrimPass pass(maxBytes, maxFiles);
    pass.entries.reserve(4096);
    // A listing error ends the listing; what was gathered is trimmed.
    while (const dirent* item = ::readdir(listing)) {
        if (VeskTaskContext::isCancelled())
            return std::nullopt;
        const QString name = QFile::decodeName(item->d_name);
        if (!isEntryName(name))
            continue;
        const QString path = directory + QLatin1Char('/') + name;
        struct stat status {};
        if (::fstatat(::dirfd(listing), item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISREG(status.st_mode) || status.st_size <= 0)
            continue;
        if (__builtin_add_overflow(pass.total, qint64(status.st_size), &pass.total))
            return std::nullopt;
        pass.entries.push_back(TrimEntry{path, codePoints(name), qint64(status.st_size),
            qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec});
        if (pass.entries.size() >= std::size_t(listingCutBack) && !pass.enforceFileLimit())
            return std::nullopt;
    }
    if (VeskTaskContext::isCancelled() || !pass.enforceFileLimit())
        return std::nullopt;
    return pass.enforceByteLimit();
}

} // namespace vesk
