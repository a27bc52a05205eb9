#include "MusicLibraryXmlReader.h"

#include "LibraryTimestamp.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskPaths.h"
#include "core/VeskPosixCalls.h"
#include "core/VeskTaskContext.h"
#include "core/xml/VeskXmlStreamParser.h"

#include <QLocale>
#include <QStringDecoder>
#include <QHash>
#include <QSet>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vesk::MusicLibraryXmlReader {

namespace {

constexpr qsizetype kBlockBytes = 1'048'576;
constexpr qsizetype kMaximumPathBytes = 4'096;

struct PlistEntry;

// One property-list value below a track or playlist entry. Only these
// subtrees are ever built, one at a time; everything else streams past.
struct PlistValue {
    enum class Kind { String, Integer, Real, True, False, Date, Dict, Array, Unreadable };
    Kind kind = Kind::Unreadable;
    std::string text;
    // Dictionary entries in document order; a repeated key is read from its
    // last entry.
    std::vector<PlistEntry> entries;
    std::vector<PlistValue> items;
    // Set while a dictionary has read a key and waits for its value.
    std::optional<std::string> pendingKey;
};

struct PlistEntry {
    std::string key;
    PlistValue value;
};

// ---- Value readers ---------------------------------------------------------

std::string_view trimmedAscii(std::string_view text)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

std::optional<qint64> parseDecimalInteger(std::string_view text)
{
    text = trimmedAscii(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    // Magnitudes are gathered as unsigned so that the most negative value
    // reads; anything beyond 64 bits is absent.
    unsigned long long magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const unsigned digit = static_cast<unsigned>(c - '0');
        if (magnitude > (std::numeric_limits<unsigned long long>::max() - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    constexpr unsigned long long kMaximum = static_cast<unsigned long long>(std::numeric_limits<qint64>::max());
    if (negative) {
        if (magnitude > kMaximum + 1)
            return std::nullopt;
        return magnitude == kMaximum + 1 ? std::numeric_limits<qint64>::min() : -static_cast<qint64>(magnitude);
    }
    if (magnitude > kMaximum)
        return std::nullopt;
    return static_cast<qint64>(magnitude);
}

// A finite double from the whole text in the C locale; NaN, infinities and
// values beyond double's range are absent.
std::optional<double> parseFiniteDouble(std::string_view text)
{
    text = trimmedAscii(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A real's integer value, truncated toward zero; absent beyond 64 bits.
std::optional<qint64> truncatedInteger(double value)
{
    const double truncated = std::trunc(value);
    if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0))
        return std::nullopt;
    return static_cast<qint64>(truncated);
}

QString numberText(const PlistValue& value)
{
    if (value.kind == PlistValue::Kind::Integer) {
        if (const auto number = parseDecimalInteger(value.text))
            return QString::number(*number);
        return QString();
    }
    if (const auto number = parseFiniteDouble(value.text))
        return QString::number(*number, 'g', QLocale::FloatingPointShortest);
    return QString();
}

std::optional<QString> readText(const PlistValue* value)
{
    if (!value)
        return std::nullopt;
    QString text;
    switch (value->kind) {
    case PlistValue::Kind::String:
        text = QString::fromUtf8(value->text.data(), static_cast<qsizetype>(value->text.size())).trimmed();
        break;
    case PlistValue::Kind::Integer:
    case PlistValue::Kind::Real:
        text = numberText(*value);
        break;
    case PlistValue::Kind::True:
        return QStringLiteral("1");
    case PlistValue::Kind::False:
        return QStringLiteral("0");
    default:
        return std::nullopt;
    }
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<qint64> readInteger(const PlistValue* value)
{
    if (!value)
        return std::nullopt;
    switch (value->kind) {
    case PlistValue::Kind::String:
    case PlistValue::Kind::Integer:
        return parseDecimalInteger(value->text);
    case PlistValue::Kind::Real:
        if (const auto number = parseFiniteDouble(value->text))
            return truncatedInteger(*number);
        return std::nullopt;
    case PlistValue::Kind::True:
        return 1;
    case PlistValue::Kind::False:
        return 0;
    default:
        return std::nullopt;
    }
}

std::optional<double> readDouble(const PlistValue* value)
{
    if (!value)
        return std::nullopt;
    switch (value->kind) {
    case PlistValue::Kind::String:
    case PlistValue::Kind::Real:
        return parseFiniteDouble(value->text);
    case PlistValue::Kind::Integer:
        if (const auto number = parseDecimalInteger(value->text))
            return static_cast<double>(*number);
        return std::nullopt;
    case PlistValue::Kind::True:
        return 1.0;
    case PlistValue::Kind::False:
        return 0.0;
    default:
        return std::nullopt;
    }
}

std::optional<bool> readBool(const PlistValue* value)
{
    if (!value)
        return std::nullopt;
    switch (value->kind) {
    case PlistValue::Kind::String: {
        const QString word = QString::fromUtf8(value->text.data(), static_cast<qsizetype>(value->text.size())).trimmed().toLower();
        if (word == u"true" || word == u"yes" || word == u"1")
            return true;
        if (word == u"false" || word == u"no" || word == u"0")
            return false;
        return std::nullopt;
    }
    case PlistValue::Kind::Integer:
    case PlistValue::Kind::Real:
        if (const auto number = readDouble(value))
            return *number != 0.0;
        return std::nullopt;
    case PlistValue::Kind::True:
        return true;
    case PlistValue::Kind::False:
        return false;
    default:
        return std::nullopt;
    }
}

std::optional<QDateTime> readDate(const PlistValue* value)
{
    if (!value)
        return std::nullopt;
    if (value->kind == PlistValue::Kind::Date)
        return LibraryTimestamp::parseInternetDateTime(std::string_view(trimmedAscii(value->text)));
    if (const auto text = readText(value))
        return LibraryTimestamp::parseInternetDateTime(QStringView(*text));
    return std::nullopt;
}

std::optional<QString> readDateText(const PlistValue* value)
{
    if (value && value->kind == PlistValue::Kind::Date) {
        if (const auto date = readDate(value))
            return QString::fromLatin1(LibraryTimestamp::format(*date));
        return std::nullopt;
    }
    return readText(value);
}

// Stars from a 0-100 rating: R / 20 rounded half away from zero, clamped to
// 0...5 before the conversion to an integer.
qint64 starRating(qint64 rating)
{
    const double stars = std::round(static_cast<double>(rating) / 20.0);
    if (stars < 1)
        return 0;
    if (stars > 5)
        return 5;
    return static_cast<qint64>(stars);
}

double gainFromVolumeAdjustment(qint64 adjustment)
{
    const double gain = std::pow(10.0, (static_cast<double>(adjustment) / 255.0 * 12.0) / 20.0);
    if (!(gain > 0))
        return 0.0;
    return std::min(gain, 2.0);
}

std::optional<double> secondsFromMilliseconds(const PlistValue* value)
{
    const auto milliseconds = readDouble(value);
    if (!milliseconds)
        return std::nullopt;
    return *milliseconds <= 0 ? 0.0 : *milliseconds / 1000.0;
}

// ---- Locations -------------------------------------------------------------

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool startsWithCaseInsensitive(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// The standardized local path of a "Location": a file URL whose host is
// empty or "localhost", whose decoded path is valid UTF-8 without NUL, at
// most 4,096 bytes and absolute. Anything else names no local file.
std::optional<QString> localPathOfLocation(std::string_view location)
{
    if (!startsWithCaseInsensitive(location, "file:"))
        return std::nullopt;
    std::string_view rest = location.substr(5);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !(host.size() == 9 && startsWithCaseInsensitive(host, "localhost")))
            return std::nullopt;
        if (slash == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(slash);
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.empty() || rest.front() != '/')
        return std::nullopt;

    QByteArray decoded;
    decoded.reserve(static_cast<qsizetype>(rest.size()));
    for (std::size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '%') {
            if (i + 2 >= rest.size())
                return std::nullopt;
            const int high = hexValue(rest[i + 1]);
            const int low = hexValue(rest[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        if (c == '\0')
            return std::nullopt;
        decoded.append(c);
        if (decoded.size() > kMaximumPathBytes)
            return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString path = decoder.decode(decoded);
    if (decoder.hasError())
        return std::nullopt;
    const QString standardized = VeskPaths::standardizedPath(QUrl::fromLocalFile(path));
    if (!standardized.startsWith(QLatin1Char('/')))
        return std::nullopt;
    return standardized;
}

// ---- Entry conversion ------------------------------------------------------

enum TrackKey : int {
    kTrackID, kPersistentID, kLocation, kName, kArtist, kAlbumArtist, kAlbum, kGenre, kComposer, kLyricist,
    kYear, kReleaseDate, kOriginalReleaseDate, kTrackNumber, kTrackCount, kDiscNumber, kDiscCount, kBPM, kWork,
    kMovementName, kMovement, kComments, kComment, kLyrics, kBarcode, kSortName, kSortArtist, kSortAlbum,
    kCompilation, kRating, kPlayCount, kPlayDateUTC, kPlayDate, kDateAdded, kVolumeAdjustment, kStartTime,
    kStopTime, kLoved, kFavorite, kTrackKeyCount
};

const std::unordered_map<std::string_view, int>& trackKeys()
{
    static const std::unordered_map<std::string_view, int> keys = {
        {"Track ID", kTrackID}, {"Persistent ID", kPersistentID}, {"Location", kLocation}, {"Name", kName},
        {"Artist", kArtist}, {"Album Artist", kAlbumArtist}, {"Album", kAlbum}, {"Genre", kGenre},
        {"Composer", kComposer}, {"Lyricist", kLyricist}, {"Year", kYear}, {"Release Date", kReleaseDate},
        {"Original Release Date", kOriginalReleaseDate}, {"Track Number", kTrackNumber},
        {"Track Count", kTrackCount}, {"Disc Number", kDiscNumber}, {"Disc Count", kDiscCount}, {"BPM", kBPM},
        {"Work", kWork}, {"Movement Name", kMovementName}, {"Movement", kMovement}, {"Comments", kComments},
        {"Comment", kComment}, {"Lyrics", kLyrics}, {"Barcode", kBarcode}, {"Sort Name", kSortName},
        {"Sort Artist", kSortArtist}, {"Sort Album", kSortAlbum}, {"Compilation", kCompilation},
        {"Rating", kRating}, {"Play Count", kPlayCount}, {"Play Date UTC", kPlayDateUTC}, {"Play Date", kPlayDate},
        {"Date Added", kDateAdded}, {"Volume Adjustment", kVolumeAdjustment}, {"Start Time", kStartTime},
        {"Stop Time", kStopTime}, {"Loved", kLoved}, {"Favorite", kFavorite},
    };
    return keys;
}

enum PlaylistKey : int {
    kPlaylistMaster, kPlaylistDistinguishedKind, kPlaylistName, kPlaylistPersistentID, kPlaylistParent,
    kPlaylistFolder, kPlaylistItems, kPlaylistKeyCount
};

const std::unordered_map<std::string_view, int>& playlistKeys()
{
    static const std::unordered_map<std::string_view, int> keys = {
        {"Master", kPlaylistMaster}, {"Distinguished Kind", kPlaylistDistinguishedKind}, {"Name", kPlaylistName},
        {"Playlist Persistent ID", kPlaylistPersistentID}, {"Parent Persistent ID", kPlaylistParent},
        {"Folder", kPlaylistFolder}, {"Playlist Items", kPlaylistItems},
    };
    return keys;
}

// The values of a dictionary's known keys, the last entry of a repeated key
// winning; unknown keys are passed over.
template <int Count>
std::array<const PlistValue*, Count> slotsOf(const PlistValue& dict, const std::unordered_map<std::string_view, int>& keys)
{
    std::array<const PlistValue*, Count> slots{};
    for (const auto& [key, value] : dict.entries) {
        const auto found = keys.find(key);
        if (found != keys.end())
            slots[static_cast<std::size_t>(found->second)] = &value;
    }
    return slots;
}

// A playlist item as the document names it: by persistent id or track id.
struct PendingItem {
    QString key;
    bool byPersistentID = false;
};

struct PendingPlaylist {
    MusicXMLPlaylistImport playlist;
    std::vector<PendingItem> items;
};

// ---- The streaming reader --------------------------------------------------

class LibraryPlistHandler final : public VeskXmlHandler {
public:
    explicit LibraryPlistHandler(qint64 documentBytes) : m_parser(*this), m_documentBytes(documentBytes) { }
    VeskStatus feed(const char* data, std::size_t size, bool isFinal) { return m_parser.feed(data, size, isFinal); }

    void startElement(std::string_view name, const VeskXmlAttributes& attributes) override;
    void endElement(std::string_view name) override;
    void characters(std::string_view text) override;

    VeskResult<MusicXMLLibraryImport> finish();

private:
    enum class Context { Plist, RootDict, Tracks, Playlists };
    struct Frame {
        Context context;
        std::optional<std::string> pendingKey;
    };
    enum class Capture { TrackEntry, PlaylistEntry };

    void fail(const QString& message) { m_parser.stop(VeskError::decoding(message)); }
    void failMalformed() { fail(QStringLiteral("The file is not a valid property list.")); }
    static std::optional<PlistValue::Kind> valueKind(std::string_view name);
    void openText();
    std::string takeText();
    void startTopLevel(std::string_view name);
    void startCapture(std::string_view name);
    void startCapturedValue(std::string_view name);
    bool wantsKey(std::string_view key) const;
    void endCaptured();
    void finishTrack(const PlistValue& entry, const std::string& entryKey);
    void finishPlaylist(const PlistValue& entry, qsizetype index);
    void resetTracks();

    VeskXmlStreamParser m_parser;
    qint64 m_documentBytes = 0;
    int m_depth = 0;
    int m_skipDepth = 0;
    bool m_inKey = false;
    bool m_textOpen = false;
    bool m_textOversized = false;
    std::string m_text;
    std::vector<Frame> m_frames;
    bool m_rootSeen = false;
    bool m_rootIsDict = false;
    qsizetype m_rootEntries = 0;
    bool m_tracksValid = false;

    std::vector<PlistValue> m_build;
    Capture m_capture = Capture::TrackEntry;
    std::string m_captureKey;
    qsizetype m_captureIndex = 0;

    QList<MusicXMLTrackImport> m_tracks;
    QHash<QString, QString> m_pathByTrackID;
    QHash<QString, QString> m_pathByPersistentID;
    QSet<QString> m_acceptedPaths;
    qsizetype m_countedTrackEntries = 0;

    std::vector<PendingPlaylist> m_playlists;
    qsizetype m_playlistPosition = 0;
};

std::optional<PlistValue::Kind> LibraryPlistHandler::valueKind(std::string_view name)
{
    using Kind = PlistValue::Kind;
    if (name == "string")
        return Kind::String;
    if (name == "integer")
        return Kind::Integer;
    if (name == "real")
        return Kind::Real;
    if (name == "true")
        return Kind::True;
    if (name == "false")
        return Kind::False;
    if (name == "date")
        return Kind::Date;
    if (name == "dict")
        return Kind::Dict;
    if (name == "array")
        return Kind::Array;
    if (name == "data")
        return Kind::Unreadable;
    return std::nullopt;
}

void LibraryPlistHandler::openText()
{
    m_textOpen = true;
    m_textOversized = false;
    m_text.clear();
}

std::string LibraryPlistHandler::takeText()
{
    m_textOpen = false;
    std::string text = std::move(m_text);
    m_text.clear();
    return text;
}

void LibraryPlistHandler::characters(std::string_view text)
{
    if (m_skipDepth > 0 || !m_textOpen || m_textOversized)
        return;
    // A value over the limit is dropped at once, never gathered.
    if (m_text.size() + text.size() > static_cast<std::size_t>(kMaximumValueBytes)) {
        m_textOversized = true;
        std::string().swap(m_text);
        return;
    }
    m_text.append(text);
}

void LibraryPlistHandler::startElement(std::string_view name, const VeskXmlAttributes&)
{
    if (++m_depth > kMaximumDepth) {
        fail(QStringLiteral("The file nests its values deeper than %1 levels.").arg(kMaximumDepth));
        return;
    }
    if (m_skipDepth > 0) {
        ++m_skipDepth;
        return;
    }
    if (m_textOpen) {
        failMalformed(); // an element inside a key or a text value
        return;
    }
    if (!m_build.empty())
        startCapturedValue(name);
    else
        startTopLevel(name);
}

void LibraryPlistHandler::startTopLevel(std::string_view name)
{
    if (m_frames.empty() && !m_rootSeen && name == "plist") {
        m_frames.push_back({Context::Plist, std::nullopt});
        return;
    }
    if (m_frames.empty() || m_frames.back().context == Context::Plist) {
        if (m_rootSeen) {
            failMalformed();
            return;
        }
        m_rootSeen = true;
        if (name == "dict") {
            m_rootIsDict = true;
            m_frames.push_back({Context::RootDict, std::nullopt});
        } else {
            m_skipDepth = 1;
        }
        return;
    }
    Frame& frame = m_frames.back();
    if (frame.context == Context::Playlists) {
        const qsizetype index = m_playlistPosition++;
        if (index % 64 == 0 && VeskTaskContext::isCancelled()) {
            m_parser.stop(VeskError::cancelled());
            return;
        }
        if (static_cast<qsizetype>(m_playlists.size()) >= kMaximumPlaylists) {
            m_skipDepth = 1;
            return;
        }
        m_capture = Capture::PlaylistEntry;
        m_captureIndex = index;
        startCapture(name);
        return;
    }
    // RootDict or Tracks: a key, then its value.
    if (name == "key") {
        if (frame.pendingKey) {
            failMalformed();
            return;
        }
        m_inKey = true;
        openText();
        return;
    }
    if (!frame.pendingKey || !valueKind(name)) {
        failMalformed();
        return;
    }
    std::string key = std::move(*frame.pendingKey);
    frame.pendingKey.reset();
    if (frame.context == Context::RootDict) {
        ++m_rootEntries;
        if (key == "Tracks") {
            // A repeated key counts from its last entry.
            resetTracks();
            m_tracksValid = name == "dict";
            if (m_tracksValid) {
                // A track entry takes well over 256 bytes of the document.
                m_tracks.reserve(std::min<qsizetype>(kMaximumTracks, m_documentBytes / 256 + 1));
                m_frames.push_back({Context::Tracks, std::nullopt});
            }
            else
                m_skipDepth = 1;
        } else if (key == "Playlists") {
            m_playlists.clear();
            m_playlistPosition = 0;
            if (name == "array")
                m_frames.push_back({Context::Playlists, std::nullopt});
            else
                m_skipDepth = 1;
        } else {
            m_skipDepth = 1;
        }
        return;
    }
    // An entry of "Tracks".
    if (m_tracks.size() >= kMaximumTracks) {
        m_skipDepth = 1;
        return;
    }
    if (++m_countedTrackEntries % 1024 == 0 && VeskTaskContext::isCancelled()) {
        m_parser.stop(VeskError::cancelled());
        return;
    }
    m_capture = Capture::TrackEntry;
    m_captureKey = std::move(key);
    startCapture(name);
}

void LibraryPlistHandler::startCapture(std::string_view name)
{
    const auto kind = valueKind(name);
    if (!kind) {
        failMalformed();
        return;
    }
    PlistValue value;
    value.kind = *kind;
    m_build.push_back(std::move(value));
    if (*kind != PlistValue::Kind::Dict && *kind != PlistValue::Kind::Array && *kind != PlistValue::Kind::Unreadable)
        openText();
}

// Only what conversion reads is built: the known keys of an entry, the
// items of a playlist and their two keys. Any other value streams past, and
// a container where a plain value belongs is kept as unreadable without its
// content, so memory follows what is read, never the document's shape.
bool LibraryPlistHandler::wantsKey(std::string_view key) const
{
    switch (m_build.size()) {
    case 1:
        return m_capture == Capture::TrackEntry ? trackKeys().contains(key) : playlistKeys().contains(key);
    case 3:
        return key == "Persistent ID" || key == "Track ID";
    default:
        return false;
    }
}

void LibraryPlistHandler::startCapturedValue(std::string_view name)
{
    PlistValue& parent = m_build.back();
    const auto kind = valueKind(name);
    if (parent.kind == PlistValue::Kind::Dict) {
        if (name == "key") {
            if (parent.pendingKey) {
                failMalformed();
                return;
            }
            m_inKey = true;
            openText();
            return;
        }
        if (!parent.pendingKey || !kind) {
            failMalformed();
            return;
        }
        if (!wantsKey(*parent.pendingKey)) {
            parent.pendingKey.reset();
            m_skipDepth = 1;
            return;
        }
        const bool isContainer = *kind == PlistValue::Kind::Dict || *kind == PlistValue::Kind::Array;
        const bool isItemList = m_build.size() == 1 && m_capture == Capture::PlaylistEntry
            && *kind == PlistValue::Kind::Array && *parent.pendingKey == "Playlist Items";
        if (isContainer && !isItemList) {
            parent.entries.push_back(PlistEntry{std::move(*parent.pendingKey), PlistValue{}});
            parent.pendingKey.reset();
            m_skipDepth = 1;
            return;
        }
    } else if (parent.kind == PlistValue::Kind::Array) {
        if (!kind) {
            failMalformed();
            return;
        }
        // Only the dictionaries among the first items of a playlist's list
        // are read; the rest stream past.
        const bool isItem = m_build.size() == 2 && *kind == PlistValue::Kind::Dict;
        if (!isItem || static_cast<qsizetype>(parent.items.size()) >= kMaximumItemsPerPlaylist) {
            m_skipDepth = 1;
            return;
        }
        if (parent.items.size() % 1024 == 0 && VeskTaskContext::isCancelled()) {
            m_parser.stop(VeskError::cancelled());
            return;
        }
    } else {
        // <data> and the other leaves hold no elements.
        if (parent.kind == PlistValue::Kind::Unreadable)
            m_skipDepth = 1;
        else
            failMalformed();
        return;
    }
    startCapture(name);
}

void LibraryPlistHandler::endElement(std::string_view)
{
    --m_depth;
    if (m_skipDepth > 0) {
        --m_skipDepth;
        return;
    }
    if (m_inKey) {
        m_inKey = false;
        const bool oversized = m_textOversized;
        std::string key = takeText();
        // An oversized key matches no key this reader knows.
        if (oversized)
            key.assign(1, '\0');
        if (!m_build.empty())
            m_build.back().pendingKey = std::move(key);
        else
            m_frames.back().pendingKey = std::move(key);
        return;
    }
    if (!m_build.empty()) {
        endCaptured();
        return;
    }
    if (m_frames.empty())
        return;
    const Frame& frame = m_frames.back();
    if (frame.pendingKey) {
        failMalformed(); // a key without its value
        return;
    }
    m_frames.pop_back();
}

void LibraryPlistHandler::endCaptured()
{
    PlistValue value = std::move(m_build.back());
    m_build.pop_back();
    if (m_textOpen) {
        const bool oversized = m_textOversized;
        value.text = takeText();
        if (oversized) {
            value.kind = PlistValue::Kind::Unreadable;
            std::string().swap(value.text);
        }
    }
    if (value.pendingKey) {
        failMalformed();
        return;
    }
    if (m_build.empty()) {
        if (m_capture == Capture::TrackEntry)
            finishTrack(value, m_captureKey);
        else
            finishPlaylist(value, m_captureIndex);
        return;
    }
    PlistValue& parent = m_build.back();
    if (parent.kind == PlistValue::Kind::Dict) {
        parent.entries.push_back(PlistEntry{std::move(*parent.pendingKey), std::move(value)});
        parent.pendingKey.reset();
    } else {
        parent.items.push_back(std::move(value));
    }
}

void LibraryPlistHandler::resetTracks()
{
    m_tracks.clear();
    m_pathByTrackID.clear();
    m_pathByPersistentID.clear();
    m_acceptedPaths.clear();
    m_countedTrackEntries = 0;
}

void LibraryPlistHandler::finishTrack(const PlistValue& entry, const std::string& entryKey)
{
    if (entry.kind != PlistValue::Kind::Dict || entry.entries.empty())
        return;
    const auto slot = slotsOf<kTrackKeyCount>(entry, trackKeys());
    const PlistValue* location = slot[kLocation];
    if (!location || location->kind != PlistValue::Kind::String)
        return;
    const auto path = localPathOfLocation(location->text);
    if (!path || m_acceptedPaths.contains(*path))
        return;
    m_acceptedPaths.insert(*path);

    // The second of two keys is consulted only when the first is missing.
    const auto either = [&slot](int first, int second) { return slot[static_cast<std::size_t>(first)] ? slot[static_cast<std::size_t>(first)] : slot[static_cast<std::size_t>(second)]; };
    const auto text = [&slot](int key) { return readText(slot[static_cast<std::size_t>(key)]); };
    const auto integer = [&slot](int key) { return readInteger(slot[static_cast<std::size_t>(key)]); };

    MusicXMLTrackImport track;
    track.sourceTrackID = text(kTrackID).value_or(QString::fromUtf8(entryKey.data(), static_cast<qsizetype>(entryKey.size())));
    track.persistentID = text(kPersistentID);
    track.url = QUrl::fromLocalFile(*path);
    track.title = text(kName);
    track.artist = text(kArtist);
    track.albumArtist = text(kAlbumArtist);
    track.album = text(kAlbum);
    track.genre = text(kGenre);
    track.composer = text(kComposer);
    track.lyricist = text(kLyricist);
    track.year = integer(kYear);
    track.originalReleaseDate = readDateText(either(kReleaseDate, kOriginalReleaseDate));
    track.trackNumber = integer(kTrackNumber);
    track.trackCount = integer(kTrackCount);
    track.discNumber = integer(kDiscNumber);
    track.discCount = integer(kDiscCount);
    track.bpm = integer(kBPM);
    track.work = text(kWork);
    track.movement = readText(either(kMovementName, kMovement));
    track.comment = readText(either(kComments, kComment));
    track.lyrics = text(kLyrics);
    track.barcode = text(kBarcode);
    track.sortTitle = text(kSortName);
    track.sortArtist = text(kSortArtist);
    track.sortAlbum = text(kSortAlbum);
    track.isCompilation = readBool(slot[kCompilation]);
    if (const auto rating = integer(kRating))
        track.rating = starRating(*rating);
    track.playCount = integer(kPlayCount);
    track.lastPlayed = readDate(either(kPlayDateUTC, kPlayDate));
    track.dateAdded = readDate(slot[kDateAdded]);
    if (const auto adjustment = integer(kVolumeAdjustment))
        track.customVolume = gainFromVolumeAdjustment(*adjustment);
    track.startTime = secondsFromMilliseconds(slot[kStartTime]);
    track.endTime = secondsFromMilliseconds(slot[kStopTime]);
    track.isFavorite = readBool(either(kLoved, kFavorite));

    m_pathByTrackID.insert(track.sourceTrackID, *path);
    if (track.persistentID && !track.persistentID->isEmpty())
        m_pathByPersistentID.insert(*track.persistentID, *path);
    m_tracks.push_back(std::move(track));
}

void LibraryPlistHandler::finishPlaylist(const PlistValue& entry, qsizetype index)
{
    if (entry.kind != PlistValue::Kind::Dict)
        return;
    const auto slot = slotsOf<kPlaylistKeyCount>(entry, playlistKeys());
    if (readBool(slot[kPlaylistMaster]).value_or(false) || slot[kPlaylistDistinguishedKind])
        return;
    PendingPlaylist pending;
    MusicXMLPlaylistImport& playlist = pending.playlist;
    playlist.name = readText(slot[kPlaylistName]).value_or(QStringLiteral("Playlist"));
    playlist.externalID = readText(slot[kPlaylistPersistentID]).value_or(QStringLiteral("playlist-%1").arg(index));
    playlist.parentExternalID = readText(slot[kPlaylistParent]);
    playlist.isFolder = readBool(slot[kPlaylistFolder]).value_or(false);
    if (const PlistValue* items = slot[kPlaylistItems]; items && items->kind == PlistValue::Kind::Array) {
        pending.items.reserve(items->items.size());
        for (const PlistValue& item : items->items) {
            if (item.kind != PlistValue::Kind::Dict)
                continue;
            const PlistValue* persistentID = nullptr;
            const PlistValue* trackID = nullptr;
            for (const auto& [key, value] : item.entries) {
                if (key == "Persistent ID")
                    persistentID = &value;
                else if (key == "Track ID")
                    trackID = &value;
            }
            if (auto key = readText(persistentID))
                pending.items.push_back({std::move(*key), true});
            else if (auto key = readText(trackID))
                pending.items.push_back({std::move(*key), false});
        }
    }
    m_playlists.push_back(std::move(pending));
}

VeskResult<MusicXMLLibraryImport> LibraryPlistHandler::finish()
{
    MusicXMLLibraryImport result;
    // The root must be a dictionary with entries and "Tracks" a dictionary;
    // otherwise the document yields nothing, its playlists included.
    if (!m_rootIsDict || m_rootEntries == 0 || !m_tracksValid)
        return result;
    result.playlists.reserve(static_cast<qsizetype>(m_playlists.size()));
    for (PendingPlaylist& pending : m_playlists) {
        QSet<QString> seen;
        QStringList& paths = pending.playlist.trackPaths;
        paths.reserve(static_cast<qsizetype>(pending.items.size()));
        qsizetype position = 0;
        for (const PendingItem& item : pending.items) {
            if (position++ % 1024 == 0 && VeskTaskContext::isCancelled())
                return VeskError::cancelled();
            const QHash<QString, QString>& map = item.byPersistentID ? m_pathByPersistentID : m_pathByTrackID;
            const auto found = map.constFind(item.key);
            if (found == map.constEnd())
                continue;
            if (!seen.contains(*found)) {
                seen.insert(*found);
                paths.push_back(*found);
            }
        }
        result.playlists.push_back(std::move(pending.playlist));
    }
    result.tracks = std::move(m_tracks);
    if (VeskTaskContext::isCancelled())
        return VeskError::cancelled();
    return result;
}

// ---- Feeding ---------------------------------------------------------------

VeskError fileError(VeskFileErrorCode code, const QString& path, const QString& message)
{
    return VeskError::file(code, path, message);
}

VeskError openError(const VeskError& error, const QString& path)
{
    if (error.isPosix(ENOENT) || error.isPosix(ENOTDIR))
        return VeskError{VeskError::Domain::Posix, error.code, path, QStringLiteral("The file does not exist.")};
    if (error.isPosix(ELOOP) || error.isFile(VeskFileErrorCode::fileReadUnsupportedScheme))
        return fileError(VeskFileErrorCode::fileReadUnsupportedScheme, path, QStringLiteral("The file is not a regular file."));
    return VeskError{error.domain, error.code, path, QStringLiteral("The file could not be read.")};
}

VeskStatus checkLeadingBytes(const char* data, qsizetype size)
{
    static constexpr std::string_view kBinaryMagic = "bplist";
    if (size >= static_cast<qsizetype>(kBinaryMagic.size()) && std::string_view(data, kBinaryMagic.size()) == kBinaryMagic)
        return VeskError::decoding(QStringLiteral("The file is a binary property list; only the XML form can be read."));
    return {};
}

} // namespace

VeskResult<MusicXMLLibraryImport> parseMusicLibraryXMLData(const QByteArray& data)
{
    if (data.isEmpty())
        return fileError(VeskFileErrorCode::fileReadTooLarge, {}, QStringLiteral("The file is empty."));
    if (data.size() > kMaximumFileBytes)
        return fileError(VeskFileErrorCode::fileReadTooLarge, {}, QStringLiteral("The file is larger than 512 MiB."));
    if (auto status = checkLeadingBytes(data.constData(), data.size()); !status)
        return status.error();
    LibraryPlistHandler handler(data.size());
    for (qsizetype offset = 0; offset < data.size(); offset += kBlockBytes) {
        if (VeskTaskContext::isCancelled())
            return VeskError::cancelled();
        const qsizetype length = std::min(kBlockBytes, data.size() - offset);
        if (auto status = handler.feed(data.constData() + offset, static_cast<std::size_t>(length), false); !status)
            return status.error();
    }
    if (auto status = handler.feed(nullptr, 0, true); !status)
        return status.error();
    return handler.finish();
}

VeskResult<MusicXMLLibraryImport> parseMusicLibraryXML(const QString& path)
{
    auto opened = VeskAtomicPersistence::openRegularFile(path);
    if (!opened)
        return openError(opened.error(), path);
    struct Closer {
        int descriptor;
        ~Closer() { posixcalls::closeFile(descriptor); }
    } closer{opened->descriptor};
    if (opened->size < 1)
        return fileError(VeskFileErrorCode::fileReadTooLarge, path, QStringLiteral("The file is empty."));
    if (opened->size > kMaximumFileBytes)
        return fileError(VeskFileErrorCode::fileReadTooLarge, path, QStringLiteral("The file is larger than 512 MiB."));
    const VeskError changed = fileError(VeskFileErrorCode::fileReadCorruptFile, path, QStringLiteral("The file changed while it was read."));

    LibraryPlistHandler handler(opened->size);
    QByteArray block(kBlockBytes, Qt::Uninitialized);
    qint64 gathered = 0;
    while (true) {
        if (VeskTaskContext::isCancelled())
            return VeskError::cancelled();
        // One byte more than the size fstat reported shows a file that grew.
        const qint64 room = opened->size - gathered;
        const qint64 wanted = room > 0 ? std::min<qint64>(room, kBlockBytes) : 1;
        const ssize_t count = posixcalls::readSome(opened->descriptor, block.data(), static_cast<std::size_t>(wanted));
        if (count < 0)
            return VeskError{VeskError::Domain::Posix, errno, path, QStringLiteral("The file could not be read.")};
        if (count == 0)
            break;
        if (room <= 0)
            return changed;
        if (gathered == 0) {
            if (auto status = checkLeadingBytes(block.constData(), static_cast<qsizetype>(count)); !status)
                return VeskError{status.error().domain, status.error().code, path, status.error().message};
        }
        gathered += count;
        if (auto status = handler.feed(block.constData(), static_cast<std::size_t>(count), false); !status) {
            VeskError error = status.error();
            error.path = path;
            return error;
        }
    }
    if (gathered != opened->size)
        return changed;
    if (auto status = handler.feed(nullptr, 0, true); !status) {
        VeskError error = status.error();
        error.path = path;
        return error;
    }
    return handler.finish();
}

} // namespace vesk::MusicLibraryXmlReader
