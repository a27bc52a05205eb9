#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

namespace vesk {

// One episode of a subscription, identified by `id` within it. Every episode
// is made through `make`, which applies the limits and fallbacks below, so a
// value in the list always holds them.
struct PodcastEpisode {
    QString id;      // feed guid or Atom id, else the media address; <= 8192 characters
    QString title;   // trimmed; else the media address's last path component; <= 4096 characters
    QUrl mediaURL;
    std::optional<QDateTime> publishedAt; // only dates the store file can hold
    std::optional<double> duration;       // seconds; finite, > 0 and <= 2^62
    QString summary;                      // plain text, trimmed; <= 40000 characters
    bool isPlayed = false;
    std::optional<QString> downloadedPath; // absolute path of the downloaded copy

    static PodcastEpisode make(const QString& id, const QString& title, const QUrl& mediaURL,
        std::optional<QDateTime> publishedAt, std::optional<double> duration, const QString& summary, bool isPlayed,
        std::optional<QString> downloadedPath);

    // The media address is one the podcasts may stream or download.
    bool hasPlayableMediaURL() const;
    // "m:ss" below an hour, else "h:mm:ss"; empty without a duration.
    QString durationText() const;
    // The standardized downloaded path when it names a regular file (not a
    // link) of 1 byte to 8 GiB; nothing otherwise. Touches the file system.
    std::optional<QString> downloadedFilePath() const;
    bool isDownloaded() const { return downloadedFilePath().has_value(); }
    // Whether the record names a downloaded copy (a safe absolute path),
    // without looking at the file: what the store knows of its downloads.
    bool recordsDownload() const;

    friend bool operator==(const PodcastEpisode&, const PodcastEpisode&) = default;
};

// Whether `path` names a usable downloaded copy: a regular file, not a link,
// of 1 byte to 8 GiB.
bool isUsableDownloadedFile(const QString& path);

} // namespace vesk
