/*
 * Gathers what can be told about a media source in two passes. The first opens the container and
 * collects tags, attached pictures and a description of each audio stream; the second opens the
 * audio decoder on the same URL, which settles whether the source plays and, where it knows the
 * length, replaces the container's duration. Results build up in one info value, so a source whose
 * decoder fails still returns the tags and tracks found before. Cancellation is passed on as an
 * error at both openings.
 */
#include "FfmpegProbe.h"

#include "FfmpegAudioDecoder.h"
#include "FfmpegInput.h"
#include "FfmpegMetadata.h"
#include "FfmpegPicture.h"

#include "platform/media/VeskReplayGainValue.h"

#include <QFileInfo>
#include <QHash>

namespace vesk::ffmpeg {

namespace {

// Called for the container's dictionary first and then for each audio stream's. A ReplayGain field
// that is already filled is kept, so a container value wins over a stream value of the same name.
void appendItems(AVDictionary* dictionary, const QString& keySpace, VeskMediaAssetInfo& info)
{
    for (const VeskMetadataItem& item : metadataItems(dictionary, keySpace)) {
        info.metadata.append(item);
        if (!item.commonKey.isEmpty())
            info.commonMetadata.append(item);

        // ReplayGain keys are matched without regard to case, so REPLAYGAIN_TRACK_GAIN and
        // replaygain_track_gain fill the same field.
        const QString lower = item.key.toLower();
        VeskReplayGain& gain = info.replayGain;
        if (lower == QLatin1String("replaygain_track_gain") && !gain.trackGainDb)
            gain.trackGainDb = parseReplayGainValue(*item.stringValue);
        else if (lower == QLatin1String("replaygain_track_peak") && !gain.trackPeak)
            gain.trackPeak = parseReplayGainValue(*item.stringValue);
        else if (lower == QLatin1String("replaygain_album_gain") && !gain.albumGainDb)
            gain.albumGainDb = parseReplayGainValue(*item.stringValue);
        else if (lower == QLatin1String("replaygain_album_peak") && !gain.albumPeak)
            gain.albumPeak = parseReplayGainValue(*item.stringValue);
    }
}

} // namespace

// The lookup ignores case, and several keys may share a result: both "comment" and "description"
// give "description". An unlisted key gives an empty string, and appendItems leaves items with an
// empty common key out of commonMetadata.
QString commonKeyFor(const QString& ffmpegKey)
{
    static const QHash<QString, QString> keys{
        {QStringLiteral("title"), QStringLiteral("title")},
        {QStringLiteral("artist"), QStringLiteral("artist")},
        {QStringLiteral("album"), QStringLiteral("albumName")},
        {QStringLiteral("composer"), QStringLiteral("creator")},
        {QStringLiteral("date"), QStringLiteral("creationDate")},
        {QStringLiteral("genre"), QStringLiteral("type")},
        {QStringLiteral("comment"), QStringLiteral("description")},
        {QStringLiteral("description"), QStringLiteral("description")},
        {QStringLiteral("copyright"), QStringLiteral("copyrights")},
        {QStringLiteral("publisher"), QStringLiteral("publisher")},
        {QStringLiteral("language"), QStringLiteral("language")},
        {QStringLiteral("encoder"), QStringLiteral("software")},
        {QStringLiteral("encoded_by"), QStringLiteral("software")},
    };
    return keys.value(ffmpegKey.toLower());
}

VeskResult<VeskMediaAssetInfo> probeMedia(const QUrl& url, const std::atomic<bool>* abortFlag)
{
    VeskResult<FfmpegInput> opened = FfmpegInput::open(url, abortFlag);
    VeskMediaAssetInfo info;
    if (!opened.ok()) {
        // Refused formats and files without audio open as containers but do
        // not play; those are values, everything else is an error.
        if (opened.error().isCancelled())
            return opened.error();
        const QUrl localUrl = url.isLocalFile() ? url : QUrl();
        // Only a regular local file with content becomes an unplayable value. A missing or empty
        // file, a directory and a failing network source fall through to the error below.
        if (!localUrl.isEmpty() && QFileInfo(url.toLocalFile()).isFile() && QFileInfo(url.toLocalFile()).size() > 0) {
            info.unplayableReason = opened.error().message;
            return info;
        }
        return opened.error();
    }
    FfmpegInput& input = *opened;
    AVFormatContext* format = input.format();
    const QString keySpace = metadataKeySpace(format);

    appendItems(format->metadata, keySpace, info);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* stream = format->streams[i];
        // Pictures are handled before the audio test and always skip the rest of the loop, so an
        // empty picture adds nothing and never counts as a track.
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) {
            if (auto item = attachedPictureItem(stream, keySpace)) {
                info.pictures.append(VeskEmbeddedPicture{item->dataType, item->dataValue});
                info.metadata.append(*item);
                info.commonMetadata.append(*item);
            }
            continue;
        }
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        appendItems(stream->metadata, keySpace, info);
        const AVCodecParameters* parameters = stream->codecpar;
        VeskMediaAssetTrack track;
        // This is the index among all streams, not among the audio tracks: with a picture at 0 and
        // audio at 1, the first track has id 1.
        track.trackId = int(i);
        VeskAudioFormatDescription description;
        description.codecName = QString::fromLatin1(avcodec_get_name(parameters->codec_id));
        description.sampleRate = parameters->sample_rate;
        description.channels = parameters->ch_layout.nb_channels;
        description.bitsPerSample = parameters->bits_per_raw_sample > 0 ? parameters->bits_per_raw_sample
                                                                         : parameters->bits_per_coded_sample;
        // A lossy stream has no sample size: what an MP4 sample entry
        // carries for AAC (16) is a placeholder, not a bit depth.
        if (const AVCodecDescriptor* codec = avcodec_descriptor_get(parameters->codec_id);
            codec && (codec->props & AV_CODEC_PROP_LOSSY) && !(codec->props & AV_CODEC_PROP_LOSSLESS))
            description.bitsPerSample = 0;
        track.formatDescriptions.append(description);
        // The container's rate covers all its streams, so it serves only where the stream states
        // none. With neither, the rate stays unset for the estimate at the end.
        if (parameters->bit_rate > 0)
            track.estimatedDataRate = float(parameters->bit_rate);
        else if (format->bit_rate > 0)
            track.estimatedDataRate = float(format->bit_rate);
        info.audioTracks.append(track);
    }
    // FFmpeg counts this duration in microseconds, so 215,500,000 becomes 215.5 seconds. An
    // unknown duration is negative and is left out by the test.
    if (format->duration > 0)
        info.durationSeconds = double(format->duration) / AV_TIME_BASE;

    // Playability, and the exact length, come from the decoder itself.
    auto decoder = FfmpegAudioDecoder::open(url, abortFlag);
    if (!decoder.ok()) {
        if (decoder.error().isCancelled())
            return decoder.error();
        info.unplayableReason = decoder.error().message;
        return info;
    }
    info.playable = true;
    const auto& source = (*decoder)->source();
    // A negative length means unknown, and the container's duration then stands. Otherwise 441,000
    // frames at 44,100 Hz give 10 seconds.
    if (source.lengthFrames >= 0) {
        info.durationSeconds = double(source.lengthFrames) / source.sampleRate;
        info.durationIsExact = !source.isNetwork && source.bitsPerSample > 0; // lossless: counted samples
    }
    // Runs last because it divides by the final duration. A local file of 8,000,000 bytes lasting
    // 200 seconds gives 320,000 bits per second; tags and pictures are counted in, so the figure
    // is an upper estimate.
    for (VeskMediaAssetTrack& track : info.audioTracks) {
        if (!track.estimatedDataRate && info.durationSeconds > 0 && url.isLocalFile())
            track.estimatedDataRate = float(QFileInfo(url.toLocalFile()).size() * 8 / info.durationSeconds);
    }
    return info;
}

} // namespace vesk::ffmpeg
