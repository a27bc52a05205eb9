#pragma once

namespace vesk {

class AdvancedAudioSettingsStore;
class AppState;
class GlobalHotKeySettingsStore;
class MusicLibraryStore;
class PlayerEngine;
class ProfessionalSuite;
class SessionStores;
class StateServices;
class UtilityWindowPresenter;
class VeskAlbumArtWallImageCache;
class VeskPreferences;
class WindowServices;
struct ConversionRuns;
struct RadioWindowServices;

// What a window's content may be built over: the one state and the objects
// the app model owns beside it. A window's factory takes from it the
// narrow objects that window needs; everything named here outlives every
// window. Main thread only.
struct WindowContext {
    AppState& state;
    VeskPreferences& preferences;
    PlayerEngine& player;
    MusicLibraryStore& library;
    AdvancedAudioSettingsStore& advancedAudio;
    GlobalHotKeySettingsStore& globalHotKeys;
    // The radio stations and the podcast store, each made on first use.
    SessionStores& sessionStores;
    ProfessionalSuite& suite;
    RadioWindowServices& radio;
    VeskAlbumArtWallImageCache& artWallImages;
    ConversionRuns& conversions;
    UtilityWindowPresenter& utilityWindows;

    // The context over `state`, the services it was made over and the
    // windows' own objects.
    static WindowContext over(AppState& state, const StateServices& services, const WindowServices& windows);
};

} // namespace vesk
