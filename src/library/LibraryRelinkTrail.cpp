#include "LibraryRelinkTrail.h"

#include "LibraryNormalization.h"
#include "MusicLibraryStore.h"

namespace vesk {

void LibraryRelinkTrail::follow(
    const std::shared_ptr<LibraryRelinkTrail>& trail, const MusicLibraryStore& library, const QObject* context)
{
    QObject::connect(&library, &MusicLibraryStore::recordsRelinked, context,
        [trail](const QHash<QString, QString>& newIDByOldKey) { trail->append(newIDByOldKey); });
}

void LibraryRelinkTrail::append(const QHash<QString, QString>& newIDByOldKey)
{
    if (!newIDByOldKey.isEmpty())
        m_relinks.append(newIDByOldKey);
}

QString LibraryRelinkTrail::followed(const QString& id) const
{
    if (m_relinks.isEmpty())
        return id;
    // Each relink maps the ids as they were just before it, so a record
    // moved twice (or whose name another took in between) goes on from
    // where the one before left it.
    QString current = id;
    QString key = LibraryNormalization::canonicalID(id);
    for (const QHash<QString, QString>& relink : m_relinks) {
        const auto moved = relink.constFind(key);
        if (moved == relink.cend())
            continue;
        current = *moved;
        key = LibraryNormalization::canonicalID(current);
    }
    return current;
}

} // namespace vesk
