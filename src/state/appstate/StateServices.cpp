/*
 * Builds the engine and the stores in dependency order, filling in a default for whatever the
 * options leave out. The preferences come first because three of the stores are built over them,
 * and the output device source comes before the engine that uses it. The advanced-audio store is
 * then wired to the engine through a callback, which the destructor cuts before any member is
 * destroyed. A state receives all of this through stateDependencies.
 */
#include "state/appstate/StateServices.h"

#include "state/hotkeys/GlobalHotKeySettingsStore.h"
#include "state/sessions/SessionStores.h"

#include "library/JSONMusicLibraryRepository.h"
#include "library/MusicLibraryStore.h"
#include "playback/AdvancedAudioSettingsStore.h"
#include "playback/AudioOutputDeviceSource.h"
#include "playback/PlayerEngine.h"
#include "platform/VeskPreferences.h"

namespace vesk {

StateServices::StateServices()
    : StateServices(Options{})
{
}

// m_preferences is a reference, bound either to the caller's object or to the one in
// m_ownPreferences. Members are initialised in declaration order, so m_ownPreferences has to stay
// declared before it.
StateServices::StateServices(Options options)
    : m_ownPreferences(options.preferences ? nullptr
                                           : std::make_unique<VeskPreferences>(VeskPreferences::standardFilePath()))
    , m_preferences(options.preferences ? *options.preferences : *m_ownPreferences)
    , m_outputDeviceSource(options.outputDeviceSource ? std::move(options.outputDeviceSource)
                                                      : std::make_shared<AlsaAudioOutputDeviceSource>())
{
    PlayerEngine::Dependencies engineDependencies;
    // The source is shared: the engine and the state's dependencies refer to the same object.
    engineDependencies.deviceSource = m_outputDeviceSource;
    engineDependencies.reserver = options.deviceReserver;
    m_player = std::make_unique<PlayerEngine>(std::move(engineDependencies));

    std::shared_ptr<MusicLibraryRepository> repository = options.libraryRepository
        ? std::move(options.libraryRepository)
        : std::make_shared<JSONMusicLibraryRepository>(
              JSONMusicLibraryRepository::defaultStoragePath(), kLibraryByteLimit);
    m_library = std::make_unique<MusicLibraryStore>(std::move(repository));
    m_advancedAudio = std::make_unique<AdvancedAudioSettingsStore>(m_preferences);
    m_globalHotKeys = std::make_unique<GlobalHotKeySettingsStore>(m_preferences);
    m_sessionStores = std::make_unique<SessionStores>(m_preferences);

    // The processing settings go straight to the engine, now and on each
    // change; both live exactly as long as these services.
    m_advancedAudio->onConfigurationChanged = [player = m_player.get()](const AudioDSPConfiguration& configuration) {
        player->applyDSPConfiguration(configuration);
    };
    // Setting the callback reports nothing by itself, so it is called once by hand to give the
    // engine the store's present configuration.
    m_advancedAudio->onConfigurationChanged(m_advancedAudio->dspConfiguration());
}

StateServices::~StateServices()
{
    // Nothing reaches the engine once the stores start going.
    m_advancedAudio->onConfigurationChanged = nullptr;
    // Nothing in this class sets this callback; it is cleared as well so that a handler set from
    // outside is not called during destruction.
    m_advancedAudio->onOutputPolicyChanged = nullptr;
}

// Apart from the shared device source these are plain pointers, so the services must outlive the
// state that uses them.
AppStateDependencies StateServices::stateDependencies() const
{
    AppStateDependencies dependencies;
    dependencies.preferences = &m_preferences;
    dependencies.outputDeviceSource = m_outputDeviceSource;
    dependencies.player = m_player.get();
    dependencies.library = m_library.get();
    dependencies.advancedAudio = m_advancedAudio.get();
    dependencies.globalHotKeys = m_globalHotKeys.get();
    dependencies.sessionStores = m_sessionStores.get();
    return dependencies;
}

} // namespace vesk
