#pragma once

#include <QSet>
#include <QString>
#include <QHash>
#include <QStringList>

#include <functional>
#include <optional>
#include <span>

namespace vesk {

// Tracks the user asked to hear next, by track id, in the order they will
// play. Entries are consumed from the head by moving a cursor; the consumed
// prefix is dropped in one copy once at least 256 entries or half of the
// list are consumed, or when an edit forces it. Pending ids may name tracks
// that are no longer queued or playable: they are skipped when met.
class UpNextQueue {
public:
    static constexpr qsizetype kCompactionThreshold = 256;

    const QStringList& trackIDs() const { return m_ids; }
    qsizetype head() const { return m_head; }
    // The entries from the head to the end; valid until the next change.
    std::span<const QString> pendingTrackIDs() const;
    bool isPending(const QString& id) const;

    // Maps a pending id to the queue index that would play it, or none when
    // the id is not queued or its track cannot play.
    using PlayableIndex = std::function<std::optional<qsizetype>(const QString& id)>;
    // Consumes entries up to and including the first one that maps to a
    // playable index and answers that index; none when nothing pending plays.
    std::optional<qsizetype> dequeue(const PlayableIndex& playableIndex);
    // The index `dequeue` would answer, consuming nothing.
    std::optional<qsizetype> peek(const PlayableIndex& playableIndex) const;

    void compact(bool force);
    // Moves `id` to the end (adding it when absent).
    void add(const QString& id);
    void remove(const QString& id);
    // Forces a compaction and drops every entry whose id is in `ids`.
    void removeAll(const QSet<QString>& ids);
    void clear();
    // Replaces each id listed in `changes` by its new id, in place; answers
    // whether any entry changed.
    bool mapIDs(const QHash<QString, QString>& changes);

private:
    QStringList m_ids;
    qsizetype m_head = 0;
};

} // namespace vesk
