#include "LibraryPlistHandler.h"

#include "MusicLibraryXmlEntryKeys.h"
#include "MusicLibraryXmlLocation.h"

#include "core/VeskTaskContext.h"

namespace vesk::MusicLibraryXmlReader {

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

} // namespace vesk::MusicLibraryXmlReader
