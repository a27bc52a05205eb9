/*
 * Loads the library snapshot through the persistence layer and saves it through a coordinator that
 * owns the queue of writes. Queued and synchronous writes go to the same coordinator, whose write
 * function is save(). That function first adds up the snapshot's texts, which costs no encoding,
 * and only then streams the JSON into the file under the same byte limit. load() gives its loader
 * a decode step that judges one candidate file at a time.
 */
#include "JSONMusicLibraryRepository.h"

#include "LibraryLimits.h"
#include "MusicLibraryJsonReader.h"
#include "MusicLibraryJsonWriter.h"

#include "core/VeskAppFolders.h"
#include "core/VeskAtomicPersistence.h"
#include "core/VeskPersistenceLoad.h"
#include "core/VeskStreamedDataSink.h"
#include "core/VeskText.h"

#include <QDir>

#include <simdjson.h>

namespace vesk {

namespace {

// Running sum of bytes held against a fixed limit. Reaching the limit exactly is still allowed:
// with a limit of 100, a total of 100 passes and 101 is exceeded. The sum keeps growing after
// that, so callers choose when to look.
class ByteBudget {
public:
    explicit ByteBudget(qint64 limit) : m_limit(limit) { }
    bool exceeded() const { return m_total > m_limit; }
    void add(QStringView text) { m_total += VeskText::utf8ByteCount(text); }
    // An absent text adds nothing; a present one is passed on as a view to the overload that
    // counts UTF-8 bytes.
    void add(const LibraryOptionalText& text)
    {
        if (text)
            add(QStringView(*text));
    }
    void add(qint64 bytes) { m_total += bytes; }

private:
    qint64 m_limit;
    qint64 m_total = 0;
};

} // namespace

JSONMusicLibraryRepository::JSONMusicLibraryRepository(QString storagePath, qint64 maximumPersistenceFileBytes)
    : m_storagePath(std::move(storagePath))
    , m_maximumBytes(maximumPersistenceFileBytes)
{
    // Path and limit are captured by value, so the write function holds its own copies and does
    // not reach back into this object when it runs.
    m_writer = std::make_unique<MusicLibraryPersistenceCoordinator>(
        [path = m_storagePath, limit = m_maximumBytes](const MusicLibrarySnapshot& s) {
            return save(s, path, limit);
        });
}

JSONMusicLibraryRepository::~JSONMusicLibraryRepository() = default;

QString JSONMusicLibraryRepository::defaultStoragePath()
{
    // Without a data folder from VeskAppFolders, the path is built from the home directory
    // instead, so a path is returned either way.
    auto folder = VeskAppFolders::dataDirectory();
    const QString base = folder ? *folder : QDir::homePath() + QStringLiteral("/.local/share/Vesk");
    return base + QStringLiteral("/MusicLibrary.json");
}

// A negative byte limit is passed to the loader as 0. The loader is also given SIMDJSON_PADDING,
// because simdjson may read that many bytes past the end of its input and needs them to be there.
MusicLibraryLoadResult JSONMusicLibraryRepository::load()
{
    auto decode = [](VeskPersistenceCandidate& candidate) -> VeskResult<MusicLibrarySnapshot> {
        // A primary's bytes are needed no more once read: the reader lets
        // them go as it goes. A backup's become the primary again.
        VeskResult<MusicLibrarySnapshot> snapshot = candidate.isBackup
            ? MusicLibraryJsonReader::read(candidate.data)
            : MusicLibraryJsonReader::read(std::move(candidate.data));
        // A document that parses but carries another version is turned into a decoding error, so
        // the loader sees a refused candidate and not a usable snapshot.
        if (snapshot.ok() && snapshot->version != kLibraryFormatVersion)
            return VeskError::decoding({}, candidate.url);
        return snapshot;
    };
    // A primary that cannot be used is replaced by a good backup; when no
    // copy is accepted, the first save keeps the old files aside.
    auto loaded = loadPersistedState<MusicLibrarySnapshot>(m_storagePath, std::max<qint64>(0, m_maximumBytes),
        decode, static_cast<qsizetype>(simdjson::SIMDJSON_PADDING));
    MusicLibraryLoadResult result;
    result.snapshot = std::move(loaded.state);
    result.unusableFileFound = loaded.report.refusedExistingData;
    return result;
}

void JSONMusicLibraryRepository::enqueue(const MusicLibrarySnapshot& snapshot, const QUuid& token)
{
    m_writer->enqueue(snapshot, token);
}

bool JSONMusicLibraryRepository::writeSynchronously(const MusicLibrarySnapshot& snapshot, const QUuid& token)
{
    return m_writer->writeSynchronously(snapshot, token);
}

void JSONMusicLibraryRepository::setWriteFailureObserver(std::function<void(const VeskError&)> observer)
{
    m_writer->setFailureObserver(std::move(observer));
}

void JSONMusicLibraryRepository::afterQueuedWrites(std::function<void(bool saved)> done)
{
    m_writer->afterQueuedWrites(std::move(done));
}

VeskStatus JSONMusicLibraryRepository::save(const MusicLibrarySnapshot& snapshot, const QString& storagePath,
    qint64 maximumBytes)
{
    // Built up front because two exits return it: the check of the texts before encoding, and the
    // write itself.
    const VeskError tooLarge = VeskError::file(VeskFileErrorCode::fileWriteOutOfSpace, storagePath,
        QStringLiteral("The music library is too large to be saved."));
    if (exceedsByteLimit(snapshot, maximumBytes))
        return tooLarge;
    // Streamed into the file: a large library's document is never whole in
    // memory beside the records it is made from.
    const VeskStatus written = VeskAtomicPersistence::write(
        [&](VeskStreamedDataSink& sink) { return MusicLibraryJsonWriter::write(snapshot, sink); }, storagePath,
        maximumBytes);
    // An out-of-space error from the write is exchanged for the same error the early check gives,
    // so callers meet one message for both; other errors pass through unchanged.
    if (!written && written.error().isFile(VeskFileErrorCode::fileWriteOutOfSpace))
        return tooLarge;
    return written;
}

// Counts texts only, without keys, punctuation or numbers. True therefore means there is no point
// in encoding, while false does not promise that the document fits, which is why save() hands the
// limit to the write as well.
bool JSONMusicLibraryRepository::exceedsByteLimit(const MusicLibrarySnapshot& snapshot, qint64 maximumBytes)
{
    ByteBudget budget(maximumBytes);
    for (const LibraryTrackRecord& r : snapshot.tracks) {
        for (const QString* text : {&r.id, &r.path, &r.title, &r.artist, &r.album, &r.genre, &r.composer,
                 &r.work, &r.movement, &r.fileFormat, &r.fileIdentity})
            budget.add(QStringView(*text));
        for (const LibraryOptionalText* text : {&r.albumArtist, &r.lyricist, &r.originalReleaseDate,
                 &r.comment, &r.lyrics, &r.barcode, &r.sortTitle, &r.sortArtist, &r.sortAlbum,
                 &r.virtualSubtitle, &r.virtualArtworkSearchTerm})
            budget.add(*text);
        // Checked after each track, so a library far over the limit is given up early and not
        // summed to its end.
        if (budget.exceeded())
            return true;
    }
    for (const PlaylistFolder& f : snapshot.folders)
        budget.add(QStringView(f.name));
    for (const SavedPlaylist& p : snapshot.playlists) {
        budget.add(QStringView(p.name));
        // Raw values are plain ASCII, so their size is already their UTF-8 byte count and goes
        // straight to the qint64 overload.
        budget.add(static_cast<qint64>(rawValue(p.kind).size()));
        for (const QString& id : p.trackIDs)
            budget.add(QStringView(id));
        for (const SmartPlaylistRule& rule : p.rules) {
            budget.add(static_cast<qint64>(rawValue(rule.field).size() + rawValue(rule.comparison).size()));
            budget.add(QStringView(rule.value));
        }
        if (p.smartSortField)
            budget.add(static_cast<qint64>(rawValue(*p.smartSortField).size()));
        if (budget.exceeded())
            return true;
    }
    // Catches what the folder names added when there are no playlists, since that loop makes no
    // check of its own.
    return budget.exceeded();
}

} // namespace vesk
