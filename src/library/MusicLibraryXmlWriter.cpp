/*
 * Serializes the library into the sink's buffer as nested property list dictionaries, flushing as
 * it goes. Tracks are written first because each one's persistent ID is kept by position, and the
 * playlists after them refer to tracks through those kept IDs. DictWriter lays out single entries,
 * while the enclosing tags are appended by hand around it, so every opened element has to be
 * closed by the code that opened it. A cancellation or a failed flush ends the work at once and
 * leaves a partial document behind.
 */
#include "MusicLibraryXmlWriter.h"

#include "LibraryNormalization.h"
#include "LibraryTimestamp.h"

#include <core/VeskPaths.h>
#include <core/VeskTaskContext.h>

#include <QDir>
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace vesk::MusicLibraryXmlWriter {

namespace {

// Leaves the plist element open; write() closes it after the root dictionary.
constexpr char kHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

bool allowedInXml(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

// The text escaped for element content; characters XML 1.0 forbids (and
// unpaired surrogates) become U+FFFD, a carriage return a character
// reference so that readers do not fold it into a line feed. Written straight
// into the buffer's bytes: a UTF-16 unit takes at most five.
void appendEscaped(QByteArray& out, QStringView text)
{
    const qsizetype start = out.size();
    // Reserves the worst case up front so that the loop can write through a raw pointer without
    // bounds checks. "A&B" reserves 15 bytes and uses 7, and the final resize cuts off the rest.
    // Nothing may resize the buffer in between, or the pointers would dangle.
    out.resize(start + text.size() * 5);
    char* const begin = out.data();
    char* o = begin + start;
    const char16_t* s = text.utf16();
    const qsizetype n = text.size();
    auto put = [&o](const char* text, int length) {
        std::memcpy(o, text, static_cast<size_t>(length));
        o += length;
    };
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = s[i];
        if (c < 0x80) {
            // Quotation marks pass unchanged, which is fine in element content but would not be in
            // an attribute value.
            if (c >= 0x20 && c != '&' && c != '<' && c != '>') {
                *o++ = static_cast<char>(c);
                continue;
            }
            // Each continue moves on to the next character. Only the default case leaves the
            // switch, so a forbidden control character reaches the UTF-8 encoder below as U+FFFD.
            switch (c) {
            case '&': put("&amp;", 5); continue;
            case '<': put("&lt;", 4); continue;
            case '>': put("&gt;", 4); continue;
            case '\r': put("&#13;", 5); continue;
            case '\t':
            case '\n': *o++ = static_cast<char>(c); continue;
            default: c = 0xFFFD; break;
            }
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
            // Joins a valid pair into one code point and skips its second half: D83D DE00 becomes
            // U+1F600, written as F0 9F 98 80. A high surrogate without a partner falls to the
            // next branch.
            c = QChar::surrogateToUcs4(static_cast<char16_t>(c), s[i + 1]);
            ++i;
        } else if (QChar::isSurrogate(c) || !allowedInXml(c)) {
            c = 0xFFFD;
        }
        // Encodes by hand as UTF-8 in two, three or four bytes; U+00E9, for example, becomes C3
        // A9. ASCII never gets here, as it was handled above.
        if (c < 0x800) {
            *o++ = static_cast<char>(0xC0 | (c >> 6));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *o++ = static_cast<char>(0xE0 | (c >> 12));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *o++ = static_cast<char>(0xF0 | (c >> 18));
            *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    out.resize(o - begin);
}

void appendInteger(QByteArray& out, qint64 value)
{
    // The longest qint64 takes 20 characters with its sign, so the conversion always fits.
    // std::to_chars writes no terminator, hence the length from the end pointer.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr - digits);
}

// Entries of one dictionary at a fixed indentation, in the layout plistlib
// writes: tabs, one element per line.
class DictWriter {
public:
    // Holds a reference to the buffer, which must outlive the writer. It writes entries only; the
    // caller writes the surrounding dict tags at one tab less.
    DictWriter(QByteArray& out, int depth) : m_out(out), m_depth(depth) { }

    // The name is not escaped, so it must be free of markup characters. A value element has to
    // follow each key.
    void key(const char* name)
    {
        indent();
        m_out.append("<key>").append(name).append("</key>\n");
    }
    void string(const char* name, QStringView value)
    {
        key(name);
        indent();
        m_out.append("<string>");
        appendEscaped(m_out, value);
        m_out.append("</string>\n");
    }
    // Appends the value unescaped, so it suits only text that cannot contain markup, such as the
    // hexadecimal digits from persistentID().
    void ascii(const char* name, const QByteArray& value)
    {
        key(name);
        indent();
        m_out.append("<string>").append(value).append("</string>\n");
    }
    void integer(const char* name, qint64 value)
    {
        key(name);
        indent();
        m_out.append("<integer>");
        appendInteger(m_out, value);
        m_out.append("</integer>\n");
    }
    void boolean(const char* name, bool value)
    {
        key(name);
        indent();
        m_out.append(value ? "<true/>\n" : "<false/>\n");
    }
    void date(const char* name, const QDateTime& value)
    {
        key(name);
        indent();
        m_out.append("<date>");
        LibraryTimestamp::appendFormatted(value, m_out);
        m_out.append("</date>\n");
    }
    // An absent value drops the key as well, since a key without a value would break the
    // dictionary.
    void optionalString(const char* name, const LibraryOptionalText& value)
    {
        if (value)
            string(name, *value);
    }
    void optionalInteger(const char* name, const LibraryOptionalInteger& value)
    {
        if (value)
            integer(name, *value);
    }
    void indent() { m_out.append(m_depth, '\t'); }

private:
    QByteArray& m_out;
    int m_depth;
};

// Whether the file URL of `path` is "file://" and the path itself, spaces
// written "%20": an absolute path already in standard form ("." and ".."
// resolved, no empty component, no trailing slash) made only of characters a
// URL keeps as they are.
bool isPlainStandardPath(QStringView path)
{
    if (path.isEmpty() || path.front() != u'/' || (path.size() > 1 && path.back() == u'/'))
        return false;
    qsizetype componentStart = 1;
    // Runs one step past the end and treats that position as a slash, so the last component is
    // checked like the others. "/a/../b" fails at "..", and "/" alone fails on its empty
    // component.
    for (qsizetype i = 1; i <= path.size(); ++i) {
        const char16_t c = i < path.size() ? path[i].unicode() : u'/';
        if (c == u'/') {
            const QStringView component = path.sliced(componentStart, i - componentStart);
            if (component.isEmpty() || component == u"." || component == u"..")
                return false;
            componentStart = i + 1;
            continue;
        }
        // Leaves out "&", "<", "%" and all non-ASCII characters, which is why appendLocation() can
        // copy an accepted path without escaping and narrow each unit to one byte.
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
            || c == u'.' || c == u'_' || c == u'-' || c == u'~' || c == u' ';
        if (!plain)
            return false;
    }
    return true;
}

// The dictionary key and "Track ID" must be the same number, the position counted from 1. The `id`
// is the caller's persistent ID, which playlist items repeat.
void writeTrack(QByteArray& out, const LibraryTrackRecord& record, qsizetype position, const QByteArray& id)
{
    out.append("\t\t<key>");
    appendInteger(out, position + 1);
    out.append("</key>\n\t\t<dict>\n");
    DictWriter d(out, 3);
    d.integer("Track ID", position + 1);
    d.ascii("Persistent ID", id);
    d.string("Name", record.title);
    d.string("Artist", record.artist);
    d.optionalString("Album Artist", record.albumArtist);
    d.string("Album", record.album);
    d.string("Genre", record.genre);
    d.string("Composer", record.composer);
    d.optionalString("Lyricist", record.lyricist);
    d.optionalInteger("Year", record.year);
    d.optionalString("Release Date", record.originalReleaseDate);
    d.optionalInteger("Track Number", record.trackNumber);
    d.optionalInteger("Track Count", record.trackCount);
    d.optionalInteger("Disc Number", record.discNumber);
    d.optionalInteger("Disc Count", record.discCount);
    d.optionalInteger("BPM", record.bpm);
    d.optionalString("Comments", record.comment);
    d.optionalString("Lyrics", record.lyrics);
    d.optionalString("Barcode", record.barcode);
    d.optionalString("Sort Name", record.sortTitle);
    d.optionalString("Sort Artist", record.sortArtist);
    d.optionalString("Sort Album", record.sortAlbum);
    if (record.isCompilation)
        d.boolean("Compilation", *record.isCompilation);
    // Scales stars to a range of 0 to 100: 4 becomes 80, and an out-of-range 7 is clamped to 5 and
    // becomes 100.
    d.integer("Rating", std::clamp<qint64>(record.rating, 0, 5) * 20);
    d.integer("Play Count", record.playCount);
    if (record.lastPlayed)
        d.date("Play Date UTC", *record.lastPlayed);
    d.date("Date Added", record.dateAdded);
    // Written out by hand because appendLocation() appends to the buffer itself and has already
    // escaped its text; string() would escape it a second time.
    d.key("Location");
    d.indent();
    out.append("<string>");
    appendLocation(out, record.path);
    out.append("</string>\n");
    d.string("Kind", record.fileFormat);
    out.append("\t\t</dict>\n");
}

} // namespace

void appendLocation(QByteArray& out, const QString& path)
{
    if (!isPlainStandardPath(path)) {
        const QUrl location = VeskPaths::standardizedFileURL(QUrl::fromLocalFile(path));
        // Percent encoding leaves "&" in a path as it is, so the URL still needs XML escaping.
        appendEscaped(out, location.toString(QUrl::FullyEncoded));
        return;
    }
    out.append("file://");
    for (const QChar c : path) {
        if (c == u' ')
            out.append("%20", 3);
        else
            out.append(static_cast<char>(c.unicode()));
    }
}

QByteArray persistentID(const QString& text)
{
    quint64 hash = 0xcbf29ce484222325ULL;
    auto mix = [&hash](unsigned char byte) {
        // FNV-1a mixes the byte in before it multiplies; the other order would give different IDs.
        // The product wraps modulo 2^64 by unsigned arithmetic.
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    };
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    // ASCII text is hashed without a UTF-8 copy. The result equals that of the other branch, so
    // this choice never changes an ID.
    const bool ascii = std::all_of(units, units + text.size(), [](char16_t c) { return c < 0x80; });
    if (ascii) {
        for (qsizetype i = 0; i < text.size(); ++i)
            mix(static_cast<unsigned char>(units[i])); // the UTF-8 bytes of ASCII are its units
    } else {
        for (const char c : text.toUtf8())
            mix(static_cast<unsigned char>(c));
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    QByteArray id(16, Qt::Uninitialized);
    // Fills from the last digit backwards, lowest four bits first: a hash ending in 2F sets id[15]
    // to F and id[14] to 2. Leading zeros stay, so the length is always 16.
    for (int i = 15; i >= 0; --i, hash >>= 4)
        id[i] = kHex[hash & 15];
    return id;
}

VeskStatus write(VeskStreamedDataSink& sink, const LibraryRecordList& tracks,
    const QList<PlaylistFolder>& folders, const QList<SavedPlaylist>& playlists, const LibraryTrackIndex& trackIndex)
{
    QByteArray& out = sink.buffer();
    out.append(kHeader);
    out.append("<dict>\n");
    {
        DictWriter root(out, 1);
        root.integer("Major Version", 1);
        root.integer("Minor Version", 1);
        root.string("Application Version", u"Vesk");
        root.integer("Features", 5);
        root.boolean("Show Content Ratings", true);
        root.string("Music Folder", QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/Music/")).toString(QUrl::FullyEncoded));
        root.key("Tracks");
    }
    // Holds the ID of tracks[k] at index k; the playlist loop relies on that order.
    QList<QByteArray> ids;
    ids.reserve(tracks.size());
    out.append(tracks.isEmpty() ? "\t<dict/>\n" : "\t<dict>\n");
    for (qsizetype k = 0; k < tracks.size(); ++k) {
        if (k % 1024 == 0) {
            if (VeskStatus status = VeskTaskContext::checkCancellation(); !status)
                return status;
        }
        ids.append(persistentID(tracks[k].id));
        writeTrack(out, tracks[k], k, ids.back());
        if (VeskStatus flushed = sink.flushIfFull(); !flushed)
            return flushed;
    }
    if (!tracks.isEmpty())
        out.append("\t</dict>\n");

    LibraryFolderNamesMap folderNames;
    for (const SavedPlaylist& playlist : playlists) {
        // Folder names are resolved at most once, and only when some smart playlist needs them;
        // otherwise the map passed on below stays empty.
        if (playlist.kind == SavedPlaylistKind::smart && LibraryPlaylistMembershipResolver::usesPlaylistFolder(playlist)) {
            auto names = LibraryPlaylistMembershipResolver::folderNamesByTrackID(folders, playlists, true);
            if (!names)
                return names.error();
            folderNames = std::move(*names);
            break;
        }
    }

    out.append("\t<key>Playlists</key>\n");
    out.append(playlists.isEmpty() ? "\t<array/>\n" : "\t<array>\n");
    for (qsizetype i = 0; i < playlists.size(); ++i) {
        if (i % 64 == 0) {
            if (VeskStatus status = VeskTaskContext::checkCancellation(); !status)
                return status;
        }
        const SavedPlaylist& playlist = playlists[i];
        auto members = LibraryPlaylistMembershipResolver::members(playlist, tracks, trackIndex, folderNames, true);
        if (!members)
            return members.error();
        out.append("\t\t<dict>\n");
        DictWriter d(out, 3);
        d.string("Name", playlist.name);
        // The hash depends on the exact spelling, so the upper-case form without braces must stay
        // fixed for a playlist to keep its ID between exports.
        d.ascii("Playlist Persistent ID", persistentID(playlist.id.toString(QUuid::WithoutBraces).toUpper()));
        d.boolean("All Items", true);
        d.key("Playlist Items");
        d.indent();
        // The array opens with its first item, so that a list with none is
        // written as an empty array.
        bool anyItem = false;
        for (qsizetype j = 0; j < members->size(); ++j) {
            if (j % 1024 == 0) {
                if (VeskStatus status = VeskTaskContext::checkCancellation(); !status)
                    return status;
                // Flushing inside the list too keeps one very long playlist from piling up in the
                // buffer.
                if (VeskStatus flushed = sink.flushIfFull(); !flushed)
                    return flushed;
            }
            const qint64 member = (*members)[j];
            // Members are positions in `tracks`. One out of range is skipped, and without an index
            // no item can be written.
            if (member < 0 || member >= tracks.size() || trackIndex.isEmpty())
                continue;
            // The item names the first record that carries this id.
            const auto found = trackIndex.constFind(LibraryNormalization::canonicalID(tracks[member].id));
            // The position found must also lie within `ids`. Two records sharing a canonical ID
            // thus both yield the ID of the one the index names.
            if (found == trackIndex.constEnd() || *found < 0 || *found >= ids.size())
                continue;
            if (!anyItem)
                out.append("<array>\n");
            out.append("\t\t\t\t<dict>\n\t\t\t\t\t<key>Persistent ID</key>\n\t\t\t\t\t<string>")
                .append(ids[*found])
                .append("</string>\n\t\t\t\t</dict>\n");
            anyItem = true;
        }
        // The indentation for the value was written before the loop, so only a filled array needs
        // a new one for its closing tag.
        if (anyItem) {
            d.indent();
            out.append("</array>\n");
        } else {
            out.append("<array/>\n");
        }
        out.append("\t\t</dict>\n");
        if (VeskStatus flushed = sink.flushIfFull(); !flushed)
            return flushed;
    }
    if (!playlists.isEmpty())
        out.append("\t</array>\n");
    out.append("</dict>\n</plist>\n");
    // A cancellation that arrives after the last periodic check is still reported, even though the
    // document is complete in the buffer or sink.
    return VeskTaskContext::checkCancellation();
}

} // namespace vesk::MusicLibraryXmlWriter
