#include "MusicLibraryJsonReader.h"

#include "LibraryFileIdentity.h"
#include "LibraryLimits.h"
#include "LibraryParallelRange.h"
#include "core/VeskMemoryAdvice.h"
#include "core/VeskPagePrefault.h"
#include "core/json/SimdjsonReading.h"
#include "LibraryStringPool.h"
#include "LibraryTimestamp.h"

#include <simdjson.h>

#if defined(__SANITIZE_ADDRESS__)
#define VESK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESK_ADDRESS_SANITIZER 1
#endif
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unistd.h>
#include <mutex>
#include <thread>
#include <vector>

namespace vesk::MusicLibraryJsonReader {

namespace dom = simdjson::dom;

namespace {

// The reason a document was rejected; the first one ends the read.
struct Failure {
    QString message;
};

using Span = std::string_view;


// ---- Locating values without parsing them --------------------------------

const char* skipWhitespace(const char* p, const char* end)
{
    while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
        ++p;
    return p;
}

// `p` at an opening quote; returns the position after the closing quote, or
// nullptr when the string does not end.
const char* skipString(const char* p, const char* end)
{
    ++p;
    while (p < end) {
        const void* found = std::memchr(p, '"', static_cast<size_t>(end - p));
        if (!found)
            return nullptr;
        const char* quote = static_cast<const char*>(found);
        const char* back = quote;
        while (back > p && back[-1] == '\\')
            --back;
        if (((quote - back) & 1) == 0)
            return quote + 1;
        p = quote + 1;
    }
    return nullptr;
}

// `p` at the first character of a value; returns the position after it.
const char* skipValue(const char* p, const char* end)
{
    if (p >= end)
        return nullptr;
    if (*p == '"')
        return skipString(p, end);
    if (*p == '{' || *p == '[') {
        int depth = 0;
        while (p < end) {
            const char c = *p;
            if (c == '"') {
                p = skipString(p, end);
                if (!p)
                    return nullptr;
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0)
                    return p + 1;
            }
            ++p;
        }
        return nullptr;
    }
    while (p < end && *p != ',' && *p != '}' && *p != ']' && *p != ' ' && *p != '\n' && *p != '\r'
        && *p != '\t')
        ++p;
    return p;
}

// How many elements a reader that lets its document go reads between two
// releases of the pages behind it.
constexpr size_t kElementsPerRelease = 512;

// The start of the memory page that holds `p`.
const char* pageStart(const char* p)
{
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    return reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(p) & ~(page - 1));
}

// Below this a list is walked on one thread.
constexpr size_t kBytesForSplittingInParts = 8 * 1024 * 1024;

// Finds on all cores where the elements of a large list of objects lie and
// where the list ends, `open` being at its '['. Each part starts at a guess
// (the first object after a comma past its share of the bytes) and the part
// before it must arrive exactly there, so a guess inside a string is caught.
// Returns nullptr for a small list, for anything but a well-formed list of
// objects, and whenever the parts do not join up: the caller then walks the
// list in order, which also words any failure.
const char* splitObjectListInParts(const char* open, const char* end, std::vector<Span>& elements)
{
    if (open >= end || *open != '[' || static_cast<size_t>(end - open) < kBytesForSplittingInParts)
        return nullptr;
    const size_t bytes = static_cast<size_t>(end - open);
    const size_t parts = std::max(1u, std::thread::hardware_concurrency());
    std::vector<const char*> starts{skipWhitespace(open + 1, end)};
    for (size_t k = 1; k < parts; ++k) {
        const char* at = std::max(open + bytes / parts * k, starts.back() + 1);
        while (at < end) {
            const auto* comma = static_cast<const char*>(std::memchr(at, ',', static_cast<size_t>(end - at)));
            if (!comma)
                break;
            const char* next = skipWhitespace(comma + 1, end);
            if (next < end && *next == '{') {
                starts.push_back(next);
                break;
            }
            at = comma + 1;
        }
    }
    struct Part {
        std::vector<Span> elements;
        const char* arrived = nullptr; // where the walk stopped; nullptr: irregular
        bool closed = false; // stopped after the list's ']'
    };
    std::vector<Part> found(starts.size());
    LibraryParallelRange::forEachPart(static_cast<qsizetype>(starts.size()), 1, [&](qsizetype begin, qsizetype last) {
        for (auto k = static_cast<size_t>(begin); k < static_cast<size_t>(last); ++k) {
            Part& part = found[k];
            const char* stop = k + 1 < starts.size() ? starts[k + 1] : end;
            const char* p = starts[k];
            while (p < stop) {
                if (*p != '{')
                    return;
                const char* elementEnd = skipValue(p, end);
                if (!elementEnd)
                    return;
                part.elements.emplace_back(p, static_cast<size_t>(elementEnd - p));
                p = skipWhitespace(elementEnd, end);
                if (p < end && *p == ',') {
                    p = skipWhitespace(p + 1, end);
                    continue;
                }
                if (p < end && *p == ']') {
                    part.closed = true;
                    ++p;
                }
                break;
            }
            part.arrived = p;
        }
    });
    for (size_t k = 0; k < found.size(); ++k) {
        if (!found[k].arrived)
            return nullptr;
        if (!found[k].closed && (k + 1 == found.size() || found[k].arrived != starts[k + 1]))
            return nullptr;
        if (found[k].closed) {
            for (size_t j = 0; j <= k; ++j)
                elements.insert(elements.end(), found[j].elements.begin(), found[j].elements.end());
            return found[k].arrived;
        }
    }
    return nullptr;
}

// ---- Field readers ---------------------------------------------------------

class Reader {
public:
    // `readableBytes`: how many bytes from `base` may be read, the padding
    // after the document included. With `releasing`, the pages of the
    // document that have been read are given back to the system as the read
    // goes on (the caller owns the buffer and needs its bytes no more).
    Reader(const char* base, size_t readableBytes, bool releasing = false)
        : m_base(base), m_end(base + readableBytes), m_releasing(releasing) { }

    std::optional<Failure> readDocument(Span document, MusicLibrarySnapshot& out);

private:
    // Parses one value in place: everything after the slice up to the end of
    // the padded buffer is readable, which is all the padding simdjson asks
    // for. The element stays valid until the next parse.
    simdjson::simdjson_result<dom::element> iterate(Span slice)
    {
        if (static_cast<size_t>(m_end - slice.data()) < slice.size() + simdjson::SIMDJSON_PADDING)
            return simdjson::CAPACITY;
#ifdef VESK_ADDRESS_SANITIZER
        // The parser library is not instrumented: read here the padding it
        // may read, so that a sanitized build reports a buffer too short.
        volatile char sink = 0;
        for (size_t i = 0; i < simdjson::SIMDJSON_PADDING; ++i)
            sink = sink + slice.data()[slice.size() + i];
#endif
        return m_parser.parse(slice.data(), slice.size(), false);
    }

    std::optional<Failure> readKey(Span quoted, std::string& key);
    // How a list's failures are worded, and how many of its elements one
    // thread reads at least.
    struct ListWords {
        const char* notAList;
        const char* missing;
        const char* malformed;
        const char* notAnObject;
        qsizetype perPart;
    };
    static constexpr ListWords kTrackWords{"the tracks are not a list", "a track is missing",
        "the track list is malformed", "a track is not an object", 4096};
    static constexpr ListWords kPlaylistWords{"the playlists are not a list", "a playlist is missing",
        "the playlist list is malformed", "a playlist is not an object", 16};

    std::optional<Failure> splitArray(Span array, qsizetype bound, const ListWords& words, std::vector<Span>& elements);
    // `elements`: where the elements lie when already known (none: the
    // list is split here).
    template <typename List, typename Record>
    std::optional<Failure> readList(Span array, qsizetype bound, const ListWords& words,
        std::optional<Failure> (Reader::*readOne)(dom::object, Record&), List& out,
        std::vector<Span> elements = {});
    std::optional<Failure> readTrack(dom::object object, LibraryTrackRecord& r);
    std::optional<Failure> readFolders(Span array, QList<PlaylistFolder>& out);
    std::optional<Failure> readPlaylist(dom::object object, SavedPlaylist& p);
    std::optional<Failure> readRule(dom::object object, SmartPlaylistRule& rule);

    dom::parser m_parser;
    LibraryStringPool m_pool;
    const char* m_base;
    const char* m_end;
    bool m_releasing = false;
};

Failure damaged(const char* what)
{
    return {QStringLiteral("The music library file is damaged: %1.").arg(QLatin1StringView(what))};
}

Failure overLimit(qint64 bound)
{
    return {safetyLimitMessage(bound)};
}

// A value that is present and not null, or nothing when it is null.
bool isNull(dom::element& value, bool& failed)
{
    failed = false;
    return value.is_null();
}

bool getText(dom::element& value, QString& out, LibraryStringPool* pool)
{
    std::string_view s;
    if (value.get_string().get(s))
        return false;
    if (pool)
        out = pool->intern(s);
    else
        out = s.empty() ? QStringLiteral("") : SimdjsonReading::text(s);
    return true;
}

bool getInteger(dom::element& value, qint64& out)
{
    int64_t v = 0;
    if (value.get_int64().get(v))
        return false;
    out = v;
    return true;
}

bool getNumber(dom::element& value, double& out)
{
    return value.get_double().get(out) == simdjson::SUCCESS;
}

bool getFlag(dom::element& value, bool& out)
{
    return value.get_bool().get(out) == simdjson::SUCCESS;
}

bool getDate(dom::element& value, QDateTime& out)
{
    std::string_view s;
    if (value.get_string().get(s))
        return false;
    const std::optional<QDateTime> date = LibraryTimestamp::parseFileDateTime(s);
    if (!date)
        return false;
    out = *date;
    return true;
}

bool getUuid(dom::element& value, QUuid& out)
{
    std::string_view s;
    if (value.get_string().get(s) || s.size() != 36)
        return false;
    out = QUuid::fromString(QLatin1StringView(s.data(), 36));
    return !out.isNull() || s == "00000000-0000-0000-0000-000000000000";
}

template <typename Enum, typename FromRaw>
bool getEnum(dom::element& value, Enum& out, FromRaw fromRaw)
{
    std::string_view s;
    if (value.get_string().get(s))
        return false;
    const std::optional<Enum> parsed = fromRaw(s);
    if (!parsed)
        return false;
    out = *parsed;
    return true;
}

// Reads an optional field: null gives absent; otherwise `get` must succeed.
template <typename T, typename Get>
bool getOptional(dom::element& value, std::optional<T>& out, Get get)
{
    bool failed = false;
    if (isNull(value, failed)) {
        out.reset();
        return !failed;
    }
    if (failed)
        return false;
    T v{};
    if (!get(value, v))
        return false;
    out = std::move(v);
    return true;
}

template <typename Get>
bool getOptional(dom::element& value, LibraryOptionalText& out, Get get)
{
    if (value.is_null()) {
        out.reset();
        return true;
    }
    QString text;
    if (!get(value, text))
        return false;
    out = std::move(text);
    return true;
}

template <typename Get>
bool getOptional(dom::element& value, LibraryOptionalInteger& out, Get get)
{
    if (value.is_null()) {
        out.reset();
        return true;
    }
    qint64 number = 0;
    if (!get(value, number))
        return false;
    out = number;
    return true;
}

// Track fields, in the order of the record.
enum TrackField : int {
    tfId, tfPath, tfTitle, tfArtist, tfAlbumArtist, tfAlbum, tfGenre, tfComposer, tfLyricist, tfYear,
    tfOriginalReleaseDate, tfTrackNumber, tfTrackCount, tfDiscNumber, tfDiscCount, tfBpm, tfWork,
    tfMovement, tfComment, tfLyrics, tfBarcode, tfSortTitle, tfSortArtist, tfSortAlbum, tfIsCompilation,
    tfRating, tfPlayCount, tfLastPlayed, tfDateAdded, tfCustomVolume, tfStartTime, tfEndTime,
    tfFileFormat, tfIsFavorite, tfVirtualSegmentStart, tfVirtualSegmentEnd, tfVirtualSubtitle,
    tfVirtualArtworkSearchTerm, tfFileIdentity, tfNotedByWatchedFolder, tfUnknown
};

constexpr std::string_view kTrackKeys[] = {"id", "path", "title", "artist", "albumArtist", "album",
    "genre", "composer", "lyricist", "year", "originalReleaseDate", "trackNumber", "trackCount",
    "discNumber", "discCount", "bpm", "work", "movement", "comment", "lyrics", "barcode", "sortTitle",
    "sortArtist", "sortAlbum", "isCompilation", "rating", "playCount", "lastPlayed", "dateAdded",
    "customVolume", "startTime", "endTime", "fileFormat", "isFavorite", "virtualSegmentStart",
    "virtualSegmentEnd", "virtualSubtitle", "virtualArtworkSearchTerm", "fileIdentity", "notedByWatchedFolder"};

constexpr quint64 bit(int field) { return quint64(1) << field; }

constexpr quint64 kRequiredTrackFields = bit(tfId) | bit(tfPath) | bit(tfTitle) | bit(tfArtist)
    | bit(tfAlbum) | bit(tfGenre) | bit(tfComposer) | bit(tfWork) | bit(tfMovement) | bit(tfRating)
    | bit(tfPlayCount) | bit(tfDateAdded) | bit(tfCustomVolume) | bit(tfStartTime) | bit(tfFileFormat)
    | bit(tfIsFavorite);

TrackField trackField(std::string_view key)
{
    // Keys are compared only with the candidates of their first letter.
    static const auto table = [] {
        std::array<std::vector<int>, 128> byFirst;
        for (int i = 0; i < tfUnknown; ++i)
            byFirst[static_cast<unsigned char>(kTrackKeys[i][0])].push_back(i);
        return byFirst;
    }();
    if (key.empty() || static_cast<unsigned char>(key[0]) >= 128)
        return tfUnknown;
    for (int candidate : table[static_cast<unsigned char>(key[0])]) {
        if (kTrackKeys[candidate] == key)
            return static_cast<TrackField>(candidate);
    }
    return tfUnknown;
}

std::optional<Failure> Reader::readKey(Span quoted, std::string& key)
{
    if (quoted.find('\\') == Span::npos) {
        key.assign(quoted.substr(1, quoted.size() - 2));
        return std::nullopt;
    }
    std::string_view s;
    if (iterate(quoted).get_string().get(s))
        return damaged("a key is not valid text");
    key.assign(s);
    return std::nullopt;
}

std::optional<Failure> Reader::readDocument(Span document, MusicLibrarySnapshot& out)
{
    const char* p = skipWhitespace(document.data(), document.data() + document.size());
    const char* end = document.data() + document.size();
    if (p >= end || *p != '{')
        return damaged("the document is not an object");
    ++p;
    bool haveVersion = false, haveTracks = false, haveFolders = false, havePlaylists = false;
    std::string key;
    // The values are found first and read after, the tracks first: their
    // part of the document, by far the largest, is let go while they are
    // read, before the playlists' track ids are made.
    struct Value {
        std::string key;
        Span text;
        std::vector<Span> trackElements;
    };
    std::vector<Value> values;
    p = skipWhitespace(p, end);
    if (p < end && *p == '}') {
        ++p;
    } else {
        while (true) {
            p = skipWhitespace(p, end);
            if (p >= end || *p != '"')
                return damaged("a key is missing");
            const char* keyEnd = skipString(p, end);
            if (!keyEnd)
                return damaged("a key does not end");
            if (auto failure = readKey(Span(p, static_cast<size_t>(keyEnd - p)), key))
                return failure;
            p = skipWhitespace(keyEnd, end);
            if (p >= end || *p != ':')
                return damaged("a colon is missing");
            p = skipWhitespace(p + 1, end);
            // The track list is by far the longest value: it is split on
            // all cores while its end is found.
            std::vector<Span> trackElements;
            const char* valueEnd = key == "tracks" ? splitObjectListInParts(p, end, trackElements) : nullptr;
            if (!valueEnd)
                valueEnd = skipValue(p, end);
            if (!valueEnd || valueEnd == p)
                return damaged("a value is missing");
            values.push_back({key, Span(p, static_cast<size_t>(valueEnd - p)), std::move(trackElements)});
            p = skipWhitespace(valueEnd, end);
            if (p < end && *p == ',') {
                ++p;
                continue;
            }
            if (p < end && *p == '}') {
                ++p;
                break;
            }
            return damaged("a comma is missing");
        }
    }
    if (skipWhitespace(p, end) != end)
        return damaged("text follows the document");
    std::stable_partition(values.begin(), values.end(), [](const Value& v) { return v.key == "tracks"; });
    for (Value& entry : values) {
        const Span value = entry.text;
        if (entry.key == "version") {
            int64_t version = 0;
            if (iterate(value).get_int64().get(version))
                return damaged("the version is not an integer");
            out.version = version;
            haveVersion = true;
        } else if (entry.key == "appliedFileMoves") {
            // Which moves of files the records already follow; a library
            // that does not say follows none of those still written down.
            int64_t applied = 0;
            if (iterate(value).get_int64().get(applied) || applied < 0)
                return damaged("the moves followed are not counted");
            out.appliedFileMoves = applied;
        } else if (entry.key == "tracks") {
            // Read straight into the blocks the store keeps: the records
            // are made once, never copied or moved from list to list.
            if (auto failure = readList(value, kMaxLibraryTracks, kTrackWords, &Reader::readTrack, out.tracks,
                    std::move(entry.trackElements)))
                return failure;
            haveTracks = true;
        } else if (entry.key == "folders") {
            if (auto failure = readFolders(value, out.folders))
                return failure;
            haveFolders = true;
        } else if (entry.key == "playlists") {
            if (auto failure = readList(value, kMaxLibraryPlaylists, kPlaylistWords, &Reader::readPlaylist, out.playlists))
                return failure;
            havePlaylists = true;
        } else if (iterate(value).error()) {
            return damaged("a value is not valid JSON"); // other keys are ignored, not left unchecked
        }
    }
    if (!haveVersion || !haveTracks || !haveFolders || !havePlaylists)
        return damaged("a required key is missing");
    return std::nullopt;
}

std::optional<Failure> Reader::splitArray(Span array, qsizetype bound, const ListWords& words,
    std::vector<Span>& elements)
{
    const char* p = array.data();
    const char* end = array.data() + array.size();
    if (*p != '[')
        return damaged(words.notAList);
    p = skipWhitespace(p + 1, end);
    if (p < end && *p == ']')
        p = end;
    while (p < end) {
        const char* elementEnd = skipValue(p, end);
        if (!elementEnd || elementEnd == p)
            return damaged(words.missing);
        elements.emplace_back(p, static_cast<size_t>(elementEnd - p));
        if (static_cast<qsizetype>(elements.size()) > bound)
            return overLimit(bound);
        p = skipWhitespace(elementEnd, end);
        if (p < end && *p == ',') {
            p = skipWhitespace(p + 1, end);
            continue;
        }
        if (p < end && *p == ']' && p + 1 == end)
            break;
        return damaged(words.malformed);
    }
    return std::nullopt;
}

// The list's elements made empty, to be read in place on all cores, and
// the one at `i` for its part to fill.
template <typename Record>
void makeEmptyElements(QList<Record>& out, qsizetype count)
{
    out.clear();
    out.reserve(count);
    adviseHugePages(out.constData(), static_cast<size_t>(count) * sizeof(Record));
    VeskPagePrefault::prefault(out.data(), static_cast<size_t>(count) * sizeof(Record));
    out.resize(count);
}

void makeEmptyElements(LibraryRecordList& out, qsizetype count)
{
    out = LibraryRecordList::ofEmptyRecords(count);
}

template <typename Record>
Record& elementAt(QList<Record>& out, qsizetype i)
{
    return out.data()[i];
}

LibraryTrackRecord& elementAt(LibraryRecordList& out, qsizetype i)
{
    return out.writableAt(i);
}

template <typename List, typename Record>
std::optional<Failure> Reader::readList(Span array, qsizetype bound, const ListWords& words,
    std::optional<Failure> (Reader::*readOne)(dom::object, Record&), List& out, std::vector<Span> elements)
{
    // First find where every element lies, so that the bound is checked
    // before any element is read and the list is allocated once.
    if (elements.empty()) {
        if (auto failure = splitArray(array, bound, words, elements))
            return failure;
    } else if (static_cast<qsizetype>(elements.size()) > bound) {
        return overLimit(bound);
    }
    makeEmptyElements(out, static_cast<qsizetype>(elements.size()));
    // Elements are read on all cores, each part with its own parser and
    // string pool; the failure reported is that of the first bad element,
    // as when reading in order.
    std::mutex failureLock;
    std::optional<std::pair<size_t, Failure>> firstFailure;
    auto fail = [&](size_t index, Failure failure) {
        const std::lock_guard<std::mutex> guard(failureLock);
        if (!firstFailure || index < firstFailure->first)
            firstFailure.emplace(index, std::move(failure));
    };
    LibraryParallelRange::forEachPart(static_cast<qsizetype>(elements.size()), words.perPart,
        [&](qsizetype begin, qsizetype end) {
            Reader part(m_base, static_cast<size_t>(m_end - m_base));
            // The bytes this part has read are let go every few hundred
            // elements: the records now hold all they had.
            const char* unreleased = elements[static_cast<size_t>(begin)].data();
            for (auto i = static_cast<size_t>(begin); i < static_cast<size_t>(end); ++i) {
                if (m_releasing && (i - static_cast<size_t>(begin)) % kElementsPerRelease == kElementsPerRelease - 1) {
                    const char* reading = elements[i].data();
                    releasePages(unreleased, static_cast<size_t>(reading - unreleased));
                    unreleased = pageStart(reading);
                }
                dom::object object;
                if (part.iterate(elements[i]).get_object().get(object)) {
                    fail(i, damaged(words.notAnObject));
                    return;
                }
                if (auto failure = (part.*readOne)(object, elementAt(out, static_cast<qsizetype>(i)))) {
                    fail(i, std::move(*failure));
                    return;
                }
            }
            if (m_releasing) {
                const Span& last = elements[static_cast<size_t>(end - 1)];
                releasePages(unreleased, static_cast<size_t>(last.data() + last.size() - unreleased));
            }
        });
    if (firstFailure)
        return std::move(firstFailure->second);
    return std::nullopt;
}

std::optional<Failure> Reader::readTrack(dom::object object, LibraryTrackRecord& r)
{
    quint64 seen = 0;
    std::string_view idBytes;
    for (dom::key_value_pair field : object) {
        const std::string_view key = field.key;
        const TrackField which = trackField(key);
        if (which == tfUnknown)
            continue;
        dom::element value = field.value;
        bool ok = true;
        switch (which) {
        case tfId: {
            std::string_view s;
            ok = value.get_string().get(s) == simdjson::SUCCESS;
            if (ok) {
                r.id = SimdjsonReading::text(s);
                idBytes = s;
            }
            break;
        }
        case tfPath: {
            std::string_view s;
            ok = value.get_string().get(s) == simdjson::SUCCESS;
            if (ok) {
                // A plain file's id is its path: hold that text once.
                if (!idBytes.empty() && s == idBytes)
                    r.path = r.id;
                else
                    r.path = SimdjsonReading::text(s);
            }
            break;
        }
        case tfTitle: ok = getText(value, r.title, nullptr); break;
        case tfArtist: ok = getText(value, r.artist, &m_pool); break;
        case tfAlbumArtist:
            ok = getOptional(value, r.albumArtist, [this](dom::element& v, QString& o) { return getText(v, o, &m_pool); });
            break;
        case tfAlbum: ok = getText(value, r.album, &m_pool); break;
        case tfGenre: ok = getText(value, r.genre, &m_pool); break;
        case tfComposer: ok = getText(value, r.composer, &m_pool); break;
        case tfLyricist:
            ok = getOptional(value, r.lyricist, [this](dom::element& v, QString& o) { return getText(v, o, &m_pool); });
            break;
        case tfYear: ok = getOptional(value, r.year, getInteger); break;
        case tfOriginalReleaseDate:
            ok = getOptional(value, r.originalReleaseDate, [this](dom::element& v, QString& o) { return getText(v, o, &m_pool); });
            break;
        case tfTrackNumber: ok = getOptional(value, r.trackNumber, getInteger); break;
        case tfTrackCount: ok = getOptional(value, r.trackCount, getInteger); break;
        case tfDiscNumber: ok = getOptional(value, r.discNumber, getInteger); break;
        case tfDiscCount: ok = getOptional(value, r.discCount, getInteger); break;
        case tfBpm: ok = getOptional(value, r.bpm, getInteger); break;
        case tfWork: ok = getText(value, r.work, &m_pool); break;
        case tfMovement: ok = getText(value, r.movement, &m_pool); break;
        case tfComment:
            ok = getOptional(value, r.comment, [](dom::element& v, QString& o) { return getText(v, o, nullptr); });
            break;
        case tfLyrics:
            ok = getOptional(value, r.lyrics, [](dom::element& v, QString& o) { return getText(v, o, nullptr); });
            break;
        case tfBarcode:
            ok = getOptional(value, r.barcode, [](dom::element& v, QString& o) { return getText(v, o, nullptr); });
            break;
        case tfSortTitle:
            ok = getOptional(value, r.sortTitle, [](dom::element& v, QString& o) { return getText(v, o, nullptr); });
            break;
        case tfSortArtist:
            ok = getOptional(value, r.sortArtist, [this](dom::element& v, QString& o) { return getText(v, o, &m_pool); });
            break;
        case tfSortAlbum:
            ok = getOptional(value, r.sortAlbum, [this](dom::element& v, QString& o) { return getText(v, o, &m_pool); });
            break;
        case tfIsCompilation: ok = getOptional(value, r.isCompilation, getFlag); break;
        case tfRating: ok = getInteger(value, r.rating); break;
        case tfPlayCount: ok = getInteger(value, r.playCount); break;
        case tfLastPlayed: ok = getOptional(value, r.lastPlayed, getDate); break;
        case tfDateAdded: ok = getDate(value, r.dateAdded); break;
        case tfCustomVolume: ok = getNumber(value, r.customVolume); break;
        case tfStartTime: ok = getNumber(value, r.startTime); break;
        case tfEndTime: ok = getOptional(value, r.endTime, getNumber); break;
        case tfFileFormat: ok = getText(value, r.fileFormat, &m_pool); break;
        case tfIsFavorite: ok = getFlag(value, r.isFavorite); break;
        case tfVirtualSegmentStart: ok = getOptional(value, r.virtualSegmentStart, getNumber); break;
        case tfVirtualSegmentEnd: ok = getOptional(value, r.virtualSegmentEnd, getNumber); break;
        case tfVirtualSubtitle:
            ok = getOptional(value, r.virtualSubtitle, [](dom::element& v, QString& o) { return getText(v, o, nullptr); });
            break;
        case tfVirtualArtworkSearchTerm:
            ok = getOptional(value, r.virtualArtworkSearchTerm, [](dom::element& v, QString& o) { return getText(v, o, nullptr); });
            break;
        case tfFileIdentity:
            // One of another form reads as none: the record only knows less.
            ok = getText(value, r.fileIdentity, nullptr);
            if (ok && !LibraryFileIdentity::isWellFormed(r.fileIdentity))
                r.fileIdentity.clear();
            break;
        case tfNotedByWatchedFolder: ok = getFlag(value, r.notedByWatchedFolder); break;
        case tfUnknown: break;
        }
        if (!ok)
            return Failure{QStringLiteral("The music library file is damaged: the track field \"%1\" holds a wrong value.")
                    .arg(QLatin1StringView(key.data(), static_cast<qsizetype>(key.size())))};
        seen |= bit(which);
    }
    if ((seen & kRequiredTrackFields) != kRequiredTrackFields)
        return damaged("a track lacks a required field");
    if (r.path == r.id)
        r.path = r.id; // share the text also when "path" came first
    return std::nullopt;
}

std::optional<Failure> Reader::readFolders(Span array, QList<PlaylistFolder>& out)
{
    dom::array list;
    if (iterate(array).get_array().get(list))
        return damaged("the folders are not a list");
    out.clear();
    for (auto element : list) {
        if (out.size() >= kMaxLibraryFolders)
            return overLimit(kMaxLibraryFolders);
        dom::object object;
        if (element.get_object().get(object))
            return damaged("a folder is not an object");
        PlaylistFolder folder;
        bool haveId = false, haveName = false, haveCreated = false;
        for (dom::key_value_pair field : object) {
            const std::string_view key = field.key;
            dom::element value = field.value;
            bool ok = true;
            if (key == "id") {
                ok = haveId = getUuid(value, folder.id);
            } else if (key == "name") {
                ok = haveName = getText(value, folder.name, &m_pool);
            } else if (key == "parentID") {
                ok = getOptional(value, folder.parentID, getUuid);
            } else if (key == "createdAt") {
                ok = haveCreated = getDate(value, folder.createdAt);
            }
            if (!ok)
                return damaged("a folder field holds a wrong value");
        }
        if (!haveId || !haveName || !haveCreated)
            return damaged("a folder lacks a required field");
        out.append(std::move(folder));
    }
    return std::nullopt;
}

std::optional<Failure> Reader::readRule(dom::object object, SmartPlaylistRule& rule)
{
    bool haveId = false, haveField = false, haveComparison = false, haveValue = false;
    for (dom::key_value_pair field : object) {
        const std::string_view key = field.key;
        dom::element value = field.value;
        bool ok = true;
        if (key == "id")
            ok = haveId = getUuid(value, rule.id);
        else if (key == "field")
            ok = haveField = getEnum(value, rule.field, smartPlaylistFieldFromRawValue);
        else if (key == "comparison")
            ok = haveComparison = getEnum(value, rule.comparison, smartPlaylistComparisonFromRawValue);
        else if (key == "value")
            ok = haveValue = getText(value, rule.value, nullptr);
        if (!ok)
            return damaged("a rule field holds a wrong value");
    }
    if (!haveId || !haveField || !haveComparison || !haveValue)
        return damaged("a rule lacks a required field");
    return std::nullopt;
}

std::optional<Failure> Reader::readPlaylist(dom::object object, SavedPlaylist& p)
{
    enum : unsigned { hId = 1, hName = 2, hKind = 4, hTracks = 8, hRules = 16, hMatches = 32, hCreated = 64, hModified = 128 };
    unsigned have = 0;
    for (dom::key_value_pair field : object) {
        const std::string_view key = field.key;
        dom::element value = field.value;
        bool ok = true;
        if (key == "id") {
            ok = getUuid(value, p.id);
            have |= hId;
        } else if (key == "name") {
            ok = getText(value, p.name, nullptr);
            have |= hName;
        } else if (key == "folderID") {
            ok = getOptional(value, p.folderID, getUuid);
        } else if (key == "kind") {
            ok = getEnum(value, p.kind, savedPlaylistKindFromRawValue);
            have |= hKind;
        } else if (key == "trackIDs") {
            dom::array ids;
            if (value.get_array().get(ids))
                return damaged("the track ids of a playlist are not a list");
            p.trackIDs.clear();
            for (auto element : ids) {
                if (p.trackIDs.size() >= kMaxPlaylistTrackIDs)
                    return overLimit(kMaxPlaylistTrackIDs);
                std::string_view s;
                if (element.get_string().get(s))
                    return damaged("a playlist track id is not text");
                p.trackIDs.append(SimdjsonReading::text(s));
            }
            have |= hTracks;
        } else if (key == "rules") {
            dom::array rules;
            if (value.get_array().get(rules))
                return damaged("the rules of a playlist are not a list");
            p.rules.clear();
            for (auto element : rules) {
                if (p.rules.size() >= kMaxPlaylistRules)
                    return overLimit(kMaxPlaylistRules);
                dom::object ruleObject;
                if (element.get_object().get(ruleObject))
                    return damaged("a rule is not an object");
                SmartPlaylistRule rule;
                if (auto failure = readRule(ruleObject, rule))
                    return failure;
                p.rules.append(std::move(rule));
            }
            have |= hRules;
        } else if (key == "matchesAllRules") {
            ok = getFlag(value, p.matchesAllRules);
            have |= hMatches;
        } else if (key == "smartSortField") {
            ok = getOptional(value, p.smartSortField, [](dom::element& v, SmartPlaylistSortField& o) {
                return getEnum(v, o, smartPlaylistSortFieldFromRawValue);
            });
        } else if (key == "smartSortAscending") {
            ok = getOptional(value, p.smartSortAscending, getFlag);
        } else if (key == "smartLimit") {
            ok = getOptional(value, p.smartLimit, getInteger);
        } else if (key == "createdAt") {
            ok = getDate(value, p.createdAt);
            have |= hCreated;
        } else if (key == "modifiedAt") {
            ok = getDate(value, p.modifiedAt);
            have |= hModified;
        }
        if (!ok)
            return damaged("a playlist field holds a wrong value");
    }
    if (have != 255u)
        return damaged("a playlist lacks a required field");
    return std::nullopt;
}

} // namespace

QString safetyLimitMessage(qint64 bound)
{
    return QStringLiteral("Persisted collection exceeds its safety limit of %1 entries.").arg(bound);
}

namespace {

VeskResult<MusicLibrarySnapshot> readDocument(const QByteArray& bytes, bool releasing)
{
    // simdjson reads up to SIMDJSON_PADDING bytes past the end. The room it
    // may use is what the allocation holds after the last byte: capacity()
    // counts from the allocation's start, so a buffer with free space in
    // front (after remove(0, n)) has less room behind than it suggests.
    QByteArray padded;
    const char* data = bytes.constData();
    size_t readable = static_cast<size_t>(bytes.size() + SimdjsonReading::spaceAfterEnd(bytes));
    if (readable < static_cast<size_t>(bytes.size()) + simdjson::SIMDJSON_PADDING) {
        padded.reserve(bytes.size() + static_cast<qsizetype>(simdjson::SIMDJSON_PADDING));
        padded.append(bytes);
        data = padded.constData();
        readable = static_cast<size_t>(padded.size() + SimdjsonReading::spaceAfterEnd(padded));
    }
    Reader reader(data, readable, releasing && padded.isNull());
    MusicLibrarySnapshot snapshot;
    if (auto failure = reader.readDocument(Span(data, static_cast<size_t>(bytes.size())), snapshot))
        return VeskError::decoding(failure->message);
    return snapshot;
}

} // namespace

VeskResult<MusicLibrarySnapshot> read(const QByteArray& bytes)
{
    return readDocument(bytes, false);
}

VeskResult<MusicLibrarySnapshot> read(QByteArray&& bytes)
{
    // Only a buffer no one else holds may lose its bytes while read.
    const QByteArray owned = std::move(bytes);
    return readDocument(owned, owned.isDetached());
}

} // namespace vesk::MusicLibraryJsonReader
