/*
 * Gathers the technical facts about one audio file and words them for display. The loader asks the
 * media layer and the file system, leaving a value absent or at its default where nothing usable
 * comes back, and the row builder later turns those gaps into "Unknown" or "Not reported" without
 * touching the file again. The remaining functions are independent text helpers: format codes,
 * durations and the notes on the signal path, which depend on their arguments alone.
 */
#include "library/inspect/TrackTechnicalInformation.h"

#include "platform/media/VeskMediaLoaders.h"

#include <QFileInfo>
#include <QLocale>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace vesk {

TrackTechnicalInformation TrackTechnicalInformation::load(const QString& path)
{
    TrackTechnicalInformation info;
    const QFileInfo file(QUrl::fromLocalFile(path).toLocalFile());
    info.fileName = file.fileName();
    const QString extension = file.suffix().toUpper();

    const std::shared_ptr<VeskMediaAsset> asset = VeskMediaAsset::create(QUrl::fromLocalFile(path));
    const double seconds = veskLoadDuration(*asset);
    info.isPlayable = veskLoadIsPlayable(*asset);
    const auto tracks = veskLoadTracks(*asset);
    // The extension stands until a stream description gives a code, so a file whose tracks cannot
    // be loaded still shows a format.
    info.format = extension;
    if (tracks.ok() && !tracks->isEmpty()) {
        // Only the first track and its first format description are used; further streams do not
        // affect the result.
        const VeskMediaAssetTrack& track = tracks->first();
        if (const auto rate = veskLoadEstimatedDataRate(track))
            info.estimatedBitRate = double(*rate);
        const QList<VeskAudioFormatDescription> descriptions = veskLoadFormatDescriptions(track);
        if (!descriptions.isEmpty()) {
            const VeskAudioFormatDescription& description = descriptions.first();
            // A codec without a code falls back to the extension: a "vorbis" stream in "a.ogg" is
            // shown as "OGG".
            info.format = formatCodeOfCodec(description.codecName).value_or(extension);
            if (description.sampleRate > 0)
                info.sampleRate = description.sampleRate;
            // Checked before the cast to unsigned, where a negative count would turn into a huge
            // one.
            if (description.channels > 0)
                info.channelCount = quint32(description.channels);
            if (description.bitsPerSample > 0)
                info.bitDepth = quint32(description.bitsPerSample);
        }
    }
    // For a missing file or a folder the size stays absent and is shown as "Unknown", not as 0
    // bytes.
    if (file.isFile())
        info.fileSize = file.size();
    // NaN, infinite and negative durations all become 0, which technicalDurationText shows as
    // "Unknown".
    info.duration = std::isfinite(seconds) && seconds >= 0 ? seconds : 0;
    return info;
}

// The order of this list is the order of the table. Bit rates are divided by 1000, so 320000 bits
// per second reads "320 kbps", and the file size uses decimal units with one decimal place.
QList<QPair<QString, QString>> TrackTechnicalInformation::rows() const
{
    const QString unknown = QStringLiteral("Unknown");
    return {
        {QStringLiteral("File"), fileName},
        {QStringLiteral("Format"), format},
        {QStringLiteral("Playable"), isPlayable ? QStringLiteral("Yes") : QStringLiteral("No")},
        {QStringLiteral("Duration"), technicalDurationText(duration)},
        {QStringLiteral("Sample Rate"), sampleRate ? QString::asprintf("%.0f Hz", *sampleRate) : unknown},
        {QStringLiteral("Channels"), channelCount ? QString::number(*channelCount) : unknown},
        {QStringLiteral("Bit Depth"),
            bitDepth ? QString::number(*bitDepth) + QStringLiteral("-bit") : QStringLiteral("Not reported")},
        {QStringLiteral("Estimated Bitrate"),
            estimatedBitRate ? QString::asprintf("%.0f kbps", *estimatedBitRate / 1000.0) : unknown},
        {QStringLiteral("File Size"),
            fileSize ? QLocale::system().formattedDataSize(*fileSize, 1, QLocale::DataSizeSIFormat) : unknown},
    };
}

QString fourCharacterCodeText(quint32 code)
{
    QString text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const quint32 byte = (code >> shift) & 0xFF;
        text.append(byte >= 32 && byte <= 126 ? QChar(char16_t(byte)) : QChar(u'?'));
    }
    return text;
}

std::optional<QString> formatCodeOfCodec(const QString& codecName)
{
    // The whole "pcm_" family shares one code, whatever the sample layout; names in the table
    // below must match exactly, including case.
    if (codecName.startsWith(u"pcm_"))
        return QStringLiteral("lpcm");
    static const QList<QPair<QString, QString>> codes = {
        {QStringLiteral("flac"), QStringLiteral("flac")},
        {QStringLiteral("alac"), QStringLiteral("alac")},
        {QStringLiteral("mp3"), QStringLiteral(".mp3")},
        {QStringLiteral("mp3float"), QStringLiteral(".mp3")},
        {QStringLiteral("aac"), QStringLiteral("aac ")},
        {QStringLiteral("opus"), QStringLiteral("opus")},
        {QStringLiteral("libopus"), QStringLiteral("opus")},
    };
    for (const auto& [codec, code] : codes) {
        if (codec == codecName)
            return code;
    }
    return std::nullopt;
}

QString technicalDurationText(double seconds)
{
    // Written as a negated comparison so that NaN, for which every ordering test is false, also
    // ends here.
    if (!(seconds > 0) || !std::isfinite(seconds))
        return QStringLiteral("Unknown");
    // Clamped before the conversion: an out-of-range cast is undefined.
    const double limited = std::min(std::floor(seconds + 0.5), std::ldexp(1.0, 62));
    // The limit of 2^62 fits a long long. 59.5 rounds to 60 and gives "1:00", 3725 gives "62:05"
    // as there is no hours part, and 0.3 gives "0:00", since only values not above 0 are unknown.
    const long long whole = static_cast<long long>(limited);
    return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}

QString decoderNoteText()
{
    return QStringLiteral("FFmpeg decodes the selected file.");
}

QString replayGainNoteText(bool replayGainEnabled)
{
    // Chosen by the setting alone. Whether the file has a tag is not known here, hence the
    // condition in the wording.
    return replayGainEnabled ? QStringLiteral("Embedded ReplayGain is applied when a valid tag exists.")
                             : QStringLiteral("ReplayGain is bypassed.");
}

QString trackVolumeNoteText(double v)
{
    if (!std::isfinite(v) || v == 1.0)
        return QStringLiteral("Per-track volume is neutral (100%).");
    // The range tests come before the cast and keep it defined. The fraction is dropped: 0.5 gives
    // 50, 1.999 gives 199, and anything above 2 gives 200.
    const long long percent = v <= 0 ? 0 : v > 2 ? 200 : static_cast<long long>(100.0 * v);
    return QStringLiteral("Per-track volume is %1%.").arg(percent);
}

QString masterVolumeNoteText(float volume)
{
    // Single-precision, as the volume is held: 0.9 × 100 is 90 here, and
    // 89.99... in double precision.
    const float percent = std::isfinite(volume) ? std::clamp(volume * 100.0f, 0.0f, 100.0f) : 0.0f;
    return QStringLiteral("Vesk master volume is %1%.").arg(static_cast<int>(percent));
}

QString outputNoteText(const QString& outputName)
{
    return QStringLiteral("The stream goes to the ALSA output: ") + outputName + u'.';
}

QString signalPathCaptionText()
{
    return QStringLiteral(
        "Bit-perfect proof, DSD/DoP, plug-in hosting and selectable sample-rate-converter filters are not "
        "reported as active because the playback engine cannot implement or verify those paths. The "
        "Professional Audio window provides real PCM EQ, crossfeed, dither, sample-rate requests and an "
        "exclusive ALSA device lock when the selected device permits it.");
}

} // namespace vesk
