#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

class QObject;

namespace vesk {

class MusicLibraryStore;

// The relinks a library made over a while, in order: where a record known
// by an id at the start is known now, wherever its file moved meanwhile.
// Each relink's map is kept as the store sent it (shared, not copied), so
// following costs the main thread nothing per relink; the ids are followed
// only when asked. Reading is safe from any thread once the trail stops
// growing.
class LibraryRelinkTrail {
public:
    // `trail` takes `library`'s relinks from now until `context` is gone.
    static void follow(
        const std::shared_ptr<LibraryRelinkTrail>& trail, const MusicLibraryStore& library, const QObject* context);

    // One relink: canonical old id -> new id (see
    // MusicLibraryStore::recordsRelinked).
    void append(const QHash<QString, QString>& newIDByOldKey);
    bool isEmpty() const { return m_relinks.isEmpty(); }
    // `id` after every relink in turn: itself when none moved its record.
    QString followed(const QString& id) const;

private:
    QList<QHash<QString, QString>> m_relinks;
};

} // namespace vesk
