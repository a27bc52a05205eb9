/*
 * Holds the current settings in memory and carries changes to the signals and the preferences.
 * readPreferences fills the fields in one go; after that each setter passes its field and signal
 * to assignSetting, whose answer it returns. Switches go through assignStored, while texts and
 * lists write their own form. The volume, the view mode and the favourites are not written here.
 */
#include "state/queue/QueueSettings.h"

#include "state/queue/QueuePreferences.h"

#include "core/VeskSettingAssignment.h"
#include "playback/PlayerEngine.h"
#include "platform/VeskPreferences.h"

namespace vesk {

// Reads nothing from the preferences: until readPreferences is called the fields keep their
// initial values.
QueueSettings::QueueSettings(VeskPreferences& preferences, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_volume(PlayerEngine::kInitialVolume)
{
}

// The field and its signal come from the caller and must belong to the same setting as the key; a
// mismatch would still compile, since the switches share one type.
bool QueueSettings::assignStored(bool& field, bool value, void (QueueSettings::*changed)(), const QString& key)
{
    const bool didChange = assignSetting(*this, changed, field, value);
    m_preferences.setBool(key, value);
    return didChange;
}

// Assigns the fields directly, so no changed signal is emitted: whoever needs the loaded values
// must read them after this call. Nothing is written back either.
void QueueSettings::readPreferences()
{
    const QueuePreferences::Values values = QueuePreferences::read(m_preferences);
    m_shuffleMode = values.shuffleMode;
    m_repeatMode = values.repeatMode;
    m_fetchArtworkOnline = values.fetchArtworkOnline;
    m_favoriteTrackIDs = values.favoriteTrackIDs;
    m_watchedFolderPaths = values.watchedFolderPaths;
    m_gaplessAssistEnabled = values.gaplessAssistEnabled;
    m_replayGainEnabled = values.replayGainEnabled;
    m_softTransitionsEnabled = values.softTransitionsEnabled;
    m_isCompactPlaylistCollapsed = values.isCompactPlaylistCollapsed;
    m_selectedAudioOutputUID = values.selectedAudioOutputUID;
}

bool QueueSettings::setVolume(float volume)
{
    return assignSetting(*this, &QueueSettings::volumeChanged, m_volume, volume);
}

bool QueueSettings::setShuffleMode(bool enabled)
{
    return assignStored(m_shuffleMode, enabled, &QueueSettings::shuffleModeChanged, QueuePreferences::kShuffleModeKey);
}

// Stored as text, so it can't use assignStored; rawValue must produce what repeatModeFromRawValue
// accepts, or the next read falls back to off.
bool QueueSettings::setRepeatMode(RepeatMode mode)
{
    const bool changed = assignSetting(*this, &QueueSettings::repeatModeChanged, m_repeatMode, mode);
    m_preferences.setString(QueuePreferences::kRepeatModeKey, rawValue(mode));
    return changed;
}

bool QueueSettings::setFetchArtworkOnline(bool enabled)
{
    return assignStored(m_fetchArtworkOnline, enabled, &QueueSettings::fetchArtworkOnlineChanged,
        QueuePreferences::kFetchArtworkOnlineKey);
}

bool QueueSettings::setPlaylistViewMode(PlaylistViewMode mode)
{
    return assignSetting(*this, &QueueSettings::playlistViewModeChanged, m_playlistViewMode, mode);
}

bool QueueSettings::setFavoriteTrackIDs(const QSet<QString>& ids)
{
    return assignSetting(*this, &QueueSettings::favoriteTrackIDsChanged, m_favoriteTrackIDs, ids);
}

// The order of the paths is part of the value, so the same folders in another order count as a
// change. They are stored as given; standardizing, dropping repeats and the limit of 256 apply
// when storedPathList reads them back.
bool QueueSettings::setWatchedFolderPaths(const QStringList& paths)
{
    const bool changed = assignSetting(*this, &QueueSettings::watchedFolderPathsChanged, m_watchedFolderPaths, paths);
    QVariantList stored;
    for (const QString& path : paths)
        stored.append(path);
    m_preferences.setArray(QueuePreferences::kWatchedFolderPathsKey, stored);
    return changed;
}

bool QueueSettings::setGaplessAssistEnabled(bool enabled)
{
    return assignStored(m_gaplessAssistEnabled, enabled, &QueueSettings::gaplessAssistEnabledChanged,
        QueuePreferences::kGaplessAssistKey);
}

bool QueueSettings::setReplayGainEnabled(bool enabled)
{
    return assignStored(m_replayGainEnabled, enabled, &QueueSettings::replayGainEnabledChanged,
        QueuePreferences::kReplayGainKey);
}

bool QueueSettings::setSoftTransitionsEnabled(bool enabled)
{
    return assignStored(m_softTransitionsEnabled, enabled, &QueueSettings::softTransitionsEnabledChanged,
        QueuePreferences::kSoftTransitionsKey);
}

bool QueueSettings::setCompactPlaylistCollapsed(bool collapsed)
{
    return assignStored(m_isCompactPlaylistCollapsed, collapsed, &QueueSettings::isCompactPlaylistCollapsedChanged,
        QueuePreferences::kCompactPlaylistCollapsedKey);
}

// The UID is kept and written unchecked; storedSelectedOutputUID replaces an unusable one with the
// system default at the next read.
bool QueueSettings::setSelectedAudioOutputUID(const QString& uid)
{
    const bool changed = assignSetting(*this, &QueueSettings::selectedAudioOutputUIDChanged, m_selectedAudioOutputUID, uid);
    m_preferences.setString(QueuePreferences::kSelectedAudioOutputKey, uid);
    return changed;
}

} // namespace vesk

#include "moc_QueueSettings.cpp"
