/*
 * Builds, changes and compares the values that stand for whole files and for CUE segments. Both
 * whole-file factories set the id before filling in the texts, because a cached record is accepted
 * or refused by comparing its path with that id. A segment's id extends the path with a marker,
 * and relocation relies on that shape to replace the path and keep the rest. Renaming and
 * relocating work on a copy, so a track already in use is not altered.
 */
#include "Track.h"

#include "TrackTitleText.h"
#include "VeskPaths.h"
#include "VeskText.h"

#include <QFile>

#include <cmath>

#include <sys/stat.h>

namespace vesk {

namespace {

const QLatin1String kCueIdMarker("#cue=");
// Fixed decimals give equal starts the same text. CUE sheets count 75 frames a second, so 4:05:43
// is 245 + 43/75 seconds, written as 245.573333.
constexpr int kCueIdStartDecimals = 6;

// A record that breaks a single condition is refused as a whole, and takeTitles then derives all
// three texts from the path instead of shortening the stored ones.
bool isUsable(const TrackMetadata& record, const QString& path)
{
    return VeskText::canonicallyEqual(record.path, path)
        && VeskText::hasAtMostGraphemes(record.title, Track::kMaxCachedTitleCharacters)
        && VeskText::utf8ByteCount(record.subtitle) <= Track::kMaxCachedSubtitleUTF8Bytes
        && VeskText::hasAtMostGraphemes(record.artworkSearchTerm, Track::kMaxCachedSearchTermCharacters);
}

// Whether anything (a file, a folder, even a dangling link) is at `path`.
bool existsAt(const QString& path)
{
    struct stat status;
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

double segmentStartSeconds(const VeskCueTrack& cueTrack)
{
    // INDEX 01 marks where a CUE track proper begins, so an INDEX 00 pregap is passed over;
    // without an INDEX 01 the start is 0.
    for (const VeskCueIndex& index : cueTrack.indexes) {
        if (index.number == 1)
            return std::max(0.0, index.seconds());
    }
    return 0.0;
}

// Locale-independent, like printf's "%.6f" in the C locale.
QString cueId(const QString& path, int number, double start)
{
    return path + kCueIdMarker + QString::number(number) + QLatin1Char(':')
        + QString::number(start, 'f', kCueIdStartDecimals);
}

bool sameSeconds(const std::optional<double>& a, const std::optional<double>& b)
{
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

} // namespace

Track Track::fromURL(const QUrl& url, const std::optional<TrackMetadata>& metadata, bool isAvailable)
{
    Track track;
    track.url = VeskPaths::standardizedFileURL(url);
    track.id = VeskPaths::path(track.url);
    track.isAvailable = isAvailable;
    track.takeTitles(metadata);
    return track;
}

Track Track::fromStandardizedPath(const QString& path, const std::optional<TrackMetadata>& metadata,
    bool isAvailable)
{
    Track track;
    track.url = QUrl::fromLocalFile(path);
    track.id = path;
    track.isAvailable = isAvailable;
    track.takeTitles(metadata);
    return track;
}

void Track::takeTitles(const std::optional<TrackMetadata>& metadata)
{
    if (metadata && isUsable(*metadata, id)) {
        title = metadata->title;
        subtitle = metadata->subtitle;
        artworkSearchTerm = metadata->artworkSearchTerm;
        return;
    }
    title = TrackTitleText::displayTitleOfPath(id);
    subtitle = VeskPaths::parentFolderPath(id);
    // Derived from the title set just above, so the order of these assignments matters.
    artworkSearchTerm = TrackTitleText::artworkSearchTerm(title);
}

Track Track::fromCueTrack(const VeskCueTrack& cueTrack, std::optional<double> segmentEnd,
    std::optional<bool> isAvailable)
{
    Track track;
    track.url = VeskPaths::standardizedFileURL(cueTrack.fileURL);
    const QString path = VeskPaths::path(track.url);
    const double start = segmentStartSeconds(cueTrack);
    track.segmentStart = start;
    // With a start of 245.5, an end of 245.5, 200 or NaN is dropped and segmentEnd stays empty.
    if (segmentEnd && std::isfinite(*segmentEnd) && *segmentEnd > start)
        track.segmentEnd = segmentEnd;

    QString title = VeskText::trimmed(cueTrack.title);
    if (title.isEmpty())
        title = QStringLiteral("Track ") + QString::number(cueTrack.number);
    // Cutting by graphemes keeps a combined character from being split at the limit.
    track.title = VeskText::prefixGraphemes(title, kMaxTitleCharacters);
    const QString performer = VeskText::prefixGraphemes(VeskText::trimmed(cueTrack.performer), kMaxTitleCharacters);

    if (!performer.isEmpty()) {
        track.subtitle = performer;
        // Performer "Frost" and title "Thaw (Live)" give "Frost Thaw", as the noise parenthetical
        // is removed from the joined text.
        track.artworkSearchTerm = TrackTitleText::artworkSearchTerm(performer + QLatin1Char(' ') + track.title);
    } else {
        track.subtitle = VeskPaths::parentFolderPath(path);
        track.artworkSearchTerm = TrackTitleText::artworkSearchTerm(track.title);
    }
    track.id = cueId(path, cueTrack.number, start);
    // A caller that already knows the availability spares a file system call for each track.
    track.isAvailable = isAvailable ? *isAvailable : existsAt(path);
    return track;
}

Track Track::renamed(const QString& newTitle) const
{
    // The id is left alone, so the renamed copy remains the same queue entry.
    Track copy = *this;
    QString title = VeskText::trimmed(TrackTitleText::collapsingWhitespace(newTitle));
    if (title.isEmpty())
        title = this->title;
    copy.title = VeskText::prefixGraphemes(title, kMaxTitleCharacters);
    copy.artworkSearchTerm = TrackTitleText::artworkSearchTerm(copy.title);
    return copy;
}

Track Track::relocated(const QUrl& newURL) const
{
    Track copy = *this;
    const QUrl standardizedNew = VeskPaths::standardizedFileURL(newURL);
    const QString newPath = VeskPaths::path(standardizedNew);
    const QString oldPath = VeskPaths::standardizedPath(url);

    // Both sides are brought to canonical form so that a composed and a decomposed spelling of one
    // path match. The suffix must then be cut from the canonical id, since the old path's length
    // is an offset only there. Moving "/m/a.flac#cue=3:245.573333" to "/n/b.flac" cuts at 9 and
    // gives "/n/b.flac#cue=3:245.573333". Requiring "#" keeps a longer path with the same
    // beginning from matching; an id that fits neither case is kept.
    const QString canonicalId = VeskText::canonicalForm(id);
    const QString canonicalOld = VeskText::canonicalForm(oldPath);
    if (canonicalId == canonicalOld)
        copy.id = newPath;
    else if (canonicalId.startsWith(canonicalOld + QLatin1Char('#')))
        copy.id = newPath + canonicalId.mid(canonicalOld.size());

    copy.url = standardizedNew;
    if (!segmentStart)
        copy.subtitle = VeskPaths::parentFolderPath(newPath);
    // Set without looking at the disk: the caller vouches for the new file.
    copy.isAvailable = true;
    return copy;
}

bool operator==(const Track& a, const Track& b)
{
    return VeskText::canonicallyEqual(a.id, b.id) && a.url == b.url
        && VeskText::canonicallyEqual(a.title, b.title)
        && VeskText::canonicallyEqual(a.subtitle, b.subtitle)
        && VeskText::canonicallyEqual(a.artworkSearchTerm, b.artworkSearchTerm)
        && a.isAvailable == b.isAvailable
        && sameSeconds(a.segmentStart, b.segmentStart) && sameSeconds(a.segmentEnd, b.segmentEnd);
}

// Whether each bound is present is hashed beside its value, so an absent start and a start of 0,
// which are unequal, also feed the hash differently.
size_t qHash(const Track& track, size_t seed) noexcept
{
    // Texts are hashed in their canonical form, so that equal tracks hash
    // equally; qHash(double) maps -0.0 and 0.0 together, as == does.
    seed = qHashMulti(seed, VeskText::canonicalForm(track.id), track.url,
        VeskText::canonicalForm(track.title), VeskText::canonicalForm(track.subtitle),
        VeskText::canonicalForm(track.artworkSearchTerm), track.isAvailable,
        track.segmentStart.has_value(), track.segmentStart.value_or(0.0),
        track.segmentEnd.has_value(), track.segmentEnd.value_or(0.0));
    return seed;
}

} // namespace vesk
