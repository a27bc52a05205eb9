#include "state/queue/QueueSettings.h"

#include "state/queue/QueuePreferences.h"

#include "playback/PlayerEngine.h"
#include "platform/VeskPreferences.h"

namespace vesk {

QueueSettings::QueueSettings(VeskPreferences& preferences, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_volume(PlayerEngine::kInitialVolume)
{
}

template <typename T>
bool QueueSettings::assign(T& field, const T& value, void (QueueSettings::*changed)())
{
    if (field == value)
        return false;
    field = value;
    Q_EMIT(this->*changed)();
    return true;
}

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
    return assign(m_volume, volume, &QueueSettings::volumeChanged);
}

bool QueueSettings::setShuffleMode(bool enabled)
{
    const bool changed = assign(m_shuffleMode, enabled, &QueueSettings::shuffleModeChanged);
    m_preferences.setBool(QueuePreferences::kShuffleModeKey, enabled);
    return changed;
}

bool QueueSettings::setRepeatMode(RepeatMode mode)
{
    const bool changed = assign(m_repeatMode, mode, &QueueSettings::repeatModeChanged);
    m_preferences.setString(QueuePreferences::kRepeatModeKey, rawValue(mode));
    return changed;
}

bool QueueSettings::setFetchArtworkOnline(bool enabled)
{
    const bool changed = assign(m_fetchArtworkOnline, enabled, &QueueSettings::fetchArtworkOnlineChanged);
    m_preferences.setBool(QueuePreferences::kFetchArtworkOnlineKey, enabled);
    return changed;
}

bool QueueSettings::setPlaylistViewMode(PlaylistViewMode mode)
{
    return assign(m_playlistViewMode, mode, &QueueSettings::playlistViewModeChanged);
}

bool QueueSettings::setFavoriteTrackIDs(const QSet<QString>& ids)
{
    return assign(m_favoriteTrackIDs, ids, &QueueSettings::favoriteTrackIDsChanged);
}

bool QueueSettings::setWatchedFolderPaths(const QStringList& paths)
{
    const bool changed = assign(m_watchedFolderPaths, paths, &QueueSettings::watchedFolderPathsChanged);
    QVariantList stored;
    for (const QString& path : paths)
        stored.append(path);
    m_preferences.setArray(QueuePreferences::kWatchedFolderPathsKey, stored);
    return changed;
}

bool QueueSettings::setGaplessAssistEnabled(bool enabled)
{
    const bool changed = assign(m_gaplessAssistEnabled, enabled, &QueueSettings::gaplessAssistEnabledChanged);
    m_preferences.setBool(QueuePreferences::kGaplessAssistKey, enabled);
    return changed;
}

bool QueueSettings::setReplayGainEnabled(bool enabled)
{
    const bool changed = assign(m_replayGainEnabled, enabled, &QueueSettings::replayGainEnabledChanged);
    m_preferences.setBool(QueuePreferences::kReplayGainKey, enabled);
    return changed;
}

bool QueueSettings::setSoftTransitionsEnabled(bool enabled)
{
    const bool changed = assign(m_softTransitionsEnabled, enabled, &QueueSettings::softTransitionsEnabledChanged);
    m_preferences.setBool(QueuePreferences::kSoftTransitionsKey, enabled);
    return changed;
}

bool QueueSettings::setCompactPlaylistCollapsed(bool collapsed)
{
    const bool changed = assign(m_isCompactPlaylistCollapsed, collapsed,
        &QueueSettings::isCompactPlaylistCollapsedChanged);
    m_preferences.setBool(QueuePreferences::kCompactPlaylistCollapsedKey, collapsed);
    return changed;
}

bool QueueSettings::setSelectedAudioOutputUID(const QString& uid)
{
    const bool changed = assign(m_selectedAudioOutputUID, uid, &QueueSettings::selectedAudioOutputUIDChanged);
    m_preferences.setString(QueuePreferences::kSelectedAudioOutputKey, uid);
    return changed;
}

} // namespace vesk
