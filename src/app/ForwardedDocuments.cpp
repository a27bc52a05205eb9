/*
 * Converts documents between URLs, plain paths and command-line arguments for the hand-over from a
 * second launch to the running one, and limits how long the sender waits.
 */
#include "app/ForwardedDocuments.h"

#include "state/intake/OpenRequestURLs.h"

#include "core/VeskPaths.h"
#include "platform/dbus/VeskDocumentForwarding.h"

#include <QDir>

#include <algorithm>
#include <cmath>

namespace vesk::ForwardedDocuments {

namespace {

constexpr double kMinimumExitWaitSeconds = 0.02;
constexpr double kMaximumExitWaitSeconds = 60;

} // namespace

QStringList forwardablePaths(const QList<QUrl>& urls)
{
    QStringList paths;
    for (const QUrl& url : uniqueStandardizedFileURLs(urls, urls.size()))
        paths.append(VeskPaths::path(url));
    return paths;
}

QList<QUrl> urlsFromForwardedPaths(const QStringList& paths)
{
    QList<QUrl> urls;
    // The cap applies to the strings received, before unsafe ones are skipped, so a rejected entry
    // still uses up a place.
    const qsizetype count = std::min(paths.size(), VeskDocumentForwarding::kMaxPathsPerMessage);
    for (qsizetype i = 0; i < count; ++i) {
        if (VeskPaths::isSafeLocalPath(paths[i]))
            urls.append(QUrl::fromLocalFile(paths[i]));
    }
    return uniqueStandardizedFileURLs(urls, urls.size());
}

std::chrono::milliseconds exitWait(double seconds)
{
    // NaN and infinities keep this default; a finite 0 becomes 0.02 s, that is 20 ms, and 100
    // becomes 60 s.
    double wait = kExitDelayWithoutDocumentsSeconds;
    if (std::isfinite(seconds))
        wait = std::clamp(seconds, kMinimumExitWaitSeconds, kMaximumExitWaitSeconds);
    return std::chrono::milliseconds(std::llround(wait * 1000));
}

QList<QUrl> urlsFromArguments(const QStringList& arguments, const QString& workingFolder)
{
    QList<QUrl> urls;
    const QDir folder(workingFolder);
    for (const QString& argument : arguments) {
        if (argument.isEmpty())
            continue;
        // The scheme test ignores case, so "FILE:" also counts as a URL; "a.flac" with the folder
        // /music becomes /music/a.flac.
        if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
            urls.append(QUrl(argument));
        else
            urls.append(QUrl::fromLocalFile(folder.absoluteFilePath(argument)));
    }
    return urls;
}

} // namespace vesk::ForwardedDocuments
