#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace vesk {

// One readable copy of a state file: the primary or its ".backup" sibling,
// with its whole content (1 to the loader's limit bytes).
struct VeskPersistenceCandidate {
    QString url;
    QByteArray data;
    bool isBackup = false;
};

// The copies of a state file a loader may decode, primary first, then the
// hidden backup "." + name + ".backup"; each only when it is a non-empty
// regular file (not a symbolic link) within `maximumBytes`. Reads lazily: the
// backup is read only when the caller asks past the primary. Changes nothing
// on disk; any thread.
class VeskPersistenceCandidateSequence {
public:
    // `spareCapacity`: bytes reserved after each copy's content, for a
    // parser that reads past the end in blocks.
    VeskPersistenceCandidateSequence(QString destination, qint64 maximumBytes, qsizetype spareCapacity = 0);

    const QString& destination() const { return m_destination; }
    const QString& backup() const { return m_backup; }
    qint64 maximumBytes() const { return m_maximumBytes; }

    class Iterator {
    public:
        // The next readable copy, or nothing when both are used up.
        std::optional<VeskPersistenceCandidate> next();
        // The copies skipped so far because they exist but could not be read
        // just now: a permission or I/O error, or a file that changed while
        // it was read. Unlike a missing, empty, oversized or non-regular
        // copy, such a copy says nothing about its content.
        const QStringList& unreadablePaths() const { return m_unreadablePaths; }

    private:
        friend class VeskPersistenceCandidateSequence;
        Iterator(std::vector<std::pair<QString, bool>> candidates, qint64 maximumBytes, qsizetype spareCapacity);

        std::vector<std::pair<QString, bool>> m_candidates;
        qint64 m_maximumBytes = 0;
        qsizetype m_spareCapacity = 0;
        std::size_t m_index = 0;
        QStringList m_unreadablePaths;
    };

    Iterator makeIterator() const;
    // Every readable copy, primary first (at most two).
    std::vector<VeskPersistenceCandidate> collect() const;

private:
    QString m_destination;
    QString m_backup;
    qint64 m_maximumBytes = 0;
    qsizetype m_spareCapacity = 0;
};

} // namespace vesk
