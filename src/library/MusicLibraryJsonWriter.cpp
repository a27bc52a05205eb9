/*
 * Turns a library snapshot into one JSON document. writeDocument walks folders, playlists and
 * tracks, and the record functions push keys and values through an Emitter, which holds the write
 * position, the nesting state and the failures so far. Without a sink the emitter fills one buffer
 * sized from an estimate and trims it at the end; with a sink it hands its bytes on between
 * records and starts its buffer again. The single calls report no failure: the two write functions
 * ask the emitter once the document has been walked.
 */
#include "MusicLibraryJsonWriter.h"

#include "core/VeskMemoryAdvice.h"
#include "core/VeskStreamedDataSink.h"
#include "LibraryTimestamp.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace vesk::MusicLibraryJsonWriter {

namespace {

// Room the fixed parts of one record take (keys, numbers, dates, punctuation).
constexpr qsizetype kTrackOverheadBytes = 520;
constexpr qsizetype kFolderOverheadBytes = 160;
constexpr qsizetype kPlaylistOverheadBytes = 320;
// Also has to cover the rule's value text, since estimatedSize adds no text length for rules.
constexpr qsizetype kRuleOverheadBytes = 120;

// How much a streaming emitter holds before it hands its bytes on.
constexpr qsizetype kStreamedBlockBytes = 1024 * 1024;

// Writes straight into the buffer's bytes; the buffer is kept larger than
// what is written and cut to size at the end. With a sink, the bytes go on
// to it a block at a time between records, so the buffer stays small.
class Emitter {
public:
    // Keeps a reference to `out`, so the caller's buffer must outlive the emitter. `expectedBytes`
    // counts only without a sink.
    Emitter(QByteArray& out, Layout layout, qsizetype expectedBytes, VeskStreamedDataSink* sink = nullptr)
        : m_out(out), m_indented(layout == Layout::indented), m_sink(sink)
    {
        // Two blocks, because drain runs only between records: a buffer just short of one block
        // can still take about another block of record before it has to grow.
        m_out.resize(sink ? kStreamedBlockBytes * 2 : std::max<qsizetype>(expectedBytes, 4096));
        m_data = m_out.data();
        if (!sink)
            adviseHugePages(m_data, static_cast<size_t>(m_out.size()));
    }

    // Only a number that is not finite sets this; a sink's failure is kept apart in sinkStatus.
    bool failed() const { return m_failed; }
    // What handing the bytes on to the sink gave, if anything failed.
    const VeskStatus& sinkStatus() const { return m_sinkStatus; }

    // Between records: hands a full block on to the sink.
    void drain()
    {
        // Below one block nothing moves: at 1048575 bytes the buffer stays, at 1048576 all of it
        // goes. A block handed on may therefore be longer than 1 MiB, and it ends where a record
        // ends.
        if (m_sink && m_position >= kStreamedBlockBytes)
            handOn();
    }

    // Must be the last call. With a sink it hands on the remainder, however short; without one it
    // cuts the buffer to the bytes written and gives back the spare room, after which m_data may
    // no longer point at the buffer.
    void finish()
    {
        if (m_sink) {
            handOn();
            return;
        }
        m_out.resize(m_position);
        m_out.squeeze();
    }

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }

    // The name goes out unescaped, so it must hold no quote, backslash or control character.
    // Exactly one value has to follow, as the flag set here makes the next separate call skip its
    // comma and line break.
    void key(std::string_view name)
    {
        separate();
        // One opening quote and at most four closing bytes in the indented layout make five, so
        // six is enough.
        ensure(static_cast<qsizetype>(name.size()) + 6);
        m_data[m_position++] = '"';
        put(name);
        put(m_indented ? std::string_view("\" : ") : std::string_view("\":"));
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
        // The longest 64-bit value, -9223372036854775808, takes 20 characters, so the conversion
        // cannot run out of room and its error needs no check.
        ensure(24);
        const auto result = std::to_chars(m_data + m_position, m_data + m_position + 24, value);
        m_position = result.ptr - m_data;
    }

    void number(double value)
    {
        separate();
        // Without a precision to_chars gives the shortest text that reads back as the same double,
        // at most 24 characters, such as -2.2250738585072014e-308.
        ensure(32);
        // JSON has no form for NaN or infinity. The 0 only keeps the syntax going; the flag makes
        // write drop the whole document.
        if (!std::isfinite(value)) {
            m_failed = true;
            m_data[m_position++] = '0';
            return;
        }
        const auto result = std::to_chars(m_data + m_position, m_data + m_position + 32, value);
        m_position = result.ptr - m_data;
    }

    void flag(bool value)
    {
        separate();
        ensure(5);
        put(value ? std::string_view("true") : std::string_view("false"));
    }

    void date(const QDateTime& value)
    {
        separate();
        m_scratch.clear();
        LibraryTimestamp::appendFormatted(value, m_scratch);
        ensure(m_scratch.size() + 2);
        m_data[m_position++] = '"';
        put(std::string_view(m_scratch.constData(), static_cast<size_t>(m_scratch.size())));
        m_data[m_position++] = '"';
    }

    // Written in upper case without braces, 36 characters with the hyphens.
    void uuid(const QUuid& value)
    {
        rawString(value.toByteArray(QUuid::WithoutBraces).toUpper().toStdString());
    }

    // For text known to need no escaping, here UUIDs and the raw values of enumerations. Anything
    // a user can type must go through string instead.
    void rawString(std::string_view text)
    {
        separate();
        ensure(static_cast<qsizetype>(text.size()) + 2);
        m_data[m_position++] = '"';
        put(text);
        m_data[m_position++] = '"';
    }

private:
    // Makes room for `bytes` more at the write position. It grows by half or to the need plus
    // 4096, whichever is more: 4096 bytes with 4000 used and 200 asked for become max(6144, 8296)
    // = 8296. Growing can move the buffer, so m_data is fetched again and a pointer taken before
    // this call must not be used after it.
    void ensure(qsizetype bytes)
    {
        if (m_position + bytes <= m_out.size())
            return;
        m_out.resize(std::max(m_out.size() + m_out.size() / 2, m_position + bytes + 4096));
        m_data = m_out.data();
        adviseHugePages(m_data, static_cast<size_t>(m_out.size()));
    }

    // Copies without checking for room; the caller must have called ensure for at least this many
    // bytes.
    void put(std::string_view text)
    {
        std::memcpy(m_data + m_position, text.data(), text.size());
        m_position += static_cast<qsizetype>(text.size());
    }

    // The separator is written before the depth goes up, so the comma belongs to the enclosing
    // container. The deepest path is document, playlists, playlist, rules, rule: level 5 of the 16
    // that m_first holds, with level 0 standing for outside the document.
    void open(char bracket)
    {
        separate();
        ensure(1);
        m_data[m_position++] = bracket;
        m_first[++m_depth] = true;
    }

    // An empty container closes on the same line, as in []. Otherwise the depth is lowered before
    // the line break, so the bracket lines up with the line that opened it.
    void close(char bracket)
    {
        const bool empty = m_first[m_depth];
        --m_depth;
        if (m_indented && !empty)
            newline();
        ensure(1);
        m_data[m_position++] = bracket;
    }

    void newline()
    {
        // One line break and two spaces a level: at depth 3 that is 7 bytes.
        ensure(1 + 2 * m_depth);
        m_data[m_position++] = '\n';
        for (int i = 0; i < m_depth; ++i) {
            m_data[m_position++] = ' ';
            m_data[m_position++] = ' ';
        }
    }

    // Comma and line break before a value or key, none after a key.
    void separate()
    {
        // The key has already placed the comma and line break for this pair, so its value follows
        // directly.
        if (m_afterKey) {
            m_afterKey = false;
            return;
        }
        // The outermost value has nothing before it.
        if (m_depth == 0)
            return;
        if (!m_first[m_depth]) {
            ensure(1);
            m_data[m_position++] = ',';
        }
        // From here on the container counts as not empty, which both the next comma and the line
        // break in close depend on.
        m_first[m_depth] = false;
        if (m_indented)
            newline();
    }

    // Converts UTF-16 to UTF-8 and escapes in the same pass, writing through a local pointer. That
    // pointer stays good because all the room is reserved up front and nothing in the loop can
    // grow the buffer.
    void appendString(const QString& text)
    {
        static constexpr char hex[] = "0123456789abcdef";
        const char16_t* s = reinterpret_cast<const char16_t*>(text.utf16());
        const qsizetype n = text.size();
        // Six bytes a unit is the worst case: unescaped, a single unit takes at most three bytes
        // and a surrogate pair four for its two units. Three units reserve 20 bytes, quotes
        // included.
        ensure(n * 6 + 2); // an escaped control character takes six bytes
        char* out = m_data + m_position;
        *out++ = '"';
        for (qsizetype i = 0; i < n; ++i) {
            char32_t c = s[i];
            if (c < 0x80) {
                if (c >= 0x20 && c != u'"' && c != u'\\') {
                    *out++ = static_cast<char>(c);
                    continue;
                }
                *out++ = '\\';
                switch (c) {
                case u'"': *out++ = '"'; break;
                case u'\\': *out++ = '\\'; break;
                case u'\n': *out++ = 'n'; break;
                case u'\r': *out++ = 'r'; break;
                case u'\t': *out++ = 't'; break;
                case u'\b': *out++ = 'b'; break;
                case u'\f': *out++ = 'f'; break;
                default:
                    *out++ = 'u';
                    *out++ = '0';
                    *out++ = '0';
                    *out++ = hex[c >> 4];
                    *out++ = hex[c & 15];
                }
                continue;
            }
            // Joins a high and a low surrogate into one code point and steps over the second unit.
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The bound on i keeps a
            // high surrogate at the very end from looking past the text.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
                ++i;
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                c = 0xFFFD; // a lone surrogate has no UTF-8 form
            }
            // UTF-8 by size: two bytes below 0x800, three below 0x10000, four above. For example
            // 0xE9 becomes C3 A9.
            if (c < 0x800) {
                *out++ = static_cast<char>(0xC0 | (c >> 6));
                *out++ = static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                *out++ = static_cast<char>(0xE0 | (c >> 12));
                *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                *out++ = static_cast<char>(0x80 | (c & 0x3F));
            } else {
                *out++ = static_cast<char>(0xF0 | (c >> 18));
                *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                *out++ = static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        *out++ = '"';
        m_position = out - m_data;
    }

    // After the first failed append nothing more goes to the sink and that first error is kept.
    // The position is reset even then, so the buffer does not pile up what is no longer wanted.
    void handOn()
    {
        if (m_sinkStatus && m_position > 0)
            m_sinkStatus = m_sink->append(m_data, m_position);
        m_position = 0;
    }

    QByteArray& m_out;
    // Start of m_out's bytes; must be fetched again whenever m_out is resized.
    char* m_data = nullptr;
    qsizetype m_position = 0;
    bool m_indented;
    // Null when the whole document is to stay in m_out.
    VeskStreamedDataSink* m_sink = nullptr;
    VeskStatus m_sinkStatus;
    bool m_afterKey = false;
    bool m_failed = false;
    int m_depth = 0;
    // For each depth, true until the first entry is written there; open sets it anew for each
    // container.
    std::array<bool, 16> m_first{};
    QByteArray m_scratch;
};

// An absent value leaves its key out altogether, not written as null. `emit` must write exactly
// one value, since the key is already out when it runs.
template <typename T, typename Emit>
void optionalField(Emitter& e, std::string_view name, const std::optional<T>& value, Emit emit)
{
    if (value) {
        e.key(name);
        emit(*value);
    }
}

template <typename Emit>
void optionalField(Emitter& e, std::string_view name, const LibraryOptionalText& value, Emit emit)
{
    if (value) {
        e.key(name);
        emit(*value);
    }
}

template <typename Emit>
void optionalField(Emitter& e, std::string_view name, LibraryOptionalInteger value, Emit emit)
{
    if (value) {
        e.key(name);
        emit(*value);
    }
}

// The order of the calls is the order in the file, so a new field has to go in at its sorted
// place, not at the end.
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
    // An empty text counts as absent here, unlike album or genre, which are written even when
    // empty.
    if (!r.fileIdentity.isEmpty()) {
        e.key("fileIdentity"); e.string(r.fileIdentity);
    }
    e.key("genre"); e.string(r.genre);
    e.key("id"); e.string(r.id);
    optionalField(e, "isCompilation", r.isCompilation, flag);
    e.key("isFavorite"); e.flag(r.isFavorite);
    optionalField(e, "lastPlayed", r.lastPlayed, [&](const QDateTime& d) { e.date(d); });
    optionalField(e, "lyricist", r.lyricist, text);
    optionalField(e, "lyrics", r.lyrics, text);
    e.key("movement"); e.string(r.movement);
    // Written only when true; false leaves the key out.
    if (r.notedByWatchedFolder) {
        e.key("notedByWatchedFolder"); e.flag(true);
    }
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

// The rules and trackIDs arrays are written even when empty, while the smart settings appear only
// when they have a value. Track IDs keep their order and any repeats.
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
    return s.size() + 2; // mostly ASCII; the buffer grows if not
}

qsizetype textBytes(const LibraryOptionalText& s)
{
    return s ? textBytes(*s) : 0;
}

// A starting size, not a bound: ensure makes up for any shortfall, at the cost of a resize. Short
// texts such as the barcode are left to the fixed allowance. A folder named Rock counts 160 + 4 +
// 2 = 166 bytes, and a track ID of 36 characters in a playlist 38 + 4 = 42.
qsizetype estimatedSize(const MusicLibrarySnapshot& snapshot)
{
    qsizetype total = 64;
    for (const LibraryTrackRecord& r : snapshot.tracks) {
        total += kTrackOverheadBytes + textBytes(r.id) + textBytes(r.path) + textBytes(r.title)
            + textBytes(r.artist) + textBytes(r.album) + textBytes(r.genre) + textBytes(r.composer)
            + textBytes(r.work) + textBytes(r.movement) + textBytes(r.albumArtist) + textBytes(r.lyricist)
            + textBytes(r.comment) + textBytes(r.lyrics) + textBytes(r.sortTitle) + textBytes(r.sortArtist)
            + textBytes(r.sortAlbum) + textBytes(r.virtualSubtitle) + textBytes(r.virtualArtworkSearchTerm)
            + textBytes(r.fileIdentity);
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

// Follows the same ascending key order as the records. Every begin needs its end even after a
// failure, and finish comes last because it hands on or trims what is left.
void writeDocument(Emitter& e, const MusicLibrarySnapshot& snapshot)
{
    e.beginObject();
    // A count of zero leaves the key out.
    if (snapshot.appliedFileMoves > 0) {
        e.key("appliedFileMoves");
        e.integer(snapshot.appliedFileMoves);
    }
    e.key("folders");
    e.beginArray();
    for (const PlaylistFolder& folder : snapshot.folders)
        writeFolder(e, folder);
    e.endArray();
    e.key("playlists");
    e.beginArray();
    for (const SavedPlaylist& playlist : snapshot.playlists) {
        writePlaylist(e, playlist);
        // Drained after whole records, the only points at which a block is handed on before
        // finish.
        e.drain();
    }
    e.endArray();
    e.key("tracks");
    e.beginArray();
    for (const LibraryTrackRecord& track : snapshot.tracks) {
        writeTrack(e, track);
        e.drain();
        if (e.failed() || !e.sinkStatus())
            break; // the document is lost already
    }
    e.endArray();
    e.key("version");
    e.integer(snapshot.version);
    e.endObject();
    e.finish();
}

VeskError unsavableNumber()
{
    return VeskError::generic(QStringLiteral("The music library holds a number that cannot be saved."));
}

} // namespace

VeskResult<QByteArray> write(const MusicLibrarySnapshot& snapshot, Layout layout)
{
    QByteArray out;
    // Line breaks and indentation add much to short fields, so the indented layout starts with
    // twice the estimate.
    Emitter e(out, layout, layout == Layout::compact ? estimatedSize(snapshot) : estimatedSize(snapshot) * 2);
    writeDocument(e, snapshot);
    if (e.failed())
        return unsavableNumber();
    return out;
}

VeskStatus write(const MusicLibrarySnapshot& snapshot, VeskStreamedDataSink& sink, Layout layout)
{
    QByteArray block;
    // The expected size is not used with a sink, so the snapshot is not walked for an estimate.
    Emitter e(block, layout, 0, &sink);
    writeDocument(e, snapshot);
    // The number's failure wins over the sink's if both occurred. On either one the sink may
    // already have been given the start of the document, so what it holds is not a whole document.
    if (e.failed())
        return unsavableNumber();
    return e.sinkStatus();
}

} // namespace vesk::MusicLibraryJsonWriter
