#include "app/UtilityWindowContents.h"
#include "app/UtilityWindowPresenter.h"

#include "ui/artwall/AlbumArtWallView.h"
#include "ui/artwall/VeskAlbumArtWallImageCache.h"
#include "ui/audio/AdvancedAudioSettingsView.h"
#include "ui/radio/InternetRadioView.h"
#include "ui/radio/RadioWindowServices.h"
#include "ui/conversion/AudioConversionView.h"
#include "ui/conversion/LibraryCollectionExportView.h"
#include "ui/podcasts/PodcastsView.h"
#include "ui/windows/AboutPanel.h"
#include "ui/windows/HelpPanel.h"
#include "ui/library/LibraryManagerView.h"
#include "ui/windows/MiniPlayerView.h"
#include "ui/windows/QuickControllerView.h"
#include "ui/hotkeys/GlobalHotKeySettingsView.h"
#include "ui/suite/ProfessionalSuiteView.h"
#include "app/VeskAppModel.h"
#include "suite/ProfessionalSuite.h"
#include "suite/VeskProfessionalSuiteStore.h"

#include "platform/VeskPreferences.h"
#include "state/appstate/AppState.h"
#include "app/UtilityWindowPresenter.h"

namespace vesk {

const QList<UtilityWindowKind>& utilityWindowKinds()
{
    namespace Keys = UtilityWindowKeys;
    static const QList<UtilityWindowKind> kinds = {
        {Keys::about, QStringLiteral("About Vesk"), 400, 400,
            [](AppState& state) -> QWidget* { return new AboutPanel(state.preferences()); }},
        {Keys::help, QStringLiteral("Vesk Help"), 640, 560,
            [](AppState& state) -> QWidget* { return new HelpPanel(state.preferences()); }},
        {Keys::libraryManager, QStringLiteral("Vesk Library"), 980, 620,
            [](AppState& state) -> QWidget* { return new LibraryManagerView(state, utilityWindowOpener(state)); }},
        {Keys::internetRadio, QStringLiteral("Vesk Internet Radio"), 900, 600,
            [](AppState& state) -> QWidget* {
                return new InternetRadioView(state, RadioWindowServices::shared(), utilityWindowOpener(state));
            }},
        {Keys::podcasts, QStringLiteral("Vesk Podcasts"), 980, 640,
            [](AppState& state) -> QWidget* {
                PodcastsView::Services services;
                services.closeWindow = [] { closeUtilityWindow(UtilityWindowKeys::podcasts); };
                return new PodcastsView(state.sessions(), std::move(services));
            }},
        {Keys::libraryExport, QStringLiteral("Vesk Playlist Collection Export"), 700, 520,
            [](AppState& state) -> QWidget* { return new LibraryCollectionExportView(state.library()); }},
        {Keys::professionalSuite, QStringLiteral("Vesk Professional Suite"), 1080, 780,
            [](AppState& state) -> QWidget* {
                ProfessionalSuite* suite = VeskAppModel::professionalSuiteFor(state);
                if (!suite)
                    return nullptr;
                return new ProfessionalSuiteView(state, *suite, utilityWindowOpener(state));
            }},
        {Keys::advancedAudio, QStringLiteral("Vesk Professional Audio"), 800, 660,
            [](AppState& state) -> QWidget* { return new AdvancedAudioSettingsView(state, state.advancedAudio()); }},
        {Keys::audioConverter, QStringLiteral("Vesk Audio Converter"), 760, 650,
            [](AppState&) -> QWidget* { return new AudioConversionView; }},
        {Keys::globalHotKeys, QStringLiteral("Vesk Global Shortcuts"), 860, 650,
            [](AppState& state) -> QWidget* { return new GlobalHotKeySettingsView(state.globalHotKeys()); }},
        {Keys::miniPlayer, QStringLiteral("Vesk Mini Player"), 310, 150,
            [](AppState& state) -> QWidget* { return new MiniPlayerView(state); }},
        {Keys::quickController, QStringLiteral("Vesk Quick Controller"), 470, 150,
            [](AppState& state) -> QWidget* {
                ProfessionalSuite* suite = VeskAppModel::professionalSuiteFor(state);
                if (!suite)
                    return nullptr;
                return new QuickControllerView(state, suite->store().settings());
            }},
        {Keys::albumArtWall, QStringLiteral("Vesk Album Art Wall"), 1120, 720,
            [](AppState& state) -> QWidget* {
                LibraryArtworkSource artwork;
                artwork.request = [&state](const LibraryTrackRecord& record, int maxPixelSize, std::stop_token stop,
                                      LibraryArtworkSource::Done done) {
                    state.artwork(record, maxPixelSize, std::move(done), std::move(stop));
                };
                artwork.revision = [&state] { return state.libraryArtworkRevision(); };
                return new AlbumArtWallView(state, std::move(artwork), VeskAlbumArtWallImageCache::shared());
            }},
    };
    return kinds;
}

const UtilityWindowKind* utilityWindowKind(const QString& key)
{
    for (const UtilityWindowKind& kind : utilityWindowKinds()) {
        if (kind.key == key)
            return &kind;
    }
    return nullptr;
}

} // namespace vesk
