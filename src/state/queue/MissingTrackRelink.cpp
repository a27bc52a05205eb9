/*
 * Finds files that have moved by walking a folder tree once and matching what it holds against the
 * missing tracks by file name. The walk gathers supported audio files under their name key, for
 * the wanted keys only. The requests then choose among these in queue order, the lowest rank
 * winning, and each choice is withheld from later requests for other old paths. Folders that
 * cannot be opened are passed over, and reaching a limit ends the walk but not the matching, which
 * goes on with what was gathered.
 */
#include "state/queue/MissingTrackRelink.h"

#include "state/moves/SupportedAudioFiles.h"

#include "core/VeskPaths.h"
#include "core/icu/IcuCollation.h"
#include "library/LibraryTextFolding.h"

#include <QFile>
#include <QHash>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace vesk::MissingTrackRelink {

namespace {

// Invalid bytes decode to a replacement character, so encoding the result again gives other bytes
// than the name had. The comparison detects this.
bool isValidUTF8Name(const char* name, QString& decoded)
{
    const std::size_t length = std::strlen(name);
    decoded = QString::fromUtf8(name, qsizetype(length));
    const QByteArray back = decoded.toUtf8();
    return back.size() == qsizetype(length) && std::memcmp(back.constData(), name, length) == 0;
}

qsizetype componentCount(const QString& path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts).size();
}

struct Walk {
    QSet<QString> wanted;
    QHash<QString, QList<QString>> candidates; // name key -> paths, in walk order
    qsizetype examined = 0;
    qsizetype candidateCount = 0;
    bool stopped = false;
};

// Depth-first, without following links; hidden entries are skipped.
void walkFolder(const QString& top, Walk& walk, const std::stop_token& stop)
{
    // Each folder is kept twice: as raw bytes for the system calls and as decoded text for the
    // paths handed out.
    std::vector<std::pair<std::string, QString>> pending;
    pending.emplace_back(QFile::encodeName(top).toStdString(), top);
    bool first = true;
    while (!pending.empty() && !walk.stopped) {
        auto [bytes, folder] = std::move(pending.back());
        pending.pop_back();
        // Only the top folder may itself be a link. Below it, O_NOFOLLOW also refuses a folder
        // that was replaced by a link after it was listed.
        const int fd = ::open(bytes.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (first ? 0 : O_NOFOLLOW));
        first = false;
        if (fd < 0)
            continue;
        DIR* dir = ::fdopendir(fd);
        // Once fdopendir succeeds, the descriptor belongs to `dir` and closedir closes it; only on
        // failure is it closed by hand.
        if (!dir) {
            ::close(fd);
            continue;
        }
        std::vector<std::pair<std::string, QString>> subfolders;
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            // This also skips "." and "..", without which the walk would go round in circles or
            // climb out of the folder. Such entries do not count as examined.
            if (name[0] == '.')
                continue;
            if (stop.stop_requested() || walk.examined >= kMaxExaminedEntries) {
                walk.stopped = true;
                break;
            }
            ++walk.examined;
            QString decoded;
            // A name that is not UTF-8 decodes to another file's path.
            if (!isValidUTF8Name(name, decoded))
                continue;
            unsigned char type = entry->d_type;
            // Some file systems do not report the type while listing, so it is looked up without
            // following links. Whatever is neither folder nor regular file is set to DT_LNK, which
            // the checks below pass over.
            if (type == DT_UNKNOWN) {
                struct stat info;
                if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
            }
            const QString path = folder == QLatin1String("/") ? folder + decoded : folder + QLatin1Char('/') + decoded;
            if (type == DT_DIR) {
                subfolders.emplace_back(bytes == "/" ? "/" + std::string(name) : bytes + '/' + name, path);
                continue;
            }
            if (type != DT_REG)
                continue;
            const QString key = nameKey(decoded);
            if (!walk.wanted.contains(key) || !SupportedAudioFiles::isSupportedAudioPath(path))
                continue;
            if (walk.candidateCount >= kMaxCandidates) {
                walk.stopped = true;
                break;
            }
            walk.candidates[key].append(path);
            ++walk.candidateCount;
        }
        ::closedir(dir);
        // Reversed so that the stack visits subfolders in listing order.
        for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it)
            pending.push_back(std::move(*it));
    }
}

} // namespace

QString nameKey(const QString& name)
{
    return LibraryTextFolding::fold(name.trimmed()).toLower();
}

MissingTrackRelinkRequest request(qsizetype index, const QUrl& url)
{
    MissingTrackRelinkRequest request;
    request.index = index;
    request.originalPath = VeskPaths::path(url);
    request.fileNameKey = nameKey(VeskPaths::lastPathComponent(request.originalPath));
    request.parentNameKey =
        nameKey(VeskPaths::lastPathComponent(VeskPaths::parentFolderPath(request.originalPath)));
    return request;
}

// For a missing "/m/Gold/01.flac", "/x/gold/01.flac" ranks 0 and "/x/Gold/CD1/01.flac" ranks 1.
// "/x/y/z/01.flac" has four components against three and ranks 2 + 1 = 3. The slashes around the
// key make it match a whole folder name, not a part of one.
qsizetype candidateRank(const QString& candidatePath, const MissingTrackRelinkRequest& request)
{
    const QString parentKey = nameKey(VeskPaths::lastPathComponent(VeskPaths::parentFolderPath(candidatePath)));
    if (!request.parentNameKey.isEmpty()) {
        if (request.parentNameKey == parentKey)
            return 0;
        if (candidatePath.toLower().contains(QLatin1Char('/') + request.parentNameKey + QLatin1Char('/')))
            return 1;
    }
    return 2 + std::abs(componentCount(request.originalPath) - componentCount(candidatePath));
}

QList<RelinkedTrack> matchMissingTracks(const QString& folder, QList<MissingTrackRelinkRequest> requests,
    QSet<QString> excludedPaths, std::stop_token stop, qsizetype* unmatchedForTaken)
{
    if (unmatchedForTaken)
        *unmatchedForTaken = 0;
    QList<RelinkedTrack> results;
    if (requests.isEmpty())
        return results;
    Walk walk;
    for (const MissingTrackRelinkRequest& request : std::as_const(requests))
        walk.wanted.insert(request.fileNameKey);
    walkFolder(VeskPaths::standardizedLocalPath(folder), walk, stop);

    QHash<QString, QString> chosen; // old path -> new path
    // The lowest queue index chooses first when several requests want the same file.
    std::stable_sort(requests.begin(), requests.end(),
        [](const MissingTrackRelinkRequest& a, const MissingTrackRelinkRequest& b) { return a.index < b.index; });
    for (const MissingTrackRelinkRequest& request : std::as_const(requests)) {
        // A stop requested during the walk ends here before the first match; one requested later
        // returns the matches made so far.
        if (stop.stop_requested())
            break;
        // This comes before the search because the shared file is already in `excludedPaths`,
        // where a second request for the same old path would find it taken.
        if (const auto shared = chosen.constFind(request.originalPath); shared != chosen.cend()) {
            results.append(RelinkedTrack{request.index, request.originalPath, QUrl::fromLocalFile(shared.value())});
            continue;
        }
        const QList<QString> candidates = walk.candidates.value(request.fileNameKey);
        std::optional<QString> best;
        qsizetype bestRank = 0;
        for (const QString& candidate : candidates) {
            if (excludedPaths.contains(candidate) && candidate != request.originalPath)
                continue;
            const qsizetype rank = candidateRank(candidate, request);
            // Equal ranks are settled by the collation order of the paths, so the choice does not
            // hang on the order in which the folder was listed.
            if (!best || rank < bestRank || (rank == bestRank && IcuCollation::compare(candidate, *best) < 0)) {
                best = candidate;
                bestRank = rank;
            }
        }
        if (!best) {
            // Requests whose name turned up nowhere are not counted.
            if (unmatchedForTaken && !candidates.isEmpty())
                ++*unmatchedForTaken;
            continue;
        }
        excludedPaths.insert(*best);
        chosen.insert(request.originalPath, *best);
        results.append(RelinkedTrack{request.index, request.originalPath, QUrl::fromLocalFile(*best)});
    }
    return results;
}

} // namespace vesk::MissingTrackRelink
