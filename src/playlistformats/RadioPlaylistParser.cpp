#include "RadioPlaylistParser.h"

#include "RadioXspfReader.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskTaskContext.h"
#include "core/VeskText.h"

#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace vesk::RadioPlaylistParser {

namespace {

constexpr qsizetype kCancellationStride = 256;
// One station per this many characters of text is reserved up front.
constexpr qsizetype kCharactersPerStation = 64;

bool isAsciiLetter(QChar unit)
{
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
}

bool isLineEnd(char16_t unit)
{
    return unit == u'\n' || unit == u'\r' || unit == u'\u0085' || unit == u'\u2028' || unit == u'\u2029';
}

// Collects stations up to the limit; an entry resolves against the base and
// must pass the stream-address test.
class StationCollector {
public:
    StationCollector(const QUrl& baseURL, const StreamFilter& accepts, qsizetype textLength)
        : m_baseURL(baseURL)
        , m_accepts(accepts)
    {
        m_stations.reserve(std::min(kMaximumStations, textLength / kCharactersPerStation));
    }
    bool isFull() const { return m_stations.size() >= kMaximumStations; }
    // True when the entry became a station.
    bool add(const QString& entry, const QString& title)
    {
        if (isFull())
            return false;
        const QUrl reference(entry, QUrl::StrictMode);
        if (entry.isEmpty() || !reference.isValid())
            return false;
        const QUrl absolute = m_baseURL.resolved(reference);
        if (!m_accepts(absolute))
            return false;
        m_stations.append({absolute, title});
        return true;
    }
    QList<RadioPlaylistEntry> take() { return std::move(m_stations); }

private:
    QUrl m_baseURL;
    const StreamFilter& m_accepts;
    QList<RadioPlaylistEntry> m_stations;
};

// The key of a PLS "key=value" line: letters and digits before the "=".
// Only a PLS list has such lines; in any other list a line with "=" is a
// URL text, as are the relative entries "files/a.mp3?id=7" and "x=1".
std::optional<QStringView> plsKey(QStringView line)
{
    const qsizetype equals = line.indexOf(u'=');
    if (equals <= 0)
        return std::nullopt;
    const QStringView key = VeskText::trimmedView(line.first(equals));
    if (key.isEmpty() || !isAsciiLetter(key.front()))
        return std::nullopt;
    for (const QChar unit : key) {
        if (!isAsciiLetter(unit) && !(unit >= u'0' && unit <= u'9'))
            return std::nullopt;
    }
    return key;
}

// "File" and one or more digits, in any letter case: the key of an entry.
bool isPlsFileKey(QStringView key)
{
    static constexpr QLatin1StringView kFile("file");
    if (key.size() <= kFile.size() || !key.startsWith(kFile, Qt::CaseInsensitive))
        return false;
    for (const QChar unit : key.sliced(kFile.size())) {
        if (unit < u'0' || unit > u'9')
            return false;
    }
    return true;
}

// Whether the list is PLS: its first line with text is the "[playlist]"
// section header.
bool isPlsList(QStringView text)
{
    static constexpr QLatin1StringView kHeader("[playlist]");
    const QStringView content = VeskText::trimmedView(text);
    if (!content.startsWith(kHeader, Qt::CaseInsensitive))
        return false;
    const QStringView rest = content.sliced(kHeader.size());
    qsizetype end = 0;
    while (end < rest.size() && !isLineEnd(rest[end].unicode()))
        ++end;
    return VeskText::trimmedView(rest.first(end)).isEmpty();
}

// The station title of an "#EXTINF:" line: what follows the first comma
// outside double quotes, so that attributes such as group-title="News, Talk"
// stay out of it; nothing when there is no such comma.
QString extinfTitle(QStringView line)
{
    bool quoted = false;
    for (qsizetype at = 0; at < line.size(); ++at) {
        if (line[at] == u'"')
            quoted = !quoted;
        else if (line[at] == u',' && !quoted)
            return line.sliced(at + 1).toString();
    }
    return QString();
}

QList<RadioPlaylistEntry> parseLines(const QString& text, const QUrl& baseURL, const StreamFilter& accepts)
{
    StationCollector collector(baseURL, accepts, text.size());
    const bool isPls = isPlsList(text);
    QString pendingTitle;
    qsizetype lineNumber = 0;
    qsizetype start = 0;
    const qsizetype length = text.size();
    while (start <= length && lineNumber < kMaximumLines) {
        qsizetype end = start;
        while (end < length && !isLineEnd(text.at(end).unicode()))
            ++end;
        const QStringView rawLine = QStringView(text).sliced(start, end - start);
        start = end + 1;
        if (lineNumber++ % kCancellationStride == 0 && VeskTaskContext::isCancelled())
            return {};
        if (collector.isFull())
            break;
        const QString line = VeskText::trimmedView(rawLine).toString();
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1String("#extinf:"), Qt::CaseInsensitive)) {
            pendingTitle = extinfTitle(line);
            continue;
        }
        if (line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char('[')))
            continue;
        QString entry = line;
        if (isPls) {
            if (const std::optional<QStringView> key = plsKey(line)) {
                // Another key's value is a count, a title, a length or a
                // version, never a stream, and on the playlist's own server
                // it would pass for a relative address.
                if (!isPlsFileKey(*key))
                    continue;
                entry = VeskText::trimmed(line.sliced(line.indexOf(QLatin1Char('=')) + 1));
            }
        }
        collector.add(entry, pendingTitle);
        pendingTitle.clear();
    }
    return collector.take();
}

// XSPF "<location>" elements, with their track's "<title>". A cancelled
// task gives an empty list.
VeskResult<QList<RadioPlaylistEntry>> parseXspf(QStringView text, const QUrl& baseURL, const StreamFilter& accepts)
{
    StationCollector collector(baseURL, accepts, text.size());
    const VeskStatus read = RadioXspfReader::read(text, [&](const QString& location, const QString& title) {
        collector.add(VeskText::trimmed(location), title);
        return !collector.isFull();
    });
    if (!read && !read.error().isCancelled())
        return read.error();
    if (!read)
        return QList<RadioPlaylistEntry>();
    return collector.take();
}

// ASX "<ref href=...>" in any letter case, by a tolerant scan: such files are
// often not well-formed XML (a bare "&" in a query is common).
QList<RadioPlaylistEntry> parseAsx(const QString& text, const QUrl& baseURL, const StreamFilter& accepts)
{
    static const QRegularExpression ref(QStringLiteral("<ref\\s[^>]*?href\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')"),
        QRegularExpression::CaseInsensitiveOption);
    StationCollector collector(baseURL, accepts, text.size());
    qsizetype matches = 0;
    auto it = ref.globalMatch(text);
    while (it.hasNext() && !collector.isFull()) {
        if (matches++ % kCancellationStride == 0 && VeskTaskContext::isCancelled())
            return {};
        const auto match = it.next();
        QString href = match.captured(1).isNull() ? match.captured(2) : match.captured(1);
        href.replace(QLatin1String("&amp;"), QLatin1String("&"), Qt::CaseInsensitive);
        collector.add(VeskText::trimmed(href), QString());
    }
    return collector.take();
}

} // namespace

VeskResult<QList<RadioPlaylistEntry>> read(const QString& text, const QUrl& baseURL, const StreamFilter& accepts)
{
    QStringView body(text);
    if (body.startsWith(u'\uFEFF'))
        body = body.sliced(1);
    const QStringView content = VeskText::trimmedView(body);
    if (content.startsWith(u'<')) {
        if (content.contains(QLatin1String("<asx"), Qt::CaseInsensitive))
            return parseAsx(content.toString(), baseURL, accepts);
        return parseXspf(content, baseURL, accepts);
    }
    return parseLines(body.toString(), baseURL, accepts);
}

bool isHttpLiveStreamingPlaylist(const QString& text)
{
    static const QRegularExpression directive(QStringLiteral("^\\s*#EXT-X-"),
        QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    return directive.match(text).hasMatch();
}

VeskResult<QList<RadioPlaylistEntry>> readFile(const QString& path, const StreamFilter& accepts)
{
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();
    const auto bytes = VeskAtomicPersistence::readBoundedFile(path, kMaximumLocalFileBytes);
    if (!bytes)
        return QList<RadioPlaylistEntry>();
    const QString text = VeskText::decodeTextFile(*bytes);
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();
    const QString folder = VeskAtomicPersistence::parentDirectory(path);
    auto stations = read(text, QUrl::fromLocalFile(folder + QLatin1Char('/')), accepts);
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();
    return stations;
}

} // namespace vesk::RadioPlaylistParser
