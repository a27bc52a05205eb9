#include "state/intake/ScanFolderWalk.h"

#include "state/moves/ScanVisibility.h"
#include "state/queue/SortOrders.h"

#include "core/VeskTaskContext.h"
#include "core/icu/IcuCollation.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

// A folder of many entries notices cancellation while it is being listed.
constexpr qsizetype kCancellationStride = 4096;

struct ListedEntry {
    QString path;  // empty when the name is not valid UTF-8
    ScanEntryKind kind = ScanEntryKind::other;
    bool isFolder = false;
    QString name;        // as shown, for the order
    QByteArray nameKey;  // SortOrders::fileNameKey of the name
};

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

QString decodedName(const char* name)
{
    const QByteArray raw = QByteArray::fromRawData(name, static_cast<qsizetype>(std::strlen(name)));
    QString decoded = QString::fromUtf8(raw);
    if (std::all_of(raw.cbegin(), raw.cend(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return decoded;
    // Invalid bytes decode to U+FFFD and would name another file.
    if (decoded.toUtf8() != raw)
        return QString();
    return decoded;
}

// The entry's type from the listing, or from lstat where the file system
// does not give it.
void classify(int directoryDescriptor, const dirent& entry, ListedEntry& listed)
{
    unsigned char type = entry.d_type;
    if (type == DT_UNKNOWN) {
        struct stat status;
        if (::fstatat(directoryDescriptor, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            listed.kind = ScanEntryKind::possibleRegularFile;
            return;
        }
        type = S_ISREG(status.st_mode) ? DT_REG : S_ISDIR(status.st_mode) ? DT_DIR : DT_LNK;
    }
    listed.kind = type == DT_REG ? ScanEntryKind::regularFile : ScanEntryKind::other;
    listed.isFolder = type == DT_DIR;
}

// The visible entries of one folder, read in one go so that at most one
// folder is open at a time however deep the tree. Only the folder the walk
// starts from may be reached through a link.
std::vector<ListedEntry> listFolder(const QString& folderPath, qsizetype maxEntries, bool isStart = false)
{
    std::vector<ListedEntry> entries;
    const int descriptor = ::open(QFile::encodeName(folderPath).constData(),
        O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | (isStart ? 0 : O_NOFOLLOW));
    if (descriptor < 0)
        return entries;
    const std::unique_ptr<DIR, DirectoryCloser> directory(::fdopendir(descriptor));
    if (!directory) {
        ::close(descriptor);
        return entries;
    }
    const QString prefix = folderPath.endsWith(QLatin1Char('/')) ? folderPath : folderPath + QLatin1Char('/');
    for (qsizetype read = 0; static_cast<qsizetype>(entries.size()) < maxEntries; ++read) {
        if (read % kCancellationStride == 0 && VeskTaskContext::isCancelled())
            break;
        const dirent* entry = ::readdir(directory.get());
        if (!entry)
            break;
        if (isHiddenEntryName(static_cast<const char*>(entry->d_name)))
            continue;
        ListedEntry listed;
        classify(descriptor, *entry, listed);
        const QString name = decodedName(entry->d_name);
        if (name.isEmpty()) {
            listed.isFolder = false;
            listed.name = QString::fromUtf8(entry->d_name);
        } else {
            listed.path = prefix + name;
            listed.name = name;
        }
        listed.nameKey = SortOrders::fileNameKey(listed.name);
        entries.push_back(std::move(listed));
    }
    // The file system lists a folder in an order of its own (hash order on
    // ext4): the walk takes it in name order, as a file manager shows it, so
    // an album's first track is the one found first.
    std::sort(entries.begin(), entries.end(), [](const ListedEntry& a, const ListedEntry& b) {
        if (const int byName = a.nameKey.compare(b.nameKey); byName != 0)
            return byName < 0;
        return IcuCollation::compareCodePoints(a.name, b.name) < 0;
    });
    return entries;
}

struct Frame {
    std::vector<ListedEntry> entries;
    size_t next = 0;
};

} // namespace

void walkScanFolder(const QString& folderPath, qsizetype maxEntriesPerFolder,
    const std::function<bool(const QString& path, ScanEntryKind kind)>& visit,
    const std::function<void(const QStringList& files)>& listed)
{
    std::vector<Frame> stack;
    auto enter = [&](const QString& path, bool isStart) {
        stack.push_back({listFolder(path, maxEntriesPerFolder, isStart), 0});
        if (!listed)
            return;
        QStringList files;
        for (const ListedEntry& entry : stack.back().entries) {
            if (!entry.path.isEmpty() && entry.kind != ScanEntryKind::other)
                files.append(entry.path);
        }
        listed(files);
    };
    enter(folderPath, true);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.entries.size()) {
            stack.pop_back();
            continue;
        }
        ListedEntry entry = std::move(frame.entries[frame.next++]);
        if (!visit(entry.path, entry.kind))
            return;
        if (entry.isFolder)
            enter(entry.path, false);
    }
}

} // namespace vesk
