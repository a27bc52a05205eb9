#include "VeskSyncTargetProbe.h"

#include "VeskDeviceSyncStrayFiles.h"
#include "core/VeskUuid.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

constexpr double kCoarseTimeStepSeconds = 2.0;
// Any modification time with an odd second and half a second: FAT keeps
// neither, exFAT drivers at times drop the half.
constexpr time_t kProbeSeconds = 1'500'000'001;
constexpr long kProbeNanoseconds = 500'000'000;

// Whether `folder` lists an entry spelled exactly `name`.
bool isListed(const QString& folder, const QString& name)
{
    return QDir(folder)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted)
        .contains(name);
}

// Whether `folder/name` is also found under its case-flipped spelling
// without the folder listing that spelling: then the lookup folded the case.
// (Some user-space drivers give one file a new inode number per spelling, so
// the numbers cannot tell.) Empty when the name cannot tell.
std::optional<bool> foldsCase(const QString& folder, const QString& name)
{
    const QString upper = name.toUpper();
    const QString flipped = upper != name ? upper : name.toLower();
    if (flipped == name)
        return std::nullopt;
    struct stat info {};
    if (::lstat(QFile::encodeName(folder + QLatin1Char('/') + name).constData(), &info) != 0)
        return std::nullopt;
    if (::lstat(QFile::encodeName(folder + QLatin1Char('/') + flipped).constData(), &info) != 0)
        return false;
    return !isListed(folder, flipped);
}

bool keepsTimesCoarsely(const QString& fileSystemType)
{
    const QString type = fileSystemType.toLower();
    // "fuseblk" is what exFAT and NTFS drivers in user space mount as.
    return type.contains(QLatin1String("fat")) || type.contains(QLatin1String("msdos"))
        || type == QLatin1String("fuseblk");
}

QByteArray encoded(const QString& folder, const QString& name)
{
    return QFile::encodeName(folder + QLatin1Char('/') + name);
}

// Creates the new empty file `name` in `folder`; the error number or 0.
int createProbe(const QString& folder, const QString& name)
{
    const int fd = ::open(encoded(folder, name).constData(),
        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

void removeProbe(const QString& folder, const QString& name)
{
    ::unlink(encoded(folder, name).constData());
}

// Whether a name refusing errors tells that the target refuses "?".
bool isNameRefusal(int error)
{
    return error == EINVAL || error == EPERM || error == EILSEQ || error == ENOENT || error == EACCES;
}

} // namespace

double VeskSyncTarget::sameTimeToleranceSeconds() const
{
    return std::max(1.0, timeGranularitySeconds);
}

VeskSyncTarget VeskSyncTargetProbe::read(const QString& folder)
{
    VeskSyncTarget target;
    target.names = VeskTargetNameRules::probe(folder);
    const QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (qsizetype i = 0; i < names.size() && i < 64; ++i) {
        if (const std::optional<bool> folds = foldsCase(folder, names.at(i))) {
            target.names.caseInsensitive = *folds;
            break;
        }
    }
    if (keepsTimesCoarsely(QString::fromUtf8(QStorageInfo(folder).fileSystemType())))
        target.timeGranularitySeconds = kCoarseTimeStepSeconds;
    return target;
}

VeskSyncTarget VeskSyncTargetProbe::write(const QString& folder)
{
    VeskSyncTarget target = read(folder);
    const QString base = QLatin1String(kSyncProbePrefix) + makeUuidString();

    // The UUID's letters are upper case; the lower-case spelling finds the
    // same file only where case does not count.
    if (createProbe(folder, base) != 0)
        return target;
    {
        if (const std::optional<bool> folds = foldsCase(folder, base))
            target.names.caseInsensitive = *folds;

        const struct timespec times[2] = {{kProbeSeconds, kProbeNanoseconds}, {kProbeSeconds, kProbeNanoseconds}};
        struct stat timed {};
        if (::utimensat(AT_FDCWD, encoded(folder, base).constData(), times, AT_SYMLINK_NOFOLLOW) == 0
            && ::lstat(encoded(folder, base).constData(), &timed) == 0) {
            const double wanted = double(kProbeSeconds) + double(kProbeNanoseconds) / 1e9;
            const double kept = double(timed.st_mtim.tv_sec) + double(timed.st_mtim.tv_nsec) / 1e9;
            if (std::fabs(kept - wanted) >= 1.0)
                target.timeGranularitySeconds = std::max(target.timeGranularitySeconds, kCoarseTimeStepSeconds);
        }
        removeProbe(folder, base);
    }

    // Only now that a name was accepted does a refused one tell something.

    const QString questioned = base + QStringLiteral("-?");
    if (const int error = createProbe(folder, questioned); error == 0)
        removeProbe(folder, questioned);
    else if (isNameRefusal(error))
        target.names.refusesCharacters = true;
    return target;
}

} // namespace vesk
