#include "ArtworkCacheTrim.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskPosixCalls.h"
#include "core/VeskTaskContext.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace vesk {

namespace {

// A trim lists the whole folder every dozen writes, so an entry holds only
// what the listing gives; its path and sort key are made when needed.
struct TrimEntry {
    std::string name;     // as the file system spells it
    std::u32string order; // the name in NFC, by code point; filled before sorting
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

std::u32string codePoints(const std::string& name)
{
    const QList<uint> ucs4 = QFile::decodeName(name.c_str()).normalized(QString::NormalizationForm_C).toUcs4();
    return std::u32string(ucs4.begin(), ucs4.end());
}

class TrimPass {
public:
    TrimPass(QString directory, qint64 maxBytes, int maxFiles)
        : m_directory(std::move(directory))
        , m_maxBytes(maxBytes)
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
        sortByRetention();
        for (std::size_t i = std::size_t(m_maxFiles); i < entries.size(); ++i) {
            if (VeskTaskContext::isCancelled())
                return false;
            const auto removed = VeskAtomicPersistence::removeItemIfPresent(path(entries[i]));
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
        sortByRetention();
        for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
            if (VeskTaskContext::isCancelled())
                return std::nullopt;
            const auto removed = VeskAtomicPersistence::removeItemIfPresent(path(*entry));
            if (!removed || !*removed)
                continue;
            total = std::max<qint64>(0, total - entry->size);
            if (total <= m_maxBytes)
                break;
        }
        return total;
    }

private:
    void sortByRetention()
    {
        for (TrimEntry& entry : entries) {
            if (entry.order.empty())
                entry.order = codePoints(entry.name);
        }
        std::sort(entries.begin(), entries.end(), retainedBefore);
    }
    QString path(const TrimEntry& entry) const
    {
        return m_directory + QLatin1Char('/') + QFile::decodeName(entry.name.c_str());
    }

    QString m_directory;
    qint64 m_maxBytes;
    int m_maxFiles;
};

bool isEntryName(const char* name)
{
    static constexpr char kExtension[] = ".artwork";
    static constexpr std::size_t kExtensionLength = sizeof(kExtension) - 1;
    const std::size_t length = std::strlen(name);
    return name[0] != '.' && length >= kExtensionLength
        && ::strcasecmp(name + length - kExtensionLength, kExtension) == 0;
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

    TrimPass pass(directory, maxBytes, maxFiles);
    pass.entries.reserve(4096);
    // A listing error ends the listing; what was gathered is trimmed.
    while (const dirent* item = ::readdir(listing)) {
        if (VeskTaskContext::isCancelled())
            return std::nullopt;
        if (!isEntryName(item->d_name))
            continue;
        struct stat status {};
        if (::fstatat(::dirfd(listing), item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISREG(status.st_mode) || status.st_size <= 0)
            continue;
        if (__builtin_add_overflow(pass.total, qint64(status.st_size), &pass.total))
            return std::nullopt;
        pass.entries.push_back(TrimEntry{item->d_name, {}, qint64(status.st_size),
            qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec});
        if (pass.entries.size() >= std::size_t(listingCutBack) && !pass.enforceFileLimit())
            return std::nullopt;
    }
    if (VeskTaskContext::isCancelled() || !pass.enforceFileLimit())
        return std::nullopt;
    return pass.enforceByteLimit();
}

} // namespace vesk
