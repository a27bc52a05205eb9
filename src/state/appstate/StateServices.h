#pragma once

#include "state/appstate/AppStateDependencies.h"

#include <memory>

namespace vesk {

class AdvancedAudioSettingsStore;
class AudioDeviceReserver;
class AudioOutputDeviceSource;
class GlobalHotKeySettingsStore;
class MusicLibraryRepository;
class MusicLibraryStore;
class PlayerEngine;
class SessionStores;
class VeskPreferences;

// The engine and the stores an AppState works over. Their owner (the app
// model, a test's harness) makes them before the state and lets them go
// after it; the state holds references only. The advanced-audio store's
// processing settings reach the engine here, once, not through the state.
// Main thread only.
class StateServices {
public:
    // The largest library file the store reads.
    static constexpr qint64 kLibraryByteLimit = 536870912;

    struct Options {
        // Must outlive the services; none: the user's preferences, made and
        // kept here.
        VeskPreferences* preferences = nullptr;
        // None: the library file in Vesk's data folder.
        std::shared_ptr<MusicLibraryRepository> libraryRepository;
        // None: ALSA's outputs.
        std::shared_ptr<AudioOutputDeviceSource> outputDeviceSource;
        // Must outlive the services; none: reservations over the session bus.
        AudioDeviceReserver* deviceReserver = nullptr;
    };

    StateServices();
    explicit StateServices(Options options);
    ~StateServices();
    StateServices(const StateServices&) = delete;
    StateServices& operator=(const StateServices&) = delete;

    VeskPreferences& preferences() const { return m_preferences; }
    PlayerEngine& player() const { return *m_player; }
    MusicLibraryStore& library() const { return *m_library; }
    AdvancedAudioSettingsStore& advancedAudio() const { return *m_advancedAudio; }
    // The system-wide shortcuts; the state flushes them first at termination.
    GlobalHotKeySettingsStore& globalHotKeys() const { return *m_globalHotKeys; }
    // The radio stations and the podcast store, each made on first use; the
    // state writes them out at termination.
    SessionStores& sessionStores() const { return *m_sessionStores; }

    // The dependencies of a state over these services; the caller adds the
    // rest of what the state is built over.
    AppStateDependencies stateDependencies() const;

private:
    // Made only when no preferences were given; the rest goes before it.
    std::unique_ptr<VeskPreferences> m_ownPreferences;
    VeskPreferences& m_preferences;
    std::shared_ptr<AudioOutputDeviceSource> m_outputDeviceSource;
    // The engine first: the stores' callbacks reach it, so it goes last.
    std::unique_ptr<PlayerEngine> m_player;
    std::unique_ptr<MusicLibraryStore> m_library;
    std::unique_ptr<AdvancedAudioSettingsStore> m_advancedAudio;
    std::unique_ptr<GlobalHotKeySettingsStore> m_globalHotKeys;
    std::unique_ptr<SessionStores> m_sessionStores;
};

} // namespace vesk
