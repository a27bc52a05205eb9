#pragma once

#include "MusicLibraryPersistenceCoordinator.h"
#include "MusicLibraryRepository.h"

#include <QString>
#include <QUrl>

#include <memory>

namespace vesk {

// The library kept as "MusicLibrary.json" (with its hidden ".backup" copy),
// read with simdjson and written by a streaming writer on a serial
// background writer, through the crash-safe persistence layer.
class JSONMusicLibraryRepository final : public MusicLibraryRepository {
public:
    // Nothing is read or created yet.
    JSONMusicLibraryRepository(QString storagePath, qint64 maximumPersistenceFileBytes);
    ~JSONMusicLibraryRepository() override;

    // "MusicLibrary.json" in Vesk's data folder ($XDG_DATA_HOME/Vesk).
    static QString defaultStoragePath();
    static QUrl defaultStorageURL() { return QUrl::fromLocalFile(defaultStoragePath()); }

    // The primary when it reads as a version-1 library, else the backup
    // (which then replaces the primary, the primary being set aside). When
    // neither is accepted but one exists, the first save keeps them aside.
    MusicLibraryLoadResult load() override;
    void enqueue(const MusicLibrarySnapshot& snapshot, const QUuid& token) override;
    bool writeSynchronously(const MusicLibrarySnapshot& snapshot, const QUuid& token) override;
    void setWriteFailureObserver(std::function<void(const VeskError&)> observer) override;
    void afterQueuedWrites(std::function<void(bool saved)> done) override;

    // The write function: refuses a library too large for the limit before
    // encoding it, encodes, and writes.
    static VeskStatus save(const MusicLibrarySnapshot& snapshot, const QString& storagePath, qint64 maximumBytes);
    // Whether the texts alone (UTF-8 bytes) already exceed `maximumBytes`.
    static bool exceedsByteLimit(const MusicLibrarySnapshot& snapshot, qint64 maximumBytes);

    const QString& storagePath() const { return m_storagePath; }
    MusicLibraryPersistenceCoordinator& writer() { return *m_writer; }

private:
    QString m_storagePath;
    qint64 m_maximumBytes;
    std::unique_ptr<MusicLibraryPersistenceCoordinator> m_writer;
};

} // namespace vesk
