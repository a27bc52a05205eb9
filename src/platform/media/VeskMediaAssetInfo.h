#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cmath>
#include <limits>
#include <optional>

namespace vesk {

// What probing a media file or stream finds. Plain values; FFmpeg's types
// stay inside src/platform/ffmpeg/.

// The format of one audio track.
struct VeskAudioFormatDescription {
    QString codecName;      // FFmpeg's codec name: "flac", "mp3", "aac", "alac", "pcm_s16le"
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;  // 0 for codecs without a fixed sample size (lossy)
};

struct VeskMediaAssetTrack {
    int trackId = 0;                               // the stream's index in the container
    QList<VeskAudioFormatDescription> formatDescriptions;
    std::optional<float> estimatedDataRate;        // bits per second, when known
};

// One metadata item. `key` is the tag's name as the file holds it
// ("TITLE", "TIT2" reads as "title"), `identifier` is the key space and key
// ("flac/TITLE", "mp3/title"), `commonKey` the format-independent name
// ("title", "artist", "albumName", "artwork"...; empty when none applies).
struct VeskMetadataItem {
    QString key;
    QString identifier;
    QString commonKey;
    std::optional<QString> stringValue;  // none for binary items (pictures)
    QByteArray dataValue;                // a picture's bytes
    QString dataType;                    // a picture's MIME type
};

struct VeskEmbeddedPicture {
    QString mimeType;
    QByteArray data;
};

// ReplayGain values as tagged; each absent when the file has none.
struct VeskReplayGain {
    std::optional<double> trackGainDb;
    std::optional<double> trackPeak;
    std::optional<double> albumGainDb;
    std::optional<double> albumPeak;
};

struct VeskMediaAssetInfo {
    static constexpr double kInvalidDuration = std::numeric_limits<double>::quiet_NaN();

    bool playable = false;
    QString unplayableReason;            // the sentence when not playable
    double durationSeconds = kInvalidDuration;
    bool durationIsExact = false;        // from the sample count the container states
    QList<VeskMediaAssetTrack> audioTracks;
    QList<VeskMetadataItem> metadata;        // every item, in file order
    QList<VeskMetadataItem> commonMetadata;  // the items that have a common key
    QList<VeskEmbeddedPicture> pictures;
    VeskReplayGain replayGain;
};

} // namespace vesk
