#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vesk {

// Found images kept across launches: one plain image file per key in one
// folder, named by the SHA-256 of the key. A file's modification time is
// the use clock: a write or a successful read renews it, and a trim deletes
// the least recently used files until at most kMaxBytes and kMaxFiles
// remain. Several caches (in this and other processes) may share the folder.
// Nothing here reports an error: a failed write leaves no entry, a failed
// read gives nothing. Not thread-safe: its owner serializes every call.
// Trims stop when the current task (VeskTaskContext) is cancelled.
class PersistentArtworkCache {
public:
    static constexpr qint64 kMaxBytes = 60'000'000;
    static constexpr int kMaxFiles = 20'000;
    static constexpr int kTrimInterval = 12;
    // While a trim lists the folder, its list is cut back to the newest
    // kMaxFiles whenever it reaches this size.
    static constexpr int kListingCutBack = 40'000;

    // $XDG_CACHE_HOME/Vesk/ArtworkCache-v2.
    static QString defaultDirectory();
    // 64 lower-case hex digits of SHA-256(UTF-8 of `key`) + ".artwork".
    static QString fileName(const QString& key);

    explicit PersistentArtworkCache(QString directory = defaultDirectory());

    const QString& directory() const { return m_directory; }
    QString path(const QString& key) const;

    // The bytes stored under `key` when the entry is a regular file (no link
    // followed) of 1 to kMaxArtworkBytes bytes that still decodes; its use
    // time is renewed. An entry that no longer decodes is deleted.
    std::optional<QByteArray> load(const QString& key);
    // Stores `bytes` (1 to kMaxArtworkBytes; callers pass only decodable
    // bytes) under `key`: written to a staging file, checked and renamed
    // into place under the process-wide write lock. Not synced: an entry may
    // vanish in a power cut, and a damaged one fails the read test and goes.
    // Every kTrimInterval writes, or when the folder outgrows kMaxBytes, trims.
    void store(const QByteArray& bytes, const QString& key);
    void remove(const QString& key);
    // Trims the folder; its byte total after trimming, or nothing when that
    // could not be established (cancelled, a listing or deletion failed).
    std::optional<qint64> trim();

    // The folder's byte total as this cache tracks it between trims.
    std::optional<qint64> trackedSize() const { return m_trackedSize; }
    int writesSinceTrim() const { return m_writesSinceTrim; }

private:
    QString m_directory;
    std::optional<qint64> m_trackedSize;
    int m_writesSinceTrim = 0;
    bool m_sweptStagingFiles = false;
};

} // namespace vesk
