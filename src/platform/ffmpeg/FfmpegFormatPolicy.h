#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace vesk::ffmpeg {

// Which sources the media layer opens itself. Nine formats (dsf, dff, ape,
// wv, wma, mpc, mka, ac3, w64) are converted to PCM by the program before
// playback and are refused here, by extension and by what the file really
// holds; only file, http and https URLs are opened.

// The FFmpeg protocols a source may use, child protocols included.
inline constexpr const char* kProtocolWhitelist = "file,http,https,tcp,tls";

// The FFmpeg demuxers a source may be read with: the containers played
// directly (aac, aif/aiff, amr, au/snd, caf, flac, m4a/m4b/m4p/mp4/alac,
// mp1/mp2/mp3, oga/ogg/opus, wav/wave; hls for http radio), plus the
// converted formats' own, so those are refused with their sentence rather
// than read as something else.
inline constexpr const char* kFormatWhitelist =
    "aac,aiff,amr,amrnb,amrwb,au,caf,flac,mov,mp3,ogg,wav,hls,"
    "w64,asf,ape,wv,mpc,mpc8,matroska,ac3,eac3,dsf,iff";

// The refusal sentence for a URL whose scheme is not file, http or https, or
// whose extension is one of the converted formats; nothing when allowed.
std::optional<QString> refusalForUrl(const QUrl& url);

// The refusal sentence when the opened container (FFmpeg demuxer name, e.g.
// "w64", "asf", "matroska,webm") or the audio codec (FFmpeg codec name, e.g.
// "ape", "wavpack", "ac3") is one of the converted formats.
std::optional<QString> refusalForContent(const QString& displayName,
    const QString& demuxerName, const QString& codecName);

} // namespace vesk::ffmpeg
