/*
 * Tries file operations on throwaway files in a folder and records which ones work. The overload
 * taking a path only opens the folder and passes the descriptor on, so the trials all act relative
 * to that descriptor. One base file is created first, because the case, link, rename and time
 * trials depend on it. Scoped objects unlink the files on each way out, and a separate sweep
 * handles those left by a process that died midway.
 */
#include "VeskTargetProbe.h"

#include "VeskRootDirectory.h"

#include "core/VeskUuid.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vesk {

namespace {

constexpr char kProbePrefix[] = ".vesk-probe-";

// A probe file in the folder, removed when the object goes.
class ProbeFile {
public:
    ProbeFile(int folder, QByteArray name) : m_folder(folder), m_name(std::move(name))
    {
        // O_EXCL makes creation fail on a name already taken, so the destructor cannot unlink a
        // file this object did not make.
        const int fd = ::openat(m_folder, m_name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // errno is kept before close() can overwrite it; zero doubles as the mark that the file
        // exists and has to be removed.
        m_error = fd < 0 ? errno : 0;
        if (fd >= 0)
            ::close(fd);
    }
    ~ProbeFile()
    {
        if (m_error == 0)
            ::unlinkat(m_folder, m_name.constData(), 0);
    }
    ProbeFile(const ProbeFile&) = delete;
    ProbeFile& operator=(const ProbeFile&) = delete;

    bool created() const { return m_error == 0; }
    int error() const { return m_error; }
    const QByteArray& name() const { return m_name; }
    // The name now in use (after a rename).
    void renamed(QByteArray name) { m_name = std::move(name); }

private:
    int m_folder;
    QByteArray m_name;
    int m_error = 0;
};

bool exists(int folder, const QByteArray& name, struct stat* st = nullptr)
{
    struct stat local {};
    return ::fstatat(folder, name.constData(), st ? st : &local, AT_SYMLINK_NOFOLLOW) == 0;
}

qint64 granularityOf(const struct timespec& written, const struct timespec& read)
{
    if (read.tv_sec == written.tv_sec && read.tv_nsec == written.tv_nsec)
        return 1;
    // Steps of two seconds need their own test: 1'000'000'001.999999999 rounded up reads back as
    // 1'000'000'002, only 1 ns away, which the loop below would take for a step of 100.
    if (read.tv_nsec == 0 && read.tv_sec % 2 == 0 && written.tv_sec % 2 != 0)
        return 2'000'000'000;
    const qint64 difference = std::llabs((static_cast<qint64>(written.tv_sec) - read.tv_sec) * 1'000'000'000
        + (written.tv_nsec - read.tv_nsec));
    // Cutting a time down to a step loses less than that step, so the first step above the loss is
    // the answer: a fraction read back as .999999000 lost 999 ns, which gives 1'000.
    for (const qint64 step : {100LL, 1'000LL, 1'000'000LL, 10'000'000LL, 1'000'000'000LL})
        if (difference < step)
            return step;
    return 2'000'000'000;
}

} // namespace

VeskResult<VeskTargetProbe> VeskTargetProbe::probe(int folder, const QString& path)
{
    const QByteArray stem = kProbePrefix + makeUuidString().toLatin1();
    ProbeFile base(folder, stem + "-a");
    if (!base.created())
        return VeskError::posix(base.error(), path);

    VeskTargetProbe result;
    struct stat original {};
    struct stat flipped {};
    // The file ending in "-a" is looked up under its upper-case name ending in "-A"; equal inodes
    // show that both names reach one file.
    result.caseInsensitive = exists(folder, base.name(), &original) && exists(folder, stem.toUpper() + "-A", &flipped)
        && original.st_ino == flipped.st_ino;

    {
        // One name carries "?", "*", "|" and a trailing dot, so refusal of any of them sets the
        // flag.
        ProbeFile refused(folder, stem + "-?*|.");
        // Some drivers take the name but store another one.
        result.refusesCharacters = !refused.created() || !exists(folder, refused.name());
    }

    const QByteArray linked = stem + "-link";
    result.hardLinks = ::linkat(folder, base.name().constData(), folder, linked.constData(), 0) == 0;
    // No ProbeFile owns the link, so it is unlinked by hand.
    if (result.hardLinks)
        ::unlinkat(folder, linked.constData(), 0);

    {
        ProbeFile second(folder, stem + "-b");
        const QByteArray renamed = stem + "-c";
        if (second.created()) {
            // Refused onto an existing name, done onto a free one.
            const long onto = ::syscall(SYS_renameat2, folder, second.name().constData(), folder,
                base.name().constData(), RENAME_NOREPLACE);
            // EEXIST shows that the flag was understood; a kernel or file system without it fails
            // with another error. errno must be read before the next call.
            const bool refusedExisting = onto != 0 && errno == EEXIST;
            const long free = ::syscall(SYS_renameat2, folder, second.name().constData(), folder, renamed.constData(),
                RENAME_NOREPLACE);
            // The destructor unlinks by name, so it has to learn the new one or the "-c" file
            // would stay behind.
            if (free == 0)
                second.renamed(renamed);
            result.renameNoReplace = refusedExisting && free == 0;
        }
    }

    // An odd second with a fraction: what comes back shows the step.
    const struct timespec written {1'000'000'001, 999'999'999};
    // The first entry is the access time, the second the modification time; only the latter is
    // read back.
    const struct timespec times[2] = {written, written};
    struct stat after {};
    if (::utimensat(folder, base.name().constData(), times, AT_SYMLINK_NOFOLLOW) == 0
        && exists(folder, base.name(), &after))
        result.timeGranularityNanoseconds = granularityOf(written, after.st_mtim);
    return result;
}

VeskResult<VeskTargetProbe> VeskTargetProbe::probe(const QString& path)
{
    const int folder = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return VeskError::posix(errno, path);
    // The descriptor has to stay open until this returns, since the probe files are unlinked
    // through it.
    VeskResult<VeskTargetProbe> result = probe(folder, path);
    ::close(folder);
    return result;
}

void VeskTargetProbe::removeLeftovers(const QString& path)
{
    const VeskResult<VeskFolderDescriptor> folder = VeskFolderDescriptor::openPath(path);
    if (!folder)
        return;
    for (const QString& name : folder->entryNames()) {
        const std::optional<struct stat> entry = folder->entryStatus(name);
        // Both the prefix and the type must match, so a folder or link with such a name is left
        // alone. A failed removal does not stop the sweep.
        if (name.startsWith(QLatin1String(kProbePrefix)) && entry && S_ISREG(entry->st_mode))
            (void)folder->remove(name);
    }
}

} // namespace vesk
