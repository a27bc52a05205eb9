#pragma once

#include "state/queue/QueueModes.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace vesk {

class VeskPreferences;

// The ten settings of the queue kept in the user's preferences: their keys,
// how each is read (a stored value of the wrong type, or an unusable list
// entry, falls back to the default or is skipped) and how it is written.
namespace QueuePreferences {

inline const QString kShuffleModeKey = QStringLiteral("com.quenmar.audio.shuffle-mode");
inline const QString kRepeatModeKey = QStringLiteral("com.quenmar.audio.repeat-mode");
inline const QString kFetchArtworkOnlineKey = QStringLiteral("com.quenmar.audio.fetch-artwork-online");
inline const QString kFavoriteTrackIDsKey = QStringLiteral("com.quenmar.audio.favorite-track-ids");
inline const QString kWatchedFolderPathsKey = QStringLiteral("com.quenmar.audio.watched-folder-paths");
// What appeared in the watched folders while an organization held their
// changes back and the program ended first: opened at the next start.
inline const QString kHeldWatchedFolderPathsKey = QStringLiteral("com.quenmar.audio.watched-folder-held-paths");
// The watched folders whose changes were not all applied and saved, or may
// have been missed, when this was written: read again at the next start for
// files new to the library.
inline const QString kWatchedFoldersOwingARereadKey = QStringLiteral("com.quenmar.audio.watched-folders-owing-reread");
// The whole audio files that watched folders added to the queue and no one
// made the user's since: a CUE sheet that comes for one of them after a
// restart still takes its place.
inline const QString kWatchedFolderWholeFilesKey = QStringLiteral("com.quenmar.audio.watched-folder-whole-files");
inline const QString kGaplessAssistKey = QStringLiteral("com.quenmar.audio.gapless-assist");
inline const QString kReplayGainKey = QStringLiteral("com.quenmar.audio.replaygain");
inline const QString kSoftTransitionsKey = QStringLiteral("com.quenmar.audio.soft-transitions");
inline const QString kCompactPlaylistCollapsedKey = QStringLiteral("com.quenmar.audio.compact-playlist-collapsed");
inline const QString kSelectedAudioOutputKey = QStringLiteral("com.quenmar.audio.selected-audio-output");

// The saved queue and position, owned by the saved-state handling; the
// queue only removes them when it is cleared.
inline const QString kSavedPlaybackStateKey = QStringLiteral("com.quenmar.audio.saved-playback-state.v2");
inline const QString kSavedPlaybackProgressKey = QStringLiteral("com.quenmar.audio.saved-playback-progress.v1");
// Beside each value that names files, written together with it: the
// sequence of the last move of files it follows (see FileMoveJournal).
inline const QString kSavedPlaybackStateMovesKey = QStringLiteral("com.quenmar.audio.saved-playback-state.file-moves.v1");
inline const QString kSavedPlaybackProgressMovesKey
    = QStringLiteral("com.quenmar.audio.saved-playback-progress.file-moves.v1");
inline const QString kFavoriteTrackIDsMovesKey = QStringLiteral("com.quenmar.audio.favorite-track-ids.file-moves.v1");

// The selection that follows the system's default output.
inline const QString kSystemDefaultOutput = QStringLiteral("system-default-output");

constexpr qsizetype kMaxFavoriteTrackIDs = 100000;
constexpr qsizetype kMaxWatchedFolderPaths = 256;
constexpr qsizetype kMaxHeldWatchedFolderPaths = 100000;
constexpr qsizetype kMaxWatchedFolderWholeFiles = 100000;
constexpr qsizetype kMaxStoredPathUTF8Bytes = 4096;

struct Values {
    bool shuffleMode = false;
    RepeatMode repeatMode = RepeatMode::off;
    bool fetchArtworkOnline = false;
    QSet<QString> favoriteTrackIDs;
    QStringList watchedFolderPaths;
    bool gaplessAssistEnabled = true;
    bool replayGainEnabled = false;
    bool softTransitionsEnabled = false;
    bool isCompactPlaylistCollapsed = false;
    QString selectedAudioOutputUID = kSystemDefaultOutput;
};

// Reads all ten, in the order the state declares them.
Values read(const VeskPreferences& preferences);

// A stored list of absolute paths: entries that are empty, relative, longer
// than 4096 UTF-8 bytes or hold a NUL are skipped; the rest are standardized
// ("." and ".." resolved) and repeats dropped, the first occurrence winning;
// reading stops after `limit` paths. Anything but a list of texts reads as
// an empty list.
QStringList storedPathList(const VeskPreferences& preferences, const QString& key, qsizetype limit);

// The stored output UID when it is non-empty, at most 4096 UTF-8 bytes and
// holds no NUL; otherwise the system-default selection.
QString storedSelectedOutputUID(const VeskPreferences& preferences);

// The favourites in their stored form: a list of texts, in no particular order.
QVariantList favoritesList(const QSet<QString>& ids);

} // namespace QueuePreferences

} // namespace vesk
