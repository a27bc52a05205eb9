#pragma once

#include "state/queue/QueueModes.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

namespace vesk {

class VeskPreferences;

// The player's settings as the queue and its windows see them: the volume,
// the modes, the options and the chosen output. Each setter stores the
// value and announces a real change only; those kept in the preferences are
// written on every assignment, equal or not, under their QueuePreferences
// key. What a change does to the engine, the artwork or the upcoming track
// is for the caller to do; the favourites are written by
// FavoriteTrackIDsPersistence.
//
// Main thread only. The preferences must outlive this.
class QueueSettings : public QObject {
    Q_OBJECT

public:
    explicit QueueSettings(VeskPreferences& preferences, QObject* parent = nullptr);

    // Takes the stored values of everything but the volume and the view mode.
    void readPreferences();

    float volume() const { return m_volume; }
    bool shuffleMode() const { return m_shuffleMode; }
    RepeatMode repeatMode() const { return m_repeatMode; }
    bool fetchArtworkOnline() const { return m_fetchArtworkOnline; }
    PlaylistViewMode playlistViewMode() const { return m_playlistViewMode; }
    const QSet<QString>& favoriteTrackIDs() const { return m_favoriteTrackIDs; }
    const QStringList& watchedFolderPaths() const { return m_watchedFolderPaths; }
    bool gaplessAssistEnabled() const { return m_gaplessAssistEnabled; }
    bool replayGainEnabled() const { return m_replayGainEnabled; }
    bool softTransitionsEnabled() const { return m_softTransitionsEnabled; }
    bool isCompactPlaylistCollapsed() const { return m_isCompactPlaylistCollapsed; }
    const QString& selectedAudioOutputUID() const { return m_selectedAudioOutputUID; }

    // Each answers whether the value changed.
    bool setVolume(float volume);
    bool setShuffleMode(bool enabled);
    bool setRepeatMode(RepeatMode mode);
    bool setFetchArtworkOnline(bool enabled);
    bool setPlaylistViewMode(PlaylistViewMode mode);
    bool setFavoriteTrackIDs(const QSet<QString>& ids);
    bool setWatchedFolderPaths(const QStringList& paths);
    bool setGaplessAssistEnabled(bool enabled);
    bool setReplayGainEnabled(bool enabled);
    bool setSoftTransitionsEnabled(bool enabled);
    bool setCompactPlaylistCollapsed(bool collapsed);
    bool setSelectedAudioOutputUID(const QString& uid);

Q_SIGNALS:
    void volumeChanged();
    void shuffleModeChanged();
    void repeatModeChanged();
    void fetchArtworkOnlineChanged();
    void playlistViewModeChanged();
    void favoriteTrackIDsChanged();
    void watchedFolderPathsChanged();
    void gaplessAssistEnabledChanged();
    void replayGainEnabledChanged();
    void softTransitionsEnabledChanged();
    void isCompactPlaylistCollapsedChanged();
    void selectedAudioOutputUIDChanged();

private:
    // Assigns a switch and writes its preference, changed or not.
    bool assignStored(bool& field, bool value, void (QueueSettings::*changed)(), const QString& key);

    VeskPreferences& m_preferences;
    float m_volume;
    bool m_shuffleMode = false;
    RepeatMode m_repeatMode = RepeatMode::off;
    bool m_fetchArtworkOnline = false;
    PlaylistViewMode m_playlistViewMode = PlaylistViewMode::playlist;
    QSet<QString> m_favoriteTrackIDs;
    QStringList m_watchedFolderPaths;
    bool m_gaplessAssistEnabled = true;
    bool m_replayGainEnabled = false;
    bool m_softTransitionsEnabled = false;
    bool m_isCompactPlaylistCollapsed = false;
    QString m_selectedAudioOutputUID;
};

} // namespace vesk
