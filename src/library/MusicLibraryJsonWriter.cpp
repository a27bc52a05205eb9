#include "MusicLibraryJsonWriter.h"

#include "LibraryTimestamp.h"

#include <array>
#include <charconv>
#include <cmath>

namespace vesk::MusicLibraryJsonWriter {

namespace {

// Room the fixed parts of one record take (keys, numbers, dates, punctuation).
constexpr qsizetype kTrackOverheadBytes = 520;
constexpr qsizetype kFolderOverheadBytes = 160;
constexpr qsizetype kPlaylistOverheadBytes = 320;
constexpr qsizetype kRuleOverheadBytes = 120;

class Emitter {
public:
    Emitter(QByteArray& out, Layout layout) : m_out(out), m_indented(layout == Layout::indented) { }

    bool failed() const { return m_failed; }

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }

    void key(std::string_view name)
    {
        separate();
        m_out.append('"');
        m_out.append(name.data(), static_cast<qsizetype>(name.size()));
        m_out.append(m_indented ? "\" : " : "\":");
        m_afterKey = true;
    }

    void string(const QString& text)
    {
        separate();
        appendString(text);
    }

    void integer(qint64 value)
    {
        separate();
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        m_out.append(buffer, result.ptr - buffer);
    }

    void number(double value)
    {
        separate();
        if (!std::isfinite(value)) {
            m_failed = true;
            m_out.append('0');
            return;
        }
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        m_out.append(buffer, result.ptr - buffer);
    }

    void flag(bool value)
    {
        separate();
        m_out.append(value ? "true" : "false");
    }

    void date(const QDateTime& value)
    {
        separate();
        m_out.append('"');
        LibraryTimestamp::appendFormatted(value, m_out);
        m_out.append('"');
    }

    void uuid(const QUuid& value)
    {
        separate();
        m_out.append('"');
        m_out.append(value.toByteArray(QUuid::WithoutBraces).toUpper());
        m_out.append('"');
    }

    void rawString(std::string_view text)
    {
        separate();
        m_out.append('"');
        m_out.append(text.data(), static_cast<qsizetype>(text.size()));
        m_out.append('"');
    }

private:
    void open(char bracket)
    {
        separate();
        m_out.append(bracket);
        m_first[++m_depth] = true;
    }

    void close(char bracket)
    {
        const bool empty = m_first[m_depth];
        --m_depth;
        if (m_indented && !empty)
            newline();
        m_out.append(bracket);
    }

    void newline()
    {
        m_out.append('\n');
        for (int i = 0; i < m_depth; ++i)
            m_out.append("  ", 2);
    }

    // Comma and line break before a value or key, none after a key.
    void separate()
    {
        if (m_afterKey) {
            m_afterKey = false;
            return;
        }
        if (m_depth == 0)
            return;
        if (!m_first[m_depth])
            m_out.append(',');
        m_first[m_depth] = false;
        if (m_indented)
            newline();
    }

    void appendString(const QString& text)
    {
        static constexpr char hex[] = "0123456789abcdef";
        m_out.append('"');
        const char16_t* s = reinterpret_cast<const char16_t*>(text.utf16());
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n; ++i) {
            char32_t c = s[i];
            if (c < 0x80) {
                if (c == u'"' || c == u'\\') {
                    const char escaped[2] = {'\\', static_cast<char>(c)};
                    m_out.append(escaped, 2);
                } else if (c >= 0x20) {
                    m_out.append(static_cast<char>(c));
                } else if (c == u'\n') {
                    m_out.append("\\n", 2);
                } else if (c == u'\r') {
                    m_out.append("\\r", 2);
                } else if (c == u'\t') {
                    m_out.append("\\t", 2);
                } else if (c == u'\b') {
                    m_out.append("\\b", 2);
                } else if (c == u'\f') {
                    m_out.append("\\f", 2);
                } else {
                    const char escaped[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                    m_out.append(escaped, 6);
                }
                continue;
            }
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
                ++i;
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                c = 0xFFFD; // a lone surrogate has no UTF-8 form
            }
            char bytes[4];
            int count = 0;
            if (c < 0x800) {
                bytes[0] = static_cast<char>(0xC0 | (c >> 6));
                bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
                count = 2;
            } else if (c < 0x10000) {
                bytes[0] = static_cast<char>(0xE0 | (c >> 12));
                bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
                count = 3;
            } else {
                bytes[0] = static_cast<char>(0xF0 | (c >> 18));
                bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
                count = 4;
            }
            m_out.append(bytes, count);
        }
        m_out.append('"');
    }

    QByteArray& m_out;
    bool m_indented;
    bool m_afterKey = false;
    bool m_failed = false;
    int m_depth = 0;
    std::array<bool, 16> m_first{};
};

template <typename T, typename Emit>
void optionalField(Emitter& e, std::string_view name, const std::optional<T>& value, Emit emit)
{
    if (value) {
        e.key(name);
        emit(*value);
    }
}

void writeTrack(Emitter& e, const LibraryTrackRecord& r)
{
    auto text = [&](const QString& s) { e.string(s); };
    auto integer = [&](qint64 v) { e.integer(v); };
    auto number = [&](double v) { e.number(v); };
    auto flag = [&](bool v) { e.flag(v); };
    // Keys in ascending byte order.
    e.beginObject();
    e.key("album"); e.string(r.album);
    optionalField(e, "albumArtist", r.albumArtist, text);
    e.key("artist"); e.string(r.artist);
    optionalField(e, "barcode", r.barcode, text);
    optionalField(e, "bpm", r.bpm, integer);
    optionalField(e, "comment", r.comment, text);
    e.key("composer"); e.string(r.composer);
    e.key("customVolume"); e.number(r.customVolume);
    e.key("dateAdded"); e.date(r.dateAdded);
    optionalField(e, "discCount", r.discCount, integer);
    optionalField(e, "discNumber", r.discNumber, integer);
    optionalField(e, "endTime", r.endTime, number);
    e.key("fileFormat"); e.string(r.fileFormat);
    e.key("genre"); e.string(r.genre);
    e.key("id"); e.string(r.id);
    optionalField(e, "isCompilation", r.isCompilation, flag);
    e.key("isFavorite"); e.flag(r.isFavorite);
    optionalField(e, "lastPlayed", r.lastPlayed, [&](const QDateTime& d) { e.date(d); });
    optionalField(e, "lyricist", r.lyricist, text);
    optionalField(e, "lyrics", r.lyrics, text);
    e.key("movement"); e.string(r.movement);
    optionalField(e, "originalReleaseDate", r.originalReleaseDate, text);
    e.key("path"); e.string(r.path);
    e.key("playCount"); e.integer(r.playCount);
    e.key("rating"); e.integer(r.rating);
    optionalField(e, "sortAlbum", r.sortAlbum, text);
    optionalField(e, "sortArtist", r.sortArtist, text);
    optionalField(e, "sortTitle", r.sortTitle, text);
    e.key("startTime"); e.number(r.startTime);
    e.key("title"); e.string(r.title);
    optionalField(e, "trackCount", r.trackCount, integer);
    optionalField(e, "trackNumber", r.trackNumber, integer);
    optionalField(e, "virtualArtworkSearchTerm", r.virtualArtworkSearchTerm, text);
    optionalField(e, "virtualSegmentEnd", r.virtualSegmentEnd, number);
    optionalField(e, "virtualSegmentStart", r.virtualSegmentStart, number);
    optionalField(e, "virtualSubtitle", r.virtualSubtitle, text);
    e.key("work"); e.string(r.work);
    optionalField(e, "year", r.year, integer);
    e.endObject();
}

void writeFolder(Emitter& e, const PlaylistFolder& f)
{
    e.beginObject();
    e.key("createdAt"); e.date(f.createdAt);
    e.key("id"); e.uuid(f.id);
    e.key("name"); e.string(f.name);
    optionalField(e, "parentID", f.parentID, [&](const QUuid& u) { e.uuid(u); });
    e.endObject();
}

void writeRule(Emitter& e, const SmartPlaylistRule& rule)
{
    e.beginObject();
    e.key("comparison"); e.rawString(rawValue(rule.comparison));
    e.key("field"); e.rawString(rawValue(rule.field));
    e.key("id"); e.uuid(rule.id);
    e.key("value"); e.string(rule.value);
    e.endObject();
}

void writePlaylist(Emitter& e, const SavedPlaylist& p)
{
    e.beginObject();
    e.key("createdAt"); e.date(p.createdAt);
    optionalField(e, "folderID", p.folderID, [&](const QUuid& u) { e.uuid(u); });
    e.key("id"); e.uuid(p.id);
    e.key("kind"); e.rawString(rawValue(p.kind));
    e.key("matchesAllRules"); e.flag(p.matchesAllRules);
    e.key("modifiedAt"); e.date(p.modifiedAt);
    e.key("name"); e.string(p.name);
    e.key("rules");
    e.beginArray();
    for (const SmartPlaylistRule& rule : p.rules)
        writeRule(e, rule);
    e.endArray();
    optionalField(e, "smartLimit", p.smartLimit, [&](qint64 v) { e.integer(v); });
    optionalField(e, "smartSortAscending", p.smartSortAscending, [&](bool v) { e.flag(v); });
    optionalField(e, "smartSortField", p.smartSortField, [&](SmartPlaylistSortField f) { e.rawString(rawValue(f)); });
    e.key("trackIDs");
    e.beginArray();
    for (const QString& id : p.trackIDs)
        e.string(id);
    e.endArray();
    e.endObject();
}

qsizetype textBytes(const QString& s)
{
    return s.size() + s.size() / 2; // mostly ASCII; the buffer grows if not
}

qsizetype textBytes(const std::optional<QString>& s)
{
    return s ? textBytes(*s) : 0;
}

qsizetype estimatedSize(const MusicLibrarySnapshot& snapshot)
{
    qsizetype total = 64;
    for (const LibraryTrackRecord& r : snapshot.tracks) {
        total += kTrackOverheadBytes + textBytes(r.id) + textBytes(r.path) + textBytes(r.title)
            + textBytes(r.artist) + textBytes(r.album) + textBytes(r.genre) + textBytes(r.composer)
            + textBytes(r.work) + textBytes(r.movement) + textBytes(r.albumArtist) + textBytes(r.lyricist)
            + textBytes(r.comment) + textBytes(r.lyrics) + textBytes(r.sortTitle) + textBytes(r.sortArtist)
            + textBytes(r.sortAlbum) + textBytes(r.virtualSubtitle) + textBytes(r.virtualArtworkSearchTerm);
    }
    for (const PlaylistFolder& f : snapshot.folders)
        total += kFolderOverheadBytes + textBytes(f.name);
    for (const SavedPlaylist& p : snapshot.playlists) {
        total += kPlaylistOverheadBytes + textBytes(p.name) + p.rules.size() * kRuleOverheadBytes;
        for (const QString& id : p.trackIDs)
            total += textBytes(id) + 4;
    }
    return total;
}

} // namespace

VeskResult<QByteArray> write(const MusicLibrarySnapshot& snapshot, Layout layout)
{
    QByteArray out;
    out.reserve(layout == Layout::compact ? estimatedSize(snapshot) : estimatedSize(snapshot) * 2);
    Emitter e(out, layout);
    e.beginObject();
    e.key("folders");
    e.beginArray();
    for (const PlaylistFolder& folder : snapshot.folders)
        writeFolder(e, folder);
    e.endArray();
    e.key("playlists");
    e.beginArray();
    for (const SavedPlaylist& playlist : snapshot.playlists)
        writePlaylist(e, playlist);
    e.endArray();
    e.key("tracks");
    e.beginArray();
    for (const LibraryTrackRecord& track : snapshot.tracks)
        writeTrack(e, track);
    e.endArray();
    e.key("version");
    e.integer(snapshot.version);
    e.endObject();
    if (e.failed())
        return VeskError::generic(QStringLiteral("The music library holds a number that cannot be saved."));
    return out;
}

} // namespace vesk::MusicLibraryJsonWriter
