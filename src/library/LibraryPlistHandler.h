#pragma once

#include "MusicLibraryPlistValue.h"
#include "MusicLibraryXmlEntryKeys.h"
#include "MusicLibraryXmlReader.h"

#include "core/xml/VeskXmlStreamParser.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vesk::MusicLibraryXmlReader {

// A playlist item as the document names it: by persistent id or track id.
struct PendingItem {
    QString key;
    bool byPersistentID = false;
};

struct PendingPlaylist {
    MusicXMLPlaylistImport playlist;
    std::vector<PendingItem> items;
};

// Reads a library property list as it streams in, building only the track
// and playlist entries it converts, one at a time.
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
    // One open element of the entry being read: the entry itself, a value of
    // its dictionary, an item of a playlist's list, a value of an item.
    struct Level {
        PlistValue::Kind kind = PlistValue::Kind::Unreadable;
        // A dictionary that has read a key and waits for its value, and the
        // slot that value fills (-1 for a key that is not read).
        bool keyPending = false;
        int pendingSlot = -1;
        // Where a plain value's text lands.
        PlistValue* target = nullptr;
    };
    static constexpr std::size_t kSlotCount = std::max<std::size_t>(kTrackKeyCount, kPlaylistKeyCount);
    enum ItemKey : int { kItemPersistentID, kItemTrackID, kItemKeyCount };

    void fail(const QString& message) { m_parser.stop(VeskError::decoding(message)); }
    void failMalformed() { fail(QStringLiteral("The file is not a valid property list.")); }
    static std::optional<PlistValue::Kind> valueKind(std::string_view name);
    void openText();
    std::string takeText();
    void startTopLevel(std::string_view name);
    void startCapture(std::optional<PlistValue::Kind> kind);
    void startCapturedValue(std::string_view name);
    void startLevel(PlistValue::Kind kind, PlistValue* target);
    int slotOfKey(std::string_view key) const;
    PlistValue& slot(std::size_t level, int index);
    void endCaptured();
    template <std::size_t Count>
    std::array<const PlistValue*, Count> entrySlots() const;
    LibraryOptionalText sharedText(const PlistValue* value);
    void finishTrack(const std::string& entryKey);
    void finishPlaylist(qsizetype index);
    void finishItem();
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

    // The entry being read, gathered in flat slots (one per known key, the
    // last entry of a repeated key winning) that every entry refills: the
    // values keep their room, so gathering an entry allocates nothing; only
    // its conversion does.
    std::vector<Level> m_build;
    Capture m_capture = Capture::TrackEntry;
    std::string m_captureKey;
    qsizetype m_captureIndex = 0;
    PlistValue::Kind m_entryKind = PlistValue::Kind::Unreadable;
    PlistValue m_entryText;
    std::array<PlistValue, kSlotCount> m_slots;
    std::array<bool, kSlotCount> m_filled{};
    std::array<PlistValue, kItemKeyCount> m_itemSlots;
    std::array<bool, kItemKeyCount> m_itemFilled{};
    // The items of the playlist being read, from its last "Playlist Items".
    std::vector<PendingItem> m_items;
    qsizetype m_itemDicts = 0;

    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    static constexpr std::size_t kMaximumSharedTextBytes = 256;
    static constexpr std::size_t kMaximumSharedTexts = 65'536;
    std::unordered_map<std::string, LibraryOptionalText, TextHash, std::equal_to<>> m_sharedTexts;

    QList<MusicXMLTrackImport> m_tracks;
    QHash<QString, QString> m_pathByTrackID;
    QHash<QString, QString> m_pathByPersistentID;
    QSet<QString> m_acceptedPaths;
    qsizetype m_countedTrackEntries = 0;

    std::vector<PendingPlaylist> m_playlists;
    qsizetype m_playlistPosition = 0;
};

} // namespace vesk::MusicLibraryXmlReader
