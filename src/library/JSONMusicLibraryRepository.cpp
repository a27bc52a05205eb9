#include "JSONMusicLibraryRepository.h"

#include "LibraryLimits.h"
#include "MusicLibraryFileStorage.h"
#include "MusicLibraryJsonReader.h"
#include "MusicLibraryJsonWriter.h"

#include <QStandardPaths>

namespace vesk {

namespace {

qint64 utf8Length(QStringView text)
{
    qint64 bytes = 0;
    const char16_t* s = reinterpret_cast<const char16_t*>(text.utf16());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = s[i];
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            bytes += 4;
            ++i;
        } else
            bytes += 3;
    }
    return bytes;
}

class ByteBudget {
public:
    explicit ByteBudget(qint64 limit) : m_limit(limit) { }
    bool exceeded() const { return m_total > m_limit; }
    void add(QStringView text) { m_total += utf8Length(text); }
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
    , m_setAsideBeforeWrite(std::make_shared<std::atomic<bool>>(false))
{
    m_writer = std::make_unique<MusicLibraryPersistenceCoordinator>(
        [path = m_storagePath, limit = m_maximumBytes, flag = m_setAsideBeforeWrite](const MusicLibrarySnapshot& s) {
            return save(s, path, limit, flag.get());
        });
}

JSONMusicLibraryRepository::~JSONMusicLibraryRepository() = default;

QString JSONMusicLibraryRepository::defaultStoragePath()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !base.startsWith(u'/'))
        base = QStandardPaths::writableLocation(QStandardPaths::HomeLocation) + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Vesk/MusicLibrary.json");
}

MusicLibraryLoadResult JSONMusicLibraryRepository::load()
{
    MusicLibraryLoadResult result;
    const QString backup = MusicLibraryFileStorage::backupPath(m_storagePath);
    const qint64 limit = std::max<qint64>(0, m_maximumBytes);
    for (const auto& [path, isBackup] : {std::pair{m_storagePath, false}, std::pair{backup, true}}) {
        const std::optional<QByteArray> bytes = MusicLibraryFileStorage::readCandidate(path, limit);
        if (!bytes)
            continue;
        VeskResult<MusicLibrarySnapshot> snapshot = MusicLibraryJsonReader::read(*bytes);
        if (!snapshot.ok() || snapshot->version != kLibraryFormatVersion)
            continue;
        if (isBackup) {
            // The backup is good and the primary is not: put the backup's
            // bytes back in place. A failure leaves the backup as it is.
            (void)MusicLibraryFileStorage::restorePrimary(*bytes, m_storagePath, limit);
        }
        result.snapshot = std::move(snapshot).value();
        return result;
    }
    result.unusableFileFound = MusicLibraryFileStorage::entryExists(m_storagePath)
        || MusicLibraryFileStorage::entryExists(backup);
    m_setAsideBeforeWrite->store(result.unusableFileFound);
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

VeskStatus JSONMusicLibraryRepository::save(const MusicLibrarySnapshot& snapshot, const QString& storagePath,
    qint64 maximumBytes, std::atomic<bool>* setAsideFirst)
{
    const VeskError tooLarge = VeskError::file(VeskFileErrorCode::fileWriteOutOfSpace, storagePath,
        QStringLiteral("The music library is too large to be saved."));
    if (exceedsByteLimit(snapshot, maximumBytes))
        return tooLarge;
    VeskResult<QByteArray> bytes = MusicLibraryJsonWriter::write(snapshot);
    if (!bytes.ok())
        return bytes.error();
    if (bytes->size() > maximumBytes)
        return tooLarge;
    if (setAsideFirst && setAsideFirst->exchange(false)) {
        // The file that could not be read is kept, not replaced.
        (void)MusicLibraryFileStorage::setAside(storagePath);
        (void)MusicLibraryFileStorage::setAside(MusicLibraryFileStorage::backupPath(storagePath));
    }
    return MusicLibraryFileStorage::write(*bytes, storagePath, maximumBytes);
}

bool JSONMusicLibraryRepository::exceedsByteLimit(const MusicLibrarySnapshot& snapshot, qint64 maximumBytes)
{
    ByteBudget budget(maximumBytes);
    for (const LibraryTrackRecord& r : snapshot.tracks) {
        for (const QString* text : {&r.id, &r.path, &r.title, &r.artist, &r.album, &r.genre, &r.composer,
                 &r.work, &r.movement, &r.fileFormat})
            budget.add(QStringView(*text));
        for (const LibraryOptionalText* text : {&r.albumArtist, &r.lyricist, &r.originalReleaseDate,
                 &r.comment, &r.lyrics, &r.barcode, &r.sortTitle, &r.sortArtist, &r.sortAlbum,
                 &r.virtualSubtitle, &r.virtualArtworkSearchTerm})
            budget.add(*text);
        if (budget.exceeded())
            return true;
    }
    for (const PlaylistFolder& f : snapshot.folders)
        budget.add(QStringView(f.name));
    for (const SavedPlaylist& p : snapshot.playlists) {
        budget.add(QStringView(p.name));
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
    return budget.exceeded();
}

} // namespace vesk
