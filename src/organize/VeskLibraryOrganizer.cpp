/*
 * Checks organizer paths, picks free destination names and starts an organization run. Name
 * picking is split into a search that takes any test for "taken" and a wrapper that tests the
 * disk. Starting a run first takes the move hold, then settles unfinished earlier runs, and only
 * then carries out the new request.
 */
#include "VeskLibraryOrganizer.h"

#include "OrganizationPaths.h"
#include "VeskOrganizationRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <sys/stat.h>

namespace vesk {

namespace {

using OrganizationPaths::folderOf;
using OrganizationPaths::joined;

QString nameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

bool VeskLibraryOrganizer::isInsideRoot(const QString& path, const QString& root)
{
    const QString candidate = QDir::cleanPath(path);
    const QString base = QDir::cleanPath(root);
    if (candidate == base)
        return true;
    // The root "/" already ends with the separator.
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    // The separator belongs to the prefix, so "/music" admits "/music/a" but not "/musical/a". The
    // comparison is textual and does not resolve links.
    return candidate.startsWith(prefix);
}

bool VeskLibraryOrganizer::isSafeManifestPath(const QString& text)
{
    // The limit counts UTF-8 bytes rather than characters, so "é" uses two of the 4096.
    return !text.isEmpty() && text.startsWith(QLatin1Char('/')) && !text.contains(QChar(0))
        && text.toUtf8().size() <= 4096;
}

QString VeskLibraryOrganizer::firstFreeName(const QString& destination,
    const std::function<bool(const QString&)>& taken, const QString& fallbackStem)
{
    if (!taken(destination))
        return destination;
    const QString folder = folderOf(destination);
    const QFileInfo info(nameOf(destination));
    // Only the last extension is split off: if "/m/a.b.flac" is taken, "/m/a.b 2.flac" is tried
    // next, then "/m/a.b 3.flac".
    const QString stem = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 2; n <= kLastConflictNumber; ++n) {
        const QString candidate = joined(folder, stem + QLatin1Char(' ') + QString::number(n) + suffix);
        if (!taken(candidate))
            return candidate;
    }
    // Reached when every number is taken. This name is not tested, so the fallback text must be
    // unique by itself, as the UUID in uniqueDestination is.
    return joined(folder, stem + fallbackStem + suffix);
}

QString VeskLibraryOrganizer::uniqueDestination(const QString& destination)
{
    const auto taken = [](const QString& path) {
        struct stat st {};
        // lstat does not follow links, so a symbolic link whose target is gone still counts as
        // taken.
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    };
    return firstFreeName(destination, taken,
        QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
}

VeskOrganizationRunResult VeskLibraryOrganizer::organize(const QList<LibraryTrackRecord>& records,
    const QString& destinationRoot, const QString& pattern, bool move, bool replaceExisting, std::stop_token stop,
    const VeskOrganizationOptions& options) const
{
    VeskOrganizationRun::Request request;
    // The request keeps plain pointers to the caller's list and to the hold, so both must live
    // until the run returns.
    request.records = &records;
    request.root = destinationRoot;
    request.pattern = pattern;
    request.move = move;
    request.replaceExisting = replaceExisting;
    request.options = options;
    request.relinker = m_recordRelinker;
    // Taken before the recovery below, and kept in this variable so that it lasts through the
    // recovery and the run.
    const std::shared_ptr<VeskMoveHold> held = holdMoves();
    request.moveHold = held.get();
    // A run killed earlier is settled first, so that this one starts from
    // what really stands on disk.
    for (const VeskOrganizationRunResult& earlier : recoverUnfinishedRuns(options.pointerFolder))
        followMovedFiles(earlier, m_recordRelinker, options.pointerFolder);
    return VeskOrganizationRun::run(request, stop);
}

} // namespace vesk
