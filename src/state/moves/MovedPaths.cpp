/*
 * Works out where files and ids end after a list of move steps. follow() carries the paths through
 * the steps by canonical key, followEntry() drops ends that the scan would not see, and
 * followIDs() hands it the possible file paths of each id and then puts the id's tail back on. No
 * state is kept between calls. A path or id missing from a result is one whose old value stands.
 */
#include "state/moves/MovedPaths.h"

#include "state/moves/ScanVisibility.h"
#include "state/moves/SupportedAudioFiles.h"

#include "core/VeskOwnWorkingFiles.h"
#include "library/LibraryNormalization.h"

#include <QSet>

#include <QMap>

#include <algorithm>
#include <vector>

namespace vesk {

FileMoveStep reversedStep(const FileMoveStep& step)
{
    FileMoveStep reversed;
    reversed.pairs.reserve(step.pairs.size());
    for (const auto& [from, to] : step.pairs)
        reversed.pairs.append({to, from});
    return reversed;
}

} // namespace vesk

namespace vesk::MovedPaths {

// With prefixSlashes 2 and `to` "/x", the third slash of "/a/b/c.mp3" starts the rest, giving
// "/x/c.mp3". A path with no further slash is the moved item itself and becomes `to` alone.
QString replacedPrefix(const QString& path, qsizetype prefixSlashes, const QString& to)
{
    qsizetype restStart = path.size();
    for (qsizetype index = 0, slashes = prefixSlashes; index < path.size(); ++index) {
        if (path[index] == QLatin1Char('/') && slashes-- == 0) {
            restStart = index;
            break;
        }
    }
    return to + path.mid(restStart);
}

QHash<QString, QString> follow(const QStringList& paths, const QList<FileMoveStep>& steps)
{
    if (steps.isEmpty() || paths.isEmpty())
        return {};
    // Where each path stands now, spelled and as a key; the keys in order,
    // so a folder's contents are one range after "folder/".
    QStringList spelled = paths;
    // One key can hold several indexes, since `paths` may repeat a path or spell it in two ways.
    QMap<QString, QList<qsizetype>> byKey;
    for (qsizetype index = 0; index < paths.size(); ++index)
        byKey[LibraryNormalization::canonicalID(paths[index])].append(index);

    for (const FileMoveStep& step : steps) {
        // Deepest source first: a path below two moved folders of one step
        // goes with the nearer.
        struct Source {
            QString key;
            qsizetype slashes;
            QString to;
        };
        std::vector<Source> sources;
        sources.reserve(size_t(step.pairs.size()));
        for (const auto& [from, to] : step.pairs) {
            const QString key = LibraryNormalization::canonicalID(from);
            // An empty source must not get through: its "below" prefix would be "/", which matches
            // every absolute path.
            if (!key.isEmpty() && !to.isEmpty())
                sources.push_back({key, key.count(QLatin1Char('/')), to});
        }
        // A folder's key is longer than its parent's, so sorting by length puts the nearer source
        // first. The stable sort lets the earlier pair win when two have the same source.
        std::stable_sort(sources.begin(), sources.end(),
            [](const Source& a, const Source& b) { return a.key.size() > b.key.size(); });

        QHash<qsizetype, QString> movedTo;
        // The first source to claim an index keeps it. byKey stays unchanged until all sources are
        // matched, so no path is moved twice within a step.
        const auto take = [&](qsizetype index, const QString& destination) {
            if (!movedTo.contains(index))
                movedTo.insert(index, destination);
        };
        for (const Source& source : sources) {
            if (const auto exact = byKey.constFind(source.key); exact != byKey.cend())
                for (qsizetype index : *exact)
                    take(index, source.to);
            // The closing slash keeps a move of "/m/a" from taking "/m/ab/x.mp3" along.
            const QString below = source.key + QLatin1Char('/');
            for (auto it = byKey.lowerBound(below); it != byKey.cend() && it.key().startsWith(below); ++it)
                for (qsizetype index : *it)
                    take(index, replacedPrefix(spelled[index], source.slashes, source.to));
        }
        // All of the step at once: every path leaves its old key before any
        // takes its new one.
        for (auto it = movedTo.cbegin(); it != movedTo.cend(); ++it) {
            // `spelled` still holds the old path here, so its key leads to the entry that lists
            // this index; updating it earlier would break the lookup.
            const QString key = LibraryNormalization::canonicalID(spelled[it.key()]);
            auto found = byKey.find(key);
            found->removeOne(it.key());
            if (found->isEmpty())
                byKey.erase(found);
        }
        // For a swap of "/a" and "/b", both old keys are gone by now, so index 0 is filed under
        // "/b" and index 1 under "/a" without mixing.
        for (auto it = movedTo.cbegin(); it != movedTo.cend(); ++it) {
            spelled[it.key()] = it.value();
            byKey[LibraryNormalization::canonicalID(it.value())].append(it.key());
        }
    }

    QHash<QString, QString> finals;
    // The comparison is canonical, so a chain that returns to its start, or changes just the
    // spelling, is not reported.
    for (qsizetype index = 0; index < paths.size(); ++index)
        if (LibraryNormalization::canonicalID(spelled[index]) != LibraryNormalization::canonicalID(paths[index]))
            finals.insert(paths[index], spelled[index]);
    return finals;
}

QHash<QString, QString> followEntry(const QStringList& paths, const QList<FileMoveStep>& steps,
    const QStringList& watchedFolders, const QStringList& displaced, QHash<QString, QString>* outOfSight)
{
    QHash<QString, QString> finals = follow(paths, steps);
    if (watchedFolders.isEmpty())
        return finals;
    const QSet<QString> folders(watchedFolders.cbegin(), watchedFolders.cend());
    QSet<QString> followedAnyway;
    for (const QString& path : displaced)
        followedAnyway.insert(LibraryNormalization::canonicalID(path));
    finals.removeIf([&](const QHash<QString, QString>::iterator it) {
        const QString& end = it.value();
        // Tested first, so such an end is dropped even for a displaced path and is not reported in
        // `outOfSight`.
        if (isOwnWorkingFilePath(end))
            return true;
        if (scanWalkReachesPath(end, folders) && !SupportedAudioFiles::nameRulesOutAudio(end))
            return false;
        // Looks up the original path, not its end, because `displaced` names the places that were
        // taken.
        if (followedAnyway.contains(LibraryNormalization::canonicalID(it.key())))
            return false;
        if (outOfSight)
            outOfSight->insert(it.key(), end);
        return true;
    });
    return finals;
}

QHash<QString, QString> followIDs(const QStringList& ids, const QList<FileMoveStep>& steps,
    const QStringList& watchedFolders, const QStringList& displaced)
{
    // Each id stands for itself as a path, and for every part of it before
    // a "#" (a name may hold "#" too: the longest part that moved counts).
    QStringList paths;
    QSet<QString> listed;
    for (const QString& id : ids) {
        // "/m/x#1.flac#2" gives itself, "/m/x#1.flac" and "/m/x". Stopping at 0 also keeps the
        // search start from becoming -1, which Qt reads as the last character.
        for (qsizetype end = id.size(); end > 0; end = id.lastIndexOf(QLatin1Char('#'), end - 1)) {
            const QString path = id.left(end);
            if (!listed.contains(path)) {
                listed.insert(path);
                paths.append(path);
            }
        }
    }
    const QHash<QString, QString> finals = followEntry(paths, steps, watchedFolders, displaced);
    QHash<QString, QString> moved;
    if (finals.isEmpty())
        return moved;
    for (const QString& id : ids) {
        for (qsizetype end = id.size(); end > 0; end = id.lastIndexOf(QLatin1Char('#'), end - 1)) {
            const auto found = finals.constFind(id.left(end));
            if (found != finals.cend()) {
                // The tail begins at the "#": if "/m/x.flac" went to "/n/y.flac", then
                // "/m/x.flac#2" becomes "/n/y.flac#2".
                moved.insert(id, *found + id.mid(end));
                break;
            }
        }
    }
    return moved;
}

} // namespace vesk::MovedPaths
