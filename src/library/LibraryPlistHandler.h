#pragma once

#include "MusicLibraryPlistValue.h"
#include "MusicLibraryXmlReader.h"

#include "core/xml/VeskXmlStreamParser.h"

#include <QHash>
#include <QSet>

#include <optional>
#include <string>
#include <string_view>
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

} // namespace vesk::MusicLibraryXmlReader
