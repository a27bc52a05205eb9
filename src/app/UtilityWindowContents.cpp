/*
 * Holds the table that ties a utility window's key to its title, its dimensions and a function
 * that builds its content. A caller looks a key up with utilityWindowKind() and runs the function
 * of the entry it gets, passing a WindowContext. The table itself holds no application objects:
 * the functions take what they need from the context at the time of the call. A new utility window
 * therefore needs a key and a row here.
 */
#include "app/UtilityWindowContents.h"
#include "app/UtilityWindowPresenter.h"

#include "ui/artwall/AlbumArtWallView.h"
#include "ui/audio/AdvancedAudioSettingsView.h"
#include "ui/radio/InternetRadioView.h"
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
#include "app/WindowContext.h"
#include "suite/ProfessionalSuite.h"
#include "suite/VeskProfessionalSuiteStore.h"
#include "ui/conversion/ConversionRuns.h"

#include "state/appstate/AppState.h"

namespace vesk {

// Each factory returns a new widget without keeping a pointer to it, so the caller must take
// ownership. Calling one twice gives two separate widgets.
const QList<UtilityWindowKind>& utilityWindowKinds()
{
    namespace Keys = UtilityWindowKeys;
    using Context = const WindowContext&;
    // Built on the first call and not changed afterwards, which keeps the addresses handed out by
    // utilityWindowKind() valid. The lambdas in the rows capture nothing, because the table
    // outlives the context of a single call.
    static const QList<UtilityWindowKind> kinds = {
        {Keys::about, QStringLiteral("About Vesk"), 400, 400,
            [](Context context) -> QWidget* { return new AboutPanel(context.preferences); }},
        {Keys::help, QStringLiteral("Vesk Help"), 640, 560,
            [](Context context) -> QWidget* { return new HelpPanel(context.preferences); }},
        {Keys::libraryManager, QStringLiteral("Vesk Library"), 980, 620,
            [](Context context) -> QWidget* {
                return new LibraryManagerView(context.state, context.library, utilityWindowOpener(context));
            }},
        {Keys::internetRadio, QStringLiteral("Vesk Internet Radio"), 900, 600,
            [](Context context) -> QWidget* {
                return new InternetRadioView(context.state, context.sessionStores, context.globalHotKeys,
                    context.radio, utilityWindowOpener(context));
            }},
        {Keys::podcasts, QStringLiteral("Vesk Podcasts"), 980, 640,
            [](Context context) -> QWidget* {
                PodcastsView::Services services;
                // Captures the window presenter's object itself, not the context parameter, which
                // is a reference that may be gone by the time the view asks to close.
                services.closeWindow = [&windows = context.utilityWindows] { windows.close(Keys::podcasts); };
                return new PodcastsView(context.state.sessions(), context.sessionStores, std::move(services));
            }},
        {Keys::libraryExport, QStringLiteral("Vesk Playlist Collection Export"), 700, 520,
            [](Context context) -> QWidget* {
                return new LibraryCollectionExportView(context.library, context.conversions.collectionExport);
            }},
        {Keys::professionalSuite, QStringLiteral("Vesk Professional Suite"), 1080, 780,
            [](Context context) -> QWidget* {
                ProfessionalSuiteView::Options options;
                // Passed as a pointer, so the suite view works on the same image object as the
                // album art wall window below, and that object must outlive the view.
                options.artWallImages = &context.artWallImages;
                return new ProfessionalSuiteView(context.state, context.player, context.library, context.suite,
                    utilityWindowOpener(context), options);
            }},
        {Keys::advancedAudio, QStringLiteral("Vesk Professional Audio"), 800, 660,
            [](Context context) -> QWidget* {
                return new AdvancedAudioSettingsView(context.state, context.advancedAudio);
            }},
        {Keys::audioConverter, QStringLiteral("Vesk Audio Converter"), 760, 650,
            [](Context context) -> QWidget* { return new AudioConversionView(context.conversions.converter); }},
        {Keys::globalHotKeys, QStringLiteral("Vesk Global Shortcuts"), 860, 650,
            [](Context context) -> QWidget* { return new GlobalHotKeySettingsView(context.globalHotKeys); }},
        {Keys::miniPlayer, QStringLiteral("Vesk Mini Player"), 310, 150,
            [](Context context) -> QWidget* { return new MiniPlayerView(context.state); }},
        {Keys::quickController, QStringLiteral("Vesk Quick Controller"), 470, 150,
            [](Context context) -> QWidget* {
                // The settings are read from the store when the window is built.
                return new QuickControllerView(context.state, context.suite.store().settings());
            }},
        {Keys::albumArtWall, QStringLiteral("Vesk Album Art Wall"), 1120, 720,
            [](Context context) -> QWidget* {
                // The lambdas below capture this reference by reference, which binds them to the
                // AppState itself and not to the local name, so they remain usable after the
                // factory returns. The AppState must outlive the view that holds them.
                AppState& state = context.state;
                LibraryArtworkSource artwork;
                artwork.request = [&state](const LibraryTrackRecord& record, int maxPixelSize, std::stop_token stop,
                                      LibraryArtworkSource::Done done) {
                    // Adapts the argument order: the source passes the stop token before the
                    // callback, AppState::artwork() takes it after. Both are moved, since this
                    // call is their last use here.
                    state.artwork(record, maxPixelSize, std::move(done), std::move(stop));
                };
                // A function instead of a number, so the view gets the current revision whenever
                // it asks, not the one from when the window was made.
                artwork.revision = [&state] { return state.libraryArtworkRevision(); };
                return new AlbumArtWallView(state, context.library, std::move(artwork), context.artWallImages);
            }},
    };
    return kinds;
}

// Returns a pointer into the static table, which the caller must not delete, or null for a key
// without a row; check for null before using the entry.
const UtilityWindowKind* utilityWindowKind(const QString& key)
{
    // A plain scan is enough for a table this short; if two rows shared a key, the first would
    // win.
    for (const UtilityWindowKind& kind : utilityWindowKinds()) {
        if (kind.key == key)
            return &kind;
    }
    return nullptr;
}

} // namespace vesk
