#pragma once

#include "library/SavedPlaylist.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace vesk {

class MusicLibraryStore;

// What the smart-playlist editor edits, apart from its widgets: a new
// playlist ("Smart Playlist", one rule, no sort or limit) or a copy of an
// existing one. The store sees nothing until save().
struct SmartPlaylistEditorState {
    static constexpr qint64 kMinimumLimit = 1;
    static constexpr qint64 kMaximumLimit = 100000;
    static constexpr qint64 kDefaultLimit = 100;

    std::optional<QUuid> folderID;
    std::optional<QUuid> playlistID;
    QString name = QStringLiteral("Smart Playlist");
    bool matchesAllRules = true;
    QList<SmartPlaylistRule> rules;
    bool sortResults = false;
    SmartPlaylistSortField sortField = SmartPlaylistSortField::artist;
    bool sortAscending = true;
    bool limitResults = false;
    qint64 resultLimit = kDefaultLimit;

    static SmartPlaylistEditorState forNew(std::optional<QUuid> folderID);
    static SmartPlaylistEditorState forExisting(const SavedPlaylist& playlist);

    // artist, contains, "" with a new id.
    static SmartPlaylistRule defaultRule();
    // The comparisons a rule on `field` offers; the first is taken when the
    // current one does not fit.
    static QList<SmartPlaylistComparison> allowedComparisons(SmartPlaylistField field);
    // Sets a rule's field and brings its comparison into the allowed set;
    // the value stays.
    static void setField(SmartPlaylistRule& rule, SmartPlaylistField field);
    // The limit stepper: steps of 10 below 1000, of 100 from 1000 on, kept
    // within 1...100000.
    static qint64 steppedLimit(qint64 value, bool up);

    void addRule() { rules.append(defaultRule()); }
    // Removes the rule; the list never ends up empty.
    void removeRule(const QUuid& ruleID);
    // Whether the confirming button is enabled: the trimmed name is not empty.
    bool canSave() const;
    // Replaces the edited playlist when it still exists, else creates a new
    // smart playlist (nothing at the playlist limit). The id of the playlist
    // saved; none when nothing was.
    std::optional<QUuid> save(MusicLibraryStore& library) const;
};

} // namespace vesk
