#include "PodcastEpisode.h"

#include "PodcastDateRange.h"
#include "PodcastRecordLimits.h"
#include "PodcastWebURL.h"

#include <core/VeskAtomicPersistence.h>
#include <core/VeskPaths.h>
#include <core/VeskText.h>

#include <unistd.h>

#include <cmath>

namespace vesk {

using namespace PodcastRecordLimits;

PodcastEpisode PodcastEpisode::make(const QString& id, const QString& title, const QUrl& mediaURL,
    std::optional<QDateTime> publishedAt, std::optional<double> duration, const QString& summary, bool isPlayed,
    std::optional<QString> downloadedPath)
{
    PodcastEpisode episode;
    episode.id = VeskText::prefixGraphemes(id, kMaximumEpisodeIDCharacters);
    if (episode.id.isEmpty())
        episode.id = VeskText::prefixGraphemes(QString::fromUtf8(mediaURL.toEncoded()), kMaximumEpisodeIDCharacters);
    QString trimmedTitle = VeskText::trimmed(title);
    if (trimmedTitle.isEmpty())
        trimmedTitle = mediaURL.fileName();
    episode.title = VeskText::prefixGraphemes(trimmedTitle, kMaximumTitleCharacters);
    if (duration && std::isfinite(*duration) && *duration > 0 && *duration <= kMaximumDurationSeconds)
        episode.duration = duration;
    episode.summary = VeskText::prefixGraphemes(VeskText::trimmed(summary), kMaximumSummaryCharacters);
    episode.mediaURL = mediaURL;
    episode.publishedAt = storableDate(publishedAt);
    episode.isPlayed = isPlayed;
    episode.downloadedPath = std::move(downloadedPath);
    return episode;
}

bool PodcastEpisode::hasPlayableMediaURL() const
{
    return isPodcastWebURL(mediaURL);
}

QString PodcastEpisode::durationText() const
{
    if (!duration)
        return {};
    const double rounded = std::min(std::round(*duration), kMaximumDurationSeconds);
    const qint64 seconds = static_cast<qint64>(rounded);
    const auto twoDigits = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    if (seconds < 3600)
        return QString::number(seconds / 60) + QLatin1Char(':') + twoDigits(seconds % 60);
    return QString::number(seconds / 3600) + QLatin1Char(':') + twoDigits(seconds % 3600 / 60) + QLatin1Char(':')
        + twoDigits(seconds % 60);
}

bool isUsableDownloadedFile(const QString& path)
{
    const VeskResult<VeskOpenedFile> opened = VeskAtomicPersistence::openRegularFile(path);
    if (!opened)
        return false;
    ::close(opened.value().descriptor);
    return opened.value().size >= 1 && opened.value().size <= kMaximumDownloadedFileBytes;
}

bool PodcastEpisode::recordsDownload() const
{
    return downloadedPath && VeskPaths::isSafeLocalPath(*downloadedPath);
}

std::optional<QString> PodcastEpisode::downloadedFilePath() const
{
    if (!downloadedPath || !VeskPaths::isSafeLocalPath(*downloadedPath))
        return std::nullopt;
    const QString path = VeskAtomicPersistence::standardizedPath(*downloadedPath);
    if (!isUsableDownloadedFile(path))
        return std::nullopt;
    return path;
}

} // namespace vesk
