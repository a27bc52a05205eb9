/*
 * Holds the edits of a smart playlist until they are saved. A state starts from defaults or from a
 * stored playlist, is changed through the rule and limit helpers, and reaches the store only in
 * save(), which replaces the playlist its id names or adds a new one. Sort and limit are each held
 * as a switch plus a value, folded into one optional on saving.
 */
#include "ui/library/SmartPlaylistEditorState.h"

#include "library/MusicLibraryStore.h"

#include <algorithm>

namespace vesk {

SmartPlaylistEditorState SmartPlaylistEditorState::forNew(std::optional<QUuid> folderID)
{
    SmartPlaylistEditorState state;
    state.folderID = folderID;
    state.rules = {defaultRule()};
    return state;
}

SmartPlaylistEditorState SmartPlaylistEditorState::forExisting(const SavedPlaylist& playlist)
{
    SmartPlaylistEditorState state;
    state.folderID = playlist.folderID;
    state.playlistID = playlist.id;
    state.name = playlist.name;
    state.matchesAllRules = playlist.matchesAllRules;
    // A playlist stored without rules opens with the default one, which a later save then stores.
    state.rules = playlist.rules.isEmpty() ? QList<SmartPlaylistRule>{defaultRule()} : playlist.rules;
    state.sortResults = playlist.smartSortField.has_value();
    state.sortField = playlist.smartSortField.value_or(SmartPlaylistSortField::artist);
    state.sortAscending = playlist.smartSortAscending.value_or(true);
    state.limitResults = playlist.smartLimit.has_value();
    state.resultLimit = playlist.smartLimit.value_or(kDefaultLimit);
    return state;
}

SmartPlaylistRule SmartPlaylistEditorState::defaultRule()
{
    return {QUuid::createUuid(), SmartPlaylistField::artist, SmartPlaylistComparison::contains, QString()};
}

QList<SmartPlaylistComparison> SmartPlaylistEditorState::allowedComparisons(SmartPlaylistField field)
{
    using C = SmartPlaylistComparison;
    if (isBoolean(field))
        return {C::isTrue, C::isFalse};
    if (isDate(field))
        return {C::after, C::before};
    if (isNumeric(field))
        return {C::equals, C::notEquals, C::greaterThan, C::lessThan};
    return {C::contains, C::doesNotContain, C::equals, C::notEquals};
}

void SmartPlaylistEditorState::setField(SmartPlaylistRule& rule, SmartPlaylistField field)
{
    rule.field = field;
    const QList<SmartPlaylistComparison> allowed = allowedComparisons(field);
    // A text rule on `contains` moved to a numeric field becomes `equals`, the first of that list;
    // one already on `equals` keeps it.
    if (!allowed.contains(rule.comparison))
        rule.comparison = allowed.first();
}

qint64 SmartPlaylistEditorState::steppedLimit(qint64 value, bool up)
{
    // The step follows the value before it moves: 990 goes up to 1000, but 1000 goes down to 900.
    // Near the bottom the clamp takes over: 10 down gives 0, kept at 1.
    const qint64 step = value < 1000 ? 10 : 100;
    return std::clamp(up ? value + step : value - step, kMinimumLimit, kMaximumLimit);
}

void SmartPlaylistEditorState::removeRule(const QUuid& ruleID)
{
    rules.removeIf([&](const SmartPlaylistRule& rule) { return rule.id == ruleID; });
    if (rules.isEmpty())
        rules.append(defaultRule());
}

bool SmartPlaylistEditorState::canSave() const
{
    return !name.trimmed().isEmpty();
}

std::optional<QUuid> SmartPlaylistEditorState::save(MusicLibraryStore& library) const
{
    // A switched-off sort or limit is stored as no value, so its setting is not kept: a limit of
    // 250 switched off reopens as 100.
    const std::optional<SmartPlaylistSortField> storedSortField =
        sortResults ? std::optional(sortField) : std::nullopt;
    const std::optional<bool> storedAscending = sortResults ? std::optional(sortAscending) : std::nullopt;
    const std::optional<qint64> storedLimit = limitResults ? std::optional(resultLimit) : std::nullopt;
    // The playlist is found first and edited as a copy: the replacement
    // renews the store's list.
    const QList<SavedPlaylist>& playlists = library.playlists();
    // Without a playlist id the test matches nothing, so a new playlist falls through to the
    // creation below, as does one removed while it was edited.
    const auto stored = std::find_if(playlists.begin(), playlists.end(),
        [&](const SavedPlaylist& playlist) { return playlistID && playlist.id == *playlistID; });
    if (stored != playlists.end()) {
        // Starting from the stored playlist keeps the fields the editor does not set, its folder
        // among them.
        SavedPlaylist edited = *stored;
        edited.name = name;
        edited.rules = rules;
        edited.matchesAllRules = matchesAllRules;
        edited.smartSortField = storedSortField;
        edited.smartSortAscending = storedAscending;
        edited.smartLimit = storedLimit;
        library.replacePlaylist(edited);
        return edited.id;
    }
    // The store refuses at its playlist limit, normalizes the name and the
    // rules, drops a missing folder and makes the name unique there.
    const std::optional<SavedPlaylist> created = library.addPlaylist(name, folderID, SavedPlaylistKind::smart, {},
        rules, matchesAllRules, storedSortField, storedAscending, storedLimit);
    return created ? std::optional(created->id) : std::nullopt;
}

} // namespace vesk
