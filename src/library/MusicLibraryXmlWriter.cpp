#include "MusicLibraryXmlWriter.h"

#include "LibraryNormalization.h"
#include "LibraryTimestamp.h"

#include <core/VeskPaths.h>
#include <core/VeskTaskContext.h>

#include <QDir>
#include <QUrl>

#include <algorithm>

namespace vesk::MusicLibraryXmlWriter {

namespace {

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
// reference so that readers do not fold it into a line feed.
void appendEscaped(QByteArray& out, QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(c)) {
            c = 0xFFFD;
        }
        if (!allowedInXml(c))
            c = 0xFFFD;
        switch (c) {
        case '&': out.append("&amp;"); continue;
        case '<': out.append("&lt;"); continue;
        case '>': out.append("&gt;"); continue;
        case '\r': out.append("&#13;"); continue;
        default: break;
        }
        if (c < 0x80) {
            out.append(static_cast<char>(c));
        } else if (c < 0x800) {
            out.append(static_cast<char>(0xC0 | (c >> 6)));
            out.append(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.append(static_cast<char>(0xE0 | (c >> 12)));
            out.append(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.append(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.append(static_cast<char>(0xF0 | (c >> 18)));
            out.append(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.append(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.append(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
}

// Entries of one dictionary at a fixed indentation, in the layout plistlib
// writes: tabs, one element per line.
class DictWriter {
public:
    DictWriter(QByteArray& out, int depth) : m_out(out), m_depth(depth) { }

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
        m_out.append("<integer>").append(QByteArray::number(value)).append("</integer>\n");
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

void writeTrack(QByteArray& out, const LibraryTrackRecord& record, qsizetype position, const QByteArray& id)
{
    const QByteArray trackID = QByteArray::number(position + 1);
    out.append("\t\t<key>").append(trackID).append("</key>\n\t\t<dict>\n");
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
    d.integer("Rating", std::clamp<qint64>(record.rating, 0, 5) * 20);
    d.integer("Play Count", record.playCount);
    if (record.lastPlayed)
        d.date("Play Date UTC", *record.lastPlayed);
    d.date("Date Added", record.dateAdded);
    const QUrl location = VeskPaths::standardizedFileURL(QUrl::fromLocalFile(record.path));
    d.string("Location", location.toString(QUrl::FullyEncoded));
    d.string("Kind", record.fileFormat);
    out.append("\t\t</dict>\n");
}

} // namespace

QByteArray persistentID(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    quint64 hash = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return QByteArray::number(hash, 16).toUpper().rightJustified(16, '0');
}

VeskResult<QByteArray> write(const QList<LibraryTrackRecord>& tracks, const QList<PlaylistFolder>& folders,
    const QList<SavedPlaylist>& playlists, const LibraryTrackIndex& trackIndex)
{
    QByteArray out;
    // Reserved up front, so that the document is never copied to grow: a
    // record takes about 1.3 KB, a playlist item about 100 bytes.
    qsizetype playlistItems = 0;
    for (const SavedPlaylist& playlist : playlists)
        playlistItems += playlist.trackIDs.size();
    out.reserve(4096 + tracks.size() * qsizetype(1400) + playlists.size() * qsizetype(512) + playlistItems * 112);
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
    QList<QByteArray> ids;
    ids.reserve(tracks.size());
    out.append(tracks.isEmpty() ? "\t<dict/>\n" : "\t<dict>\n");
    for (qsizetype k = 0; k < tracks.size(); ++k) {
        if (k % 1024 == 0) {
            if (VeskStatus status = VeskTaskContext::checkCancellation(); !status)
                return status.error();
        }
        ids.append(persistentID(tracks[k].id));
        writeTrack(out, tracks[k], k, ids.back());
    }
    if (!tracks.isEmpty())
        out.append("\t</dict>\n");

    LibraryFolderNamesMap folderNames;
    for (const SavedPlaylist& playlist : playlists) {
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
                return status.error();
        }
        const SavedPlaylist& playlist = playlists[i];
        auto members = LibraryPlaylistMembershipResolver::members(playlist, tracks, trackIndex, folderNames, true);
        if (!members)
            return members.error();
        out.append("\t\t<dict>\n");
        DictWriter d(out, 3);
        d.string("Name", playlist.name);
        d.ascii("Playlist Persistent ID", persistentID(playlist.id.toString(QUuid::WithoutBraces).toUpper()));
        d.boolean("All Items", true);
        d.key("Playlist Items");
        // The items go straight into the document; an empty list is then
        // rewritten as an empty array.
        d.indent();
        const qsizetype arrayStart = out.size();
        out.append("<array>\n");
        bool anyItem = false;
        for (qsizetype j = 0; j < members->size(); ++j) {
            if (j % 1024 == 0) {
                if (VeskStatus status = VeskTaskContext::checkCancellation(); !status)
                    return status.error();
            }
            const qint64 member = (*members)[j];
            if (member < 0 || member >= tracks.size() || trackIndex.isEmpty())
                continue;
            // The item names the first record that carries this id.
            const auto found = trackIndex.constFind(LibraryNormalization::canonicalID(tracks[member].id));
            if (found == trackIndex.constEnd() || *found < 0 || *found >= ids.size())
                continue;
            out.append("\t\t\t\t<dict>\n\t\t\t\t\t<key>Persistent ID</key>\n\t\t\t\t\t<string>")
                .append(ids[*found])
                .append("</string>\n\t\t\t\t</dict>\n");
            anyItem = true;
        }
        if (anyItem) {
            d.indent();
            out.append("</array>\n");
        } else {
            out.truncate(arrayStart);
            out.append("<array/>\n");
        }
        out.append("\t\t</dict>\n");
    }
    if (!playlists.isEmpty())
        out.append("\t</array>\n");
    out.append("</dict>\n</plist>\n");
    if (VeskStatus status = VeskTaskContext::checkCancellation(); !status)
        return status.error();
    return out;
}

} // namespace vesk::MusicLibraryXmlWriter
