/*
 * Builds the playlist in memory by appending a title line and a location line per track, and
 * returns an error when cancelled or over the byte limit.
 */
#include "state/M3U8PlaylistText.h"

#include "core/VeskPaths.h"
#include "core/VeskTaskContext.h"
#include "core/VeskText.h"

#include <algorithm>

namespace vesk::M3U8PlaylistText {

namespace {

constexpr qsizetype kCancellationStride = 256;

// Breaks are replaced before the cut; one left in a title would start a new line that a reader
// takes for a location.
QString titleLine(const QString& title)
{
    QString text = title;
    for (QChar breaking : {QChar(u'\r'), QChar(u'\n'), QChar(u'\0')})
        text.replace(breaking, QLatin1Char(' '));
    return QStringLiteral("#EXTINF:-1,") + VeskText::prefixGraphemes(text, kMaxTitleCharacters);
}

QString location(const Track& track)
{
    if (!track.url.isLocalFile())
        return track.url.toString(QUrl::FullyEncoded);
    const QString path = VeskPaths::path(track.url);
    // In the encoded URL a line feed becomes %0A, which keeps the entry on one line.
    if (path.contains(QLatin1Char('\r')) || path.contains(QLatin1Char('\n')))
        return track.url.toString(QUrl::FullyEncoded);
    return path;
}

} // namespace

VeskResult<QByteArray> encode(const QList<Track>& tracks, qsizetype limit)
{
    // A negative limit becomes 0 and yields the header line alone.
    const qsizetype count = std::min(tracks.size(), std::clamp<qsizetype>(limit, 0, kMaxEntries));
    QByteArray text("#EXTM3U\n");
    for (qsizetype i = 0; i < count; ++i) {
        // Checked at entries 0, 256, 512 and so on, so a task already cancelled fails before its
        // first entry.
        if (i % kCancellationStride == 0) {
            if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
                return cancelled.error();
        }
        const QByteArray lines = (titleLine(tracks[i].title) + QLatin1Char('\n') + location(tracks[i])
            + QLatin1Char('\n')).toUtf8();
        // Measured in UTF-8 bytes before appending; a text of exactly kMaxBytes still passes.
        if (text.size() + lines.size() > kMaxBytes)
            return VeskError::generic(QStringLiteral("The playlist would be larger than the 64,000,000-byte limit."));
        text += lines;
    }
    return text;
}

} // namespace vesk::M3U8PlaylistText
