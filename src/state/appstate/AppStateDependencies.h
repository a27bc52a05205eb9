#pragma once

#include "state/artwork/CurrentArtwork.h"
#include "state/intake/FolderWatcher.h"
#include "state/preparedaudio/AudioPreparer.h"
#include "state/sessions/TemporarySessionServices.h"

#include <QString>

#include <memory>
#include <optional>

namespace vesk {

class AudioDeviceReserver;
class AudioOutputDeviceSource;
class MusicLibraryRepository;
class VeskPreferences;

// What the state is built over. Defaults: the user's preferences, the
// library file in Vesk's data folder, ALSA's outputs and the session
// bus; tests give scratch preferences and test devices.
struct AppStateDependencies {
    VeskPreferences* preferences = nullptr;
    std::shared_ptr<MusicLibraryRepository> libraryRepository;
    std::shared_ptr<AudioOutputDeviceSource> outputDeviceSource;
    // Must outlive the state; none: reservations over the session bus.
    AudioDeviceReserver* deviceReserver = nullptr;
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
};

} // namespace vesk
