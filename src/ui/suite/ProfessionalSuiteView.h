#pragma once

#include "ui/common/UtilityWindowOpener.h"
#include "ui/panels/FilePanel.h"
#include "ui/suite/OrganizeSyncTab.h"

#include <QWidget>

class QTabWidget;

namespace vesk {

class AppState;
class CueCodecsTab;
class MusicLibraryStore;
class OverviewTab;
class PlayerEngine;
class ProfessionalSuite;
class SuiteBusyBar;
class StudioEngineTab;
class SuiteHeader;
class TagsArtTab;
class VeskAlbumArtWallImageCache;
class VeskDirectPCMPlayer;
class VeskProfessionalSuiteStore;
class VeskStudioAudioEngine;
class WaveformTab;

// The content of the "Vesk Professional Suite" window: the header, six tabs
// and the busy bar. Building it makes the suite's store, studio engine and
// direct PCM player when they do not exist yet. While it is on screen it
// tells both engines that one more suite window is visible and which tab
// it shows, so their meters and position polling run only on the Studio
// Engine tab.
class ProfessionalSuiteView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 980;
    static constexpr int kMinimumHeight = 720;
    enum Tab { overviewTab = 0, tagsTab, studioTab, cueTab, organizeTab, waveformTab };

    struct Options {
        FileChooser chooser = &FilePanel::choose;
        OrganizeSyncTab::VolumeLister volumes;
        // The art wall's covers, dropped when an artwork batch changes files
        // (none: no wall to tell).
        VeskAlbumArtWallImageCache* artWallImages = nullptr;
    };

    // `player` and `library` are the engine and the store `appState` works
    // over.
    ProfessionalSuiteView(AppState& appState, PlayerEngine& player, MusicLibraryStore& library,
        ProfessionalSuite& suite, UtilityWindowOpener opener, QWidget* parent = nullptr);
    ProfessionalSuiteView(AppState& appState, PlayerEngine& player, MusicLibraryStore& library,
        ProfessionalSuite& suite, UtilityWindowOpener opener, Options options, QWidget* parent = nullptr);
    ~ProfessionalSuiteView() override;

    QTabWidget* tabs() const { return m_tabs; }
    SuiteHeader* header() const { return m_header; }
    SuiteBusyBar* busyBar() const { return m_busyBar; }
    OverviewTab* overview() const { return m_overview; }
    TagsArtTab* tagsAndArt() const { return m_tagsAndArt; }
    CueCodecsTab* cueAndCodecs() const { return m_cueAndCodecs; }
    OrganizeSyncTab* organizeAndSync() const { return m_organizeAndSync; }
    StudioEngineTab* studioEngine() const { return m_studioEngine; }
    WaveformTab* waveform() const { return m_waveform; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void reportVisibility(int change);

    VeskProfessionalSuiteStore& m_store;
    VeskStudioAudioEngine& m_studio;
    VeskDirectPCMPlayer& m_directPCM;
    SuiteHeader* m_header = nullptr;
    QTabWidget* m_tabs = nullptr;
    SuiteBusyBar* m_busyBar = nullptr;
    OverviewTab* m_overview = nullptr;
    TagsArtTab* m_tagsAndArt = nullptr;
    CueCodecsTab* m_cueAndCodecs = nullptr;
    OrganizeSyncTab* m_organizeAndSync = nullptr;
    StudioEngineTab* m_studioEngine = nullptr;
    WaveformTab* m_waveform = nullptr;
    // Whether this view counts itself among the visible suite windows.
    bool m_counted = false;
};

} // namespace vesk
