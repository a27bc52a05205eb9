#pragma once

#include <QString>

namespace vesk {

// What an import of radio playlist files did.
struct RadioPlaylistImportResult {
    // New streams appended to the list.
    qsizetype addedCount = 0;
    // New streams left out because the list already held its 10,000
    // stations (each stream counted once).
    qsizetype notAddedCount = 0;

    // The sentence for the streams left out of a full list.
    QString notAddedMessage() const
    {
        return QStringLiteral("%1 stations were not added because the list already holds 10,000 stations.")
            .arg(notAddedCount);
    }
};

} // namespace vesk
