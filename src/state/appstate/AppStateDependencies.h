#pragma once

#include "state/artwork/CurrentArtwork.h"
#include "state/intake/FolderWatcher.h"
#include "state/moves/FileMoveJournal.h"
#include "state/preparedaudio/AudioPreparer.h"
#include "state/queue/VanishedFileLooks.h"
#include "state/sessions/TemporarySessionServices.h"

#include <QString>

#include <memory>
#include <optional>

namespace vesk {

class AdvancedAudioSettingsStore;
class AudioOutputDeviceSource;
class GlobalHotKeySettingsStore;
class MusicLibraryStore;
class PlayerEngine;
class SessionStores;
class VeskPreferences;

// What the state is built over. The engine, the stores, the preferences
// and the outputs are its owner's (see StateServices, whose
// stateDependencies() fills them in) and must outlive the state; the state
// never makes them. The parts below default to the program's own; tests
// give recording ones.
struct AppStateDependencies {
    VeskPreferences* preferences = nullptr;
    std::shared_ptr<AudioOutputDeviceSource> outputDeviceSource;
    PlayerEngine* player = nullptr;
    MusicLibraryStore* library = nullptr;
    AdvancedAudioSettingsStore* advancedAudio = nullptr;
    // Flushed first at termination.
    GlobalHotKeySettingsStore* globalHotKeys = nullptr;
    // The radio stations and the podcast store the sessions import into and
    // write out at quit.
    SessionStores* sessionStores = nullptr;
    // Converts what the player cannot open (none: through the cache).
    std::unique_ptr<AudioPreparer> audioPreparer;
    // Watches the watched folders (none: the system's monitor).
    std::unique_ptr<FolderWatcher> folderWatcher;
    // Folder the device-change listener watches (none: ALSA's).
    std::optional<QString> deviceFolder;
    // Makes the artwork provider on first use (none: the standard one).
    CurrentArtwork::ProviderFactory artworkProvider;
    // None: the temporary sessions' own steps.
    std::unique_ptr<TemporarySessionServices> sessionServices;
    // Where moves of files are written down (none: FileMoves.json in the
    // data folder).
    std::optional<QString> fileMovesPath;
    // The moves an organizer run's manifest lists (the program's organizer
    // gives them; none: a journal naming a manifest leaves that step out).
    FileMoveJournal::OrganizerRunMoves organizerRunMoves;
    // How the clean-up at a start looks at the files gone of the records
    // only a watched folder noted: the wait before its second look, and the
    // mount tables it reads.
    VanishedFileLooks vanishedFileLooks;
};

} // namespace vesk
