/*
 * Turns the number of records directly in each folder into the rows of a folder tree, working on
 * path strings alone. Paths are split into components whose first is "/", and folders are grouped
 * under a root such as a home folder or a volume. folderTree() then adds the folders in between,
 * sums the counts upwards, sorts siblings and flattens the result. Apart from standardized() and
 * folderOfFile(), the functions expect paths that are already standardized, since they compare
 * them as exact strings.
 */
#include "library/browse/LibraryFileLocations.h"

#include "core/icu/IcuCollation.h"

#include <QDir>
#include <QSet>

#include <algorithm>

namespace vesk::LibraryFileLocations {

namespace {

const QString kRoot = QStringLiteral("/");

// Rebuilds a path from the first `count` entries of a components() list. Entry 0 is "/" itself, so
// the loop starts at 1: {"/", "mnt", "disk"} with a count of 3 gives "/mnt/disk". `count` must not
// exceed the size of the list.
QString joined(const QStringList& parts, qsizetype count)
{
    if (count <= 1)
        return kRoot;
    QString path;
    for (qsizetype i = 1; i < count; ++i)
        path += kRoot + parts.at(i);
    return path;
}

QString lastComponent(const QString& path)
{
    if (path == kRoot)
        return kRoot;
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString last = path.mid(slash + 1);
    return last.isEmpty() ? path : last;
}

} // namespace

QString standardized(const QString& path)
{
    return QDir::cleanPath(path);
}

namespace {

// Whether cleaning would leave the path as it is: absolute, with no empty,
// "." or ".." component and no trailing separator. Most stored paths are.
bool isStandard(const QString& path)
{
    const qsizetype n = path.size();
    if (n == 0 || path.front() != u'/')
        return false;
    if (n == 1)
        return true;
    if (path.back() == u'/')
        return false;
    // Each pass that does work starts on a separator and measures the name after it. In "/a/../b"
    // the separator at index 2 is followed by a name of length 2 made of dots, so the answer is
    // false; a doubled separator shows as length 0.
    for (qsizetype i = 0; i < n; ++i) {
        if (path.at(i) != u'/')
            continue;
        // What follows this separator up to the next one.
        qsizetype end = i + 1;
        while (end < n && path.at(end) != u'/')
            ++end;
        const qsizetype length = end - i - 1;
        if (length == 0 || (length == 1 && path.at(i + 1) == u'.')
            || (length == 2 && path.at(i + 1) == u'.' && path.at(i + 2) == u'.'))
            return false;
        // The loop's own increment then lands on the next separator.
        i = end - 1;
    }
    return true;
}

} // namespace

// A path already in standard form is cut at its last separator, which spares the cleaning; others
// are cleaned first. "/song.flac" has its only separator at 0 and gives "/".
QString folderOfFile(const QString& path)
{
    if (isStandard(path)) {
        const qsizetype slash = path.lastIndexOf(u'/');
        return slash <= 0 ? kRoot : path.left(slash);
    }
    return parentFolder(standardized(path));
}

// The root is its own parent. Loops that climb with this function must therefore stop when the
// parent equals the folder.
QString parentFolder(const QString& folder)
{
    const qsizetype slash = folder.lastIndexOf(u'/');
    if (slash <= 0)
        return kRoot;
    return standardized(folder.left(slash));
}

QStringList components(const QString& path)
{
    QStringList parts{kRoot};
    for (const QString& name : path.split(u'/', Qt::SkipEmptyParts))
        parts.append(name);
    return parts;
}

// Example: "/media/listener/disk/Music" has five components, is cut to four and gives
// "/media/listener/disk", while the shorter "/media/listener" is returned whole.
QString fileLocationRoot(const QString& folder)
{
    const QStringList parts = components(folder);
    const qsizetype n = parts.size();
    if (n < 2)
        return kRoot;
    if (n == 2)
        return joined(parts, 2);
    // At least three components remain here, which the reads of parts.at(2) and the fixed count of
    // 3 rely on.
    const QString& top = parts.at(1);
    // A home folder or a volume is a root of its own, as deep as the
    // desktop mounts it.
    if (top == QLatin1String("home") || top == QLatin1String("mnt"))
        return joined(parts, 3);
    if (top == QLatin1String("media"))
        return joined(parts, std::min<qsizetype>(n, 4));
    if (top == QLatin1String("run") && parts.at(2) == QLatin1String("media"))
        return joined(parts, std::min<qsizetype>(n, 5));
    return joined(parts, 2);
}

QString commonFolderPath(const QStringList& folders)
{
    if (folders.isEmpty())
        return kRoot;
    // Starts with the whole first folder and shortens it at the first difference with each other
    // one: "/mnt/disk/a/x" and "/mnt/disk/b" leave "/mnt/disk". A single folder is its own result.
    QStringList common = components(folders.first());
    for (qsizetype f = 1; f < folders.size(); ++f) {
        const QStringList parts = components(folders.at(f));
        qsizetype kept = 0;
        while (kept < common.size() && kept < parts.size() && common.at(kept) == parts.at(kept))
            ++kept;
        common.resize(kept);
        if (common.size() < 2)
            return kRoot;
    }
    return joined(common, common.size());
}

// Only the depth of `base` is used, so the caller must make sure that `path` lies below it.
// "/mnt/disk" and "/mnt/disk/a/b" give "/mnt/disk/a".
QString childFolderPath(const QString& base, const QString& path)
{
    const qsizetype baseCount = components(base).size();
    const QStringList parts = components(path);
    if (parts.size() > baseCount)
        return joined(parts, baseCount + 1);
    return path;
}

bool fileLocationPrecedes(const QString& a, const QString& b)
{
    using Digits = IcuCollation::Digits;
    if (const int c = IcuCollation::compare(lastComponent(a), lastComponent(b), Digits::byValue); c != 0)
        return c < 0;
    return IcuCollation::compare(a, b, Digits::byValue) < 0;
}

QList<LibraryFileFolderEntry> folderTree(const QHash<QString, qint64>& directCounts)
{
    if (directCounts.isEmpty())
        return {};
    QSet<QString> shown;
    // Above the limit no parents are added: only folders that hold records themselves are listed,
    // until the limit is reached.
    if (directCounts.size() > kMaxListedFolders) {
        for (auto it = directCounts.cbegin(); it != directCounts.cend() && shown.size() < kMaxListedFolders; ++it)
            shown.insert(it.key());
    } else {
        QHash<QString, QStringList> groups;
        for (auto it = directCounts.cbegin(); it != directCounts.cend(); ++it)
            groups[fileLocationRoot(it.key())].append(it.key());
        for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
            const QString& root = group.key();
            const QStringList& folders = group.value();
            const QString common = commonFolderPath(folders);
            const bool rootHoldsTracks = folders.contains(root);
            for (const QString& folder : folders) {
                // The base is the topmost row for this folder: the deepest folder common to the
                // group if that lies below the root, else the root if it holds records itself,
                // else the root's child on the way here, which leaves an empty root out of the
                // tree.
                QString base;
                if (common != root)
                    base = common;
                else if (rootHoldsTracks)
                    base = root;
                else
                    base = childFolderPath(root, folder);
                shown.insert(folder);
                QString current = folder;
                // Adds each folder between this one and its base, and the base too. The inner
                // check ends the climb at "/" or once the parent is shorter than the base.
                while (current != base) {
                    const QString parent = parentFolder(current);
                    if (parent == current || parent.size() < base.size())
                        break;
                    shown.insert(parent);
                    current = parent;
                }
            }
        }
        // The added parents can push the list over the limit. The folders with records of their
        // own are known to fit, so the list falls back to them.
        if (shown.size() > kMaxListedFolders) {
            shown.clear();
            for (auto it = directCounts.cbegin(); it != directCounts.cend(); ++it)
                shown.insert(it.key());
        }
    }

    // Adds each count to its folder and to the shown ancestors above it, up to the first one not
    // shown. With 2 records in "/m" and 3 in "/m/a", both shown, "/m" totals 5.
    QHash<QString, qint64> totals;
    for (auto it = directCounts.cbegin(); it != directCounts.cend(); ++it) {
        QString current = it.key();
        while (shown.contains(current)) {
            totals[current] += it.value();
            const QString parent = parentFolder(current);
            if (parent == current)
                break;
            current = parent;
        }
    }

    // A folder whose parent is not shown starts a tree of its own at depth 0.
    QHash<QString, QStringList> children;
    QStringList topLevel;
    for (const QString& folder : shown) {
        const QString parent = parentFolder(folder);
        if (parent != folder && shown.contains(parent))
            children[parent].append(folder);
        else
            topLevel.append(folder);
    }
    // The order of fileLocationPrecedes, by collation keys worked out once
    // per folder.
    QHash<QString, std::pair<QByteArray, QByteArray>> orderKeys;
    orderKeys.reserve(shown.size());
    for (const QString& folder : shown) {
        orderKeys.insert(folder, {IcuCollation::sortKey(lastComponent(folder), IcuCollation::Digits::byValue),
                                     IcuCollation::sortKey(folder, IcuCollation::Digits::byValue)});
    }
    const auto precedes = [&orderKeys](const QString& a, const QString& b) {
        return orderKeys.value(a) < orderKeys.value(b);
    };
    std::sort(topLevel.begin(), topLevel.end(), precedes);
    for (QStringList& siblings : children)
        std::sort(siblings.begin(), siblings.end(), precedes);

    QList<LibraryFileFolderEntry> rows;
    rows.reserve(shown.size());
    // Depth-first, each folder before its children.
    QList<std::pair<QString, int>> stack;
    // The stack is emptied from its end, so siblings go on in reverse to come out in sorted order.
    for (auto it = topLevel.crbegin(); it != topLevel.crend(); ++it)
        stack.append({*it, 0});
    while (!stack.isEmpty()) {
        const auto [folder, depth] = stack.takeLast();
        const qint64 direct = directCounts.value(folder, 0);
        const auto total = totals.constFind(folder);
        rows.append({folder, lastComponent(folder), depth, direct, total != totals.cend() ? *total : direct});
        const QStringList kids = children.value(folder);
        for (auto it = kids.crbegin(); it != kids.crend(); ++it)
            stack.append({*it, depth + 1});
    }
    return rows;
}

} // namespace vesk::LibraryFileLocations
