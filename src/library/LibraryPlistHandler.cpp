/*
 * Turns the start, end and text events of a streamed property list into tracks and playlists, with
 * one entry at a time in parsed form. Outside an entry m_frames records the open containers,
 * inside one m_build does, and an ignored element is only counted in m_skipDepth until its end
 * tag. When an entry closes, its slots are converted, and a track's path is indexed by its ids.
 * Playlist items stay as ids until finish(), which must run after the last feed because playlists
 * may precede the tracks in the document. A misplaced key or value stops the parser with an error.
 */
#include "LibraryPlistHandler.h"

#include "MusicLibraryXmlEntryKeys.h"
#include "MusicLibraryXmlLocation.h"

#include "core/VeskTaskContext.h"

namespace vesk::MusicLibraryXmlReader {

// The first letter picks the few names worth comparing. None means the element is not a property
// list value, which also covers "key" and "plist"; wherever a value's kind matters, callers treat
// that as a malformed document.
std::optional<PlistValue::Kind> LibraryPlistHandler::valueKind(std::string_view name)
{
    using Kind = PlistValue::Kind;
    // front() on an empty view is undefined, so this test has to come before the switch.
    if (name.empty())
        return std::nullopt;
    switch (name.front()) {
    case 's':
        return name == "string" ? std::optional(Kind::String) : std::nullopt;
    case 'i':
        return name == "integer" ? std::optional(Kind::Integer) : std::nullopt;
    case 'r':
        return name == "real" ? std::optional(Kind::Real) : std::nullopt;
    case 't':
        return name == "true" ? std::optional(Kind::True) : std::nullopt;
    case 'f':
        return name == "false" ? std::optional(Kind::False) : std::nullopt;
    case 'd':
        if (name == "date")
            return Kind::Date;
        if (name == "dict")
            return Kind::Dict;
        // Valid in a property list, so not an error, but its content is never gathered.
        if (name == "data")
            return Kind::Unreadable;
        return std::nullopt;
    case 'a':
        return name == "array" ? std::optional(Kind::Array) : std::nullopt;
    default:
        return std::nullopt;
    }
}

// Clears the oversized mark too: it outlives the value that set it, and the next value would
// otherwise be ignored.
void LibraryPlistHandler::openText()
{
    m_textOpen = true;
    m_textOversized = false;
    m_text.clear();
}

// A copy, so that the gathering buffer keeps its room for the next value.
std::string LibraryPlistHandler::takeText()
{
    m_textOpen = false;
    std::string text = m_text;
    m_text.clear();
    return text;
}

// One value may arrive in several pieces, so each is appended and the limit is tested on the sum;
// a value of exactly kMaximumValueBytes is still kept. Text between elements, such as indentation,
// finds m_textOpen false and is ignored.
void LibraryPlistHandler::characters(std::string_view text)
{
    if (m_skipDepth > 0 || !m_textOpen || m_textOversized)
        return;
    // A value over the limit is dropped at once, never gathered.
    if (m_text.size() + text.size() > static_cast<std::size_t>(kMaximumValueBytes)) {
        m_textOversized = true;
        // Swapping with a temporary gives the memory back, which clear() would not. The oversized
        // mark stays set, so the remaining pieces are ignored and the end tag knows the value was
        // dropped.
        std::string().swap(m_text);
        return;
    }
    m_text.append(text);
}

void LibraryPlistHandler::startElement(std::string_view name, const VeskXmlAttributes&)
{
    // Counted before the skip test, so the depth limit holds inside ignored content as well.
    // endElement takes one off for every element, skipped or not.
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

// Each element accepted here does exactly one of four things: pushes a frame, opens a key, starts
// a capture or sets m_skipDepth to 1. endElement relies on that to undo the right one.
void LibraryPlistHandler::startTopLevel(std::string_view name)
{
    // The wrapper is optional: without it the first element is taken as the root value itself.
    if (m_frames.empty() && !m_rootSeen && name == "plist") {
        m_frames.push_back({Context::Plist, std::nullopt});
        return;
    }
    if (m_frames.empty() || m_frames.back().context == Context::Plist) {
        // A property list holds a single root value, so a second one is an error.
        if (m_rootSeen) {
            failMalformed();
            return;
        }
        m_rootSeen = true;
        if (name == "dict") {
            m_rootIsDict = true;
            m_frames.push_back({Context::RootDict, std::nullopt});
        } else {
            // A root of another kind is passed over without an error; m_rootIsDict stays false and
            // finish() returns an empty result.
            m_skipDepth = 1;
        }
        return;
    }
    Frame& frame = m_frames.back();
    if (frame.context == Context::Playlists) {
        // Counts every element of the list, including those later left out, because the position
        // becomes part of the fallback id in finishPlaylist.
        const qsizetype index = m_playlistPosition++;
        if (index % 64 == 0 && VeskTaskContext::isCancelled()) {
            m_parser.stop(VeskError::cancelled());
            return;
        }
        // The limit is on playlists kept, so entries that finishPlaylist leaves out do not use it
        // up.
        if (static_cast<qsizetype>(m_playlists.size()) >= kMaximumPlaylists) {
            m_skipDepth = 1;
            return;
        }
        m_capture = Capture::PlaylistEntry;
        m_captureIndex = index;
        startCapture(valueKind(name));
        return;
    }
    // RootDict or Tracks: a key, then its value.
    if (name == "key") {
        // Keys and values must alternate; a second key here means the first had no value.
        if (frame.pendingKey) {
            failMalformed();
            return;
        }
        m_inKey = true;
        openText();
        return;
    }
    const auto kind = valueKind(name);
    if (!frame.pendingKey || !kind) {
        failMalformed();
        return;
    }
    std::string key = std::move(*frame.pendingKey);
    // Moving the string out leaves the optional engaged, so without the reset the next key would
    // look like a second key in a row. The key is taken before the pushes below, which may
    // reallocate m_frames and leave `frame` dangling.
    frame.pendingKey.reset();
    if (frame.context == Context::RootDict) {
        ++m_rootEntries;
        if (key == "Tracks") {
            // A repeated key counts from its last entry.
            resetTracks();
            // Set anew for each "Tracks" key: a later one that is not a dictionary discards the
            // earlier tracks and makes finish() return nothing.
            m_tracksValid = *kind == PlistValue::Kind::Dict;
            if (m_tracksValid) {
                // A track entry takes well over 256 bytes of the document.
                const qsizetype expected = std::min<qsizetype>(kMaximumTracks, m_documentBytes / 256 + 1);
                m_tracks.reserve(expected);
                m_pathByTrackID.reserve(expected);
                m_pathByPersistentID.reserve(expected);
                m_acceptedPaths.reserve(expected);
                m_frames.push_back({Context::Tracks, std::nullopt});
            }
            else
                m_skipDepth = 1;
        } else if (key == "Playlists") {
            m_playlists.clear();
            m_playlistPosition = 0;
            if (*kind == PlistValue::Kind::Array)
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
    startCapture(kind);
}

void LibraryPlistHandler::startCapture(std::optional<PlistValue::Kind> kind)
{
    if (!kind) {
        failMalformed();
        return;
    }
    // Only the marks are reset. The slots still hold the previous entry's values, which must not
    // be read unless their mark is set again.
    m_filled.fill(false);
    m_items.clear();
    m_itemDicts = 0;
    m_entryKind = *kind;
    // An entry that is a plain value gets m_entryText as its target so that its text has somewhere
    // to land; the finish functions then drop it by m_entryKind.
    startLevel(*kind, &m_entryText);
}

// Pushes one open element. Plain kinds need a non-null target, since their text is written there
// at the end tag; containers and unreadable values open no text and may pass null.
void LibraryPlistHandler::startLevel(PlistValue::Kind kind, PlistValue* target)
{
    if (m_build.empty())
        m_build.reserve(4);
    Level level;
    level.kind = kind;
    level.target = target;
    m_build.push_back(level);
    if (kind != PlistValue::Kind::Dict && kind != PlistValue::Kind::Array && kind != PlistValue::Kind::Unreadable) {
        target->kind = kind;
        target->text.clear();
        openText();
    }
}

// Only what conversion reads is built: the known keys of an entry, the
// items of a playlist and their two keys. Any other value streams past, and
// a container where a plain value belongs is kept as unreadable without its
// content, so memory follows what is read, never the document's shape.
int LibraryPlistHandler::slotOfKey(std::string_view key) const
{
    // The number of open levels tells which dictionary the key belongs to: 1 is the entry itself,
    // 3 is an item inside the item list (entry, list, item).
    switch (m_build.size()) {
    case 1:
        return keyIndex(m_capture == Capture::TrackEntry ? trackKeys() : playlistKeys(), key);
    case 3:
        return key == "Persistent ID" ? kItemPersistentID : key == "Track ID" ? kItemTrackID : -1;
    default:
        return -1;
    }
}

// The value of a slot of the dictionary at `level` (1: the entry, 3: an
// item), marked as given.
PlistValue& LibraryPlistHandler::slot(std::size_t level, int index)
{
    const auto position = static_cast<std::size_t>(index);
    if (level == 1) {
        m_filled[position] = true;
        return m_slots[position];
    }
    m_itemFilled[position] = true;
    return m_itemSlots[position];
}

void LibraryPlistHandler::startCapturedValue(std::string_view name)
{
    Level& parent = m_build.back();
    const auto kind = valueKind(name);
    if (parent.kind == PlistValue::Kind::Dict) {
        if (name == "key") {
            if (parent.keyPending) {
                failMalformed();
                return;
            }
            m_inKey = true;
            openText();
            return;
        }
        if (!parent.keyPending || !kind) {
            failMalformed();
            return;
        }
        parent.keyPending = false;
        // The value of an unread key is skipped whole, whatever it contains, and leaves no trace
        // in the slots.
        if (parent.pendingSlot < 0) {
            m_skipDepth = 1;
            return;
        }
        const std::size_t level = m_build.size();
        const bool isContainer = *kind == PlistValue::Kind::Dict || *kind == PlistValue::Kind::Array;
        const bool isItemList = level == 1 && m_capture == Capture::PlaylistEntry
            && *kind == PlistValue::Kind::Array && parent.pendingSlot == kPlaylistItems;
        // Marks the slot as given before the value is known to be readable, so an unreadable value
        // still counts as present when finishTrack chooses between two keys. It also replaces what
        // an earlier entry of the same key left there.
        PlistValue& value = slot(level, parent.pendingSlot);
        if (isItemList) {
            // A repeated list counts from its last entry.
            value.kind = PlistValue::Kind::Array;
            m_items.clear();
            m_itemDicts = 0;
            startLevel(PlistValue::Kind::Array, nullptr);
            return;
        }
        if (isContainer) {
            value.kind = PlistValue::Kind::Unreadable;
            value.text.clear();
            m_skipDepth = 1;
            return;
        }
        if (*kind == PlistValue::Kind::Unreadable) {
            value.kind = PlistValue::Kind::Unreadable;
            value.text.clear();
        }
        startLevel(*kind, &value);
        return;
    }
    if (parent.kind == PlistValue::Kind::Array) {
        if (!kind) {
            failMalformed();
            return;
        }
        // Only the dictionaries among the first items of a playlist's list
        // are read; the rest stream past.
        const bool isItem = m_build.size() == 2 && *kind == PlistValue::Kind::Dict;
        // Size 2 means the parent is a playlist's item list. An entry that is itself an array has
        // size 1, so its content is skipped.
        if (!isItem || m_itemDicts >= kMaximumItemsPerPlaylist) {
            m_skipDepth = 1;
            return;
        }
        if (m_itemDicts % 1024 == 0 && VeskTaskContext::isCancelled()) {
            m_parser.stop(VeskError::cancelled());
            return;
        }
        ++m_itemDicts;
        // Item slots are reused like those of the entry; without this, an item lacking a key would
        // take the id of the item before it.
        m_itemFilled.fill(false);
        startLevel(PlistValue::Kind::Dict, nullptr);
        return;
    }
    // <data> and the other leaves hold no elements.
    if (parent.kind == PlistValue::Kind::Unreadable)
        m_skipDepth = 1;
    else
        failMalformed();
}

void LibraryPlistHandler::endElement(std::string_view)
{
    --m_depth;
    // Skipping began with the count at 1 for the ignored element itself, so the count returns to 0
    // exactly at its own end tag.
    if (m_skipDepth > 0) {
        --m_skipDepth;
        return;
    }
    // Must precede the m_build test: a key is not a level of its own, and its end tag would
    // otherwise close the dictionary that contains it.
    if (m_inKey) {
        m_inKey = false;
        // An oversized key matches no key this reader knows.
        const bool oversized = m_textOversized;
        if (!m_build.empty()) {
            m_build.back().keyPending = true;
            m_build.back().pendingSlot = oversized ? -1 : slotOfKey(m_text);
            m_textOpen = false;
            m_text.clear();
            return;
        }
        std::string key = takeText();
        if (oversized)
            key.assign(1, '\0');
        m_frames.back().pendingKey = std::move(key);
        return;
    }
    if (!m_build.empty()) {
        endCaptured();
        return;
    }
    if (m_frames.empty())
        return;
    // Only containers that pushed a frame get this far, so the top frame is the one now closing.
    const Frame& frame = m_frames.back();
    if (frame.pendingKey) {
        failMalformed(); // a key without its value
        return;
    }
    m_frames.pop_back();
}

void LibraryPlistHandler::endCaptured()
{
    // Copied, because pop_back destroys the original while its fields are still needed.
    const Level level = m_build.back();
    m_build.pop_back();
    if (m_textOpen) {
        m_textOpen = false;
        if (m_textOversized) {
            level.target->kind = PlistValue::Kind::Unreadable;
            level.target->text.clear();
        } else {
            // Assigning keeps both the slot's and m_text's buffers for reuse, where a move would
            // give one of them away.
            level.target->text.assign(m_text);
        }
        m_text.clear();
    }
    // The dictionary ended right after a key, without the value that belongs to it.
    if (level.keyPending) {
        failMalformed();
        return;
    }
    if (m_build.empty()) {
        if (m_capture == Capture::TrackEntry)
            finishTrack(m_captureKey);
        else
            finishPlaylist(m_captureIndex);
        return;
    }
    // Two levels left are the entry and its item list, so the dictionary just closed was an item.
    if (m_build.size() == 2 && level.kind == PlistValue::Kind::Dict)
        finishItem();
}

// Null stands for a key this entry did not give. The pointers lead into m_slots and hold good only
// until the next capture refills them.
template <std::size_t Count>
std::array<const PlistValue*, Count> LibraryPlistHandler::entrySlots() const
{
    std::array<const PlistValue*, Count> slots{};
    for (std::size_t i = 0; i < Count; ++i)
        slots[i] = m_filled[i] ? &m_slots[i] : nullptr;
    return slots;
}

void LibraryPlistHandler::resetTracks()
{
    m_tracks.clear();
    m_pathByTrackID.clear();
    m_pathByPersistentID.clear();
    m_acceptedPaths.clear();
    m_countedTrackEntries = 0;
}

// Names that many tracks repeat (artists, albums, genres...) are made once
// and shared by every track that names them: a large library holds far
// fewer of them than it has tracks, and each track made anew would cost two
// allocations per name. Only strings up to a modest length are remembered,
// and only so many, so the table stays small whatever the document holds.
LibraryOptionalText LibraryPlistHandler::sharedText(const PlistValue* value)
{
    if (!value || value->kind != PlistValue::Kind::String || value->text.size() > kMaximumSharedTextBytes)
        return readText(value);
    // The transparent hash lets the table be searched by view, so a hit builds no temporary
    // string. Once the table is full, new names are still converted but no longer remembered.
    const auto found = m_sharedTexts.find(std::string_view(value->text));
    if (found != m_sharedTexts.end())
        return found->second;
    LibraryOptionalText text = readText(value);
    if (m_sharedTexts.size() < kMaximumSharedTexts)
        m_sharedTexts.emplace(value->text, text);
    return text;
}

void LibraryPlistHandler::finishTrack(const std::string& entryKey)
{
    if (m_entryKind != PlistValue::Kind::Dict)
        return;
    const auto slot = entrySlots<kTrackKeyCount>();
    const PlistValue* location = slot[kLocation];
    if (!location || location->kind != PlistValue::Kind::String)
        return;
    const auto path = localPathOfLocation(location->text);
    if (!path)
        return;
    // An unchanged size after the insert means the path was already there, so the first entry for
    // a file wins. This takes one hash lookup instead of a contains() followed by an insert.
    const qsizetype accepted = m_acceptedPaths.size();
    m_acceptedPaths.insert(*path);
    if (m_acceptedPaths.size() == accepted)
        return;

    // The second of two keys is consulted only when the first is missing.
    const auto either = [&slot](int first, int second) { return slot[static_cast<std::size_t>(first)] ? slot[static_cast<std::size_t>(first)] : slot[static_cast<std::size_t>(second)]; };
    const auto text = [&slot](int key) { return readText(slot[static_cast<std::size_t>(key)]); };
    const auto shared = [this, &slot](int key) { return sharedText(slot[static_cast<std::size_t>(key)]); };
    const auto integer = [&slot](int key) { return readInteger(slot[static_cast<std::size_t>(key)]); };

    MusicXMLTrackImport track;
    // An entry without a readable "Track ID" falls back to its key in the "Tracks" dictionary, so
    // m_pathByTrackID has an id for every accepted track.
    track.sourceTrackID = text(kTrackID).value_or(QString::fromUtf8(entryKey.data(), static_cast<qsizetype>(entryKey.size())));
    track.persistentID = text(kPersistentID);
    track.url = QUrl::fromLocalFile(*path);
    track.title = text(kName);
    track.artist = shared(kArtist);
    track.albumArtist = shared(kAlbumArtist);
    track.album = shared(kAlbum);
    track.genre = shared(kGenre);
    track.composer = shared(kComposer);
    track.lyricist = shared(kLyricist);
    track.year = integer(kYear);
    track.originalReleaseDate = readDateText(either(kReleaseDate, kOriginalReleaseDate));
    track.trackNumber = integer(kTrackNumber);
    track.trackCount = integer(kTrackCount);
    track.discNumber = integer(kDiscNumber);
    track.discCount = integer(kDiscCount);
    track.bpm = integer(kBPM);
    track.work = shared(kWork);
    track.movement = sharedText(either(kMovementName, kMovement));
    track.comment = readText(either(kComments, kComment));
    track.lyrics = text(kLyrics);
    track.barcode = text(kBarcode);
    track.sortTitle = text(kSortName);
    track.sortArtist = shared(kSortArtist);
    track.sortAlbum = shared(kSortAlbum);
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

    // The indexes have to be filled before the track is moved into the list, which empties its
    // strings.
    m_pathByTrackID.insert(track.sourceTrackID, *path);
    if (track.persistentID && !track.persistentID->isEmpty())
        m_pathByPersistentID.insert(*track.persistentID, *path);
    m_tracks.push_back(std::move(track));
}

// The persistent id is preferred and the track id is used only when no text can be read from the
// first; the flag tells finish() which index to search. An item with neither is left out.
void LibraryPlistHandler::finishItem()
{
    const auto given = [this](int key) { return m_itemFilled[static_cast<std::size_t>(key)] ? &m_itemSlots[static_cast<std::size_t>(key)] : nullptr; };
    if (auto key = readText(given(kItemPersistentID)))
        m_items.push_back({std::move(*key), true});
    else if (auto key = readText(given(kItemTrackID)))
        m_items.push_back({std::move(*key), false});
}

void LibraryPlistHandler::finishPlaylist(qsizetype index)
{
    if (m_entryKind != PlistValue::Kind::Dict)
        return;
    const auto slot = entrySlots<kPlaylistKeyCount>();
    // The distinguished kind excludes a playlist by its mere presence, whatever its value, while
    // the master flag has to read as true.
    if (readBool(slot[kPlaylistMaster]).value_or(false) || slot[kPlaylistDistinguishedKind])
        return;
    PendingPlaylist pending;
    MusicXMLPlaylistImport& playlist = pending.playlist;
    playlist.name = readText(slot[kPlaylistName]).value_or(QStringLiteral("Playlist"));
    // The fallback uses the position in the document's list: the third entry, at index 2, becomes
    // "playlist-2" even if the two before it were left out.
    playlist.externalID = readText(slot[kPlaylistPersistentID]).value_or(QStringLiteral("playlist-%1").arg(index));
    playlist.parentExternalID = readText(slot[kPlaylistParent]);
    playlist.isFolder = readBool(slot[kPlaylistFolder]).value_or(false);
    // The kind is tested because m_items may still hold the items of an earlier list whose key was
    // repeated with a value that is not an array.
    if (const PlistValue* items = slot[kPlaylistItems]; items && items->kind == PlistValue::Kind::Array) {
        pending.items = std::move(m_items);
        m_items.clear();
    }
    m_playlists.push_back(std::move(pending));
}

// Resolves the items to paths and moves the gathered tracks and playlists out, so it can give its
// result only once.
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
            // An item whose id belongs to no accepted track is left out without failing the
            // import.
            if (found == map.constEnd())
                continue;
            // Each path is listed once per playlist, at its first place: items resolving to A, B,
            // A give A, B.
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

} // namespace vesk::MusicLibraryXmlReader
