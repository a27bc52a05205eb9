#pragma once

#include "SavedPlaylistKind.h"
#include "SmartPlaylistRule.h"
#include "SmartPlaylistSortField.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace vesk {

// A manual playlist (its `trackIDs`, in order) or a smart one (its `rules`,
// optionally sorted and limited). Both lists are always stored.
struct SavedPlaylist {
    QUuid id;
    QString name;
    std::optional<QUuid> folderID;   // absent: top level
    SavedPlaylistKind kind = SavedPlaylistKind::manual;
    QList<QString> trackIDs;
    QList<SmartPlaylistRule> rules;
    bool matchesAllRules = true;
    std::optional<SmartPlaylistSortField> smartSortField;
    std::optional<bool> smartSortAscending;
    std::optional<qint64> smartLimit;
    QDateTime createdAt;
    QDateTime modifiedAt;

    friend bool operator==(const SavedPlaylist&, const SavedPlaylist&) = default;
};

size_t qHash(const SavedPlaylist& playlist, size_t seed = 0);

// Whether two versions of a playlist take the same records in the same
// order from one library: the same kind and member ids (manual), or the
// same rules, match, sort and limit (smart). Names, folders and dates do
// not count.
bool picksSameRecords(const SavedPlaylist& a, const SavedPlaylist& b);

} // namespace vesk
