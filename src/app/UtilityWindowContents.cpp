#include "app/UtilityWindowContents.h"

#include "ui/audio/AdvancedAudioSettingsView.h"
#include "ui/windows/AboutPanel.h"
#include "ui/windows/HelpPanel.h"
#include "ui/windows/MiniPlayerView.h"
#include "ui/hotkeys/GlobalHotKeySettingsView.h"

#include "platform/VeskPreferences.h"
#include "state/appstate/AppState.h"

namespace vesk {

const QList<UtilityWindowKind>& utilityWindowKinds()
{
    namespace Keys = UtilityWindowKeys;
    static const QList<UtilityWindowKind> kinds = {
        {Keys::about, QStringLiteral("About Vesk"), 400, 400,
            [](AppState& state) -> QWidget* { return new AboutPanel(state.preferences()); }},
        {Keys::help, QStringLiteral("Vesk Help"), 640, 560,
            [](AppState& state) -> QWidget* { return new HelpPanel(state.preferences()); }},
        {Keys::libraryManager, QStringLiteral("Vesk Library"), 980, 620, nullptr},
        {Keys::internetRadio, QStringLiteral("Vesk Internet Radio"), 900, 600, nullptr},
        {Keys::podcasts, QStringLiteral("Vesk Podcasts"), 980, 640, nullptr},
        {Keys::libraryExport, QStringLiteral("Vesk Playlist Collection Export"), 700, 520, nullptr},
        {Keys::professionalSuite, QStringLiteral("Vesk Professional Suite"), 1080, 780, nullptr},
        {Keys::advancedAudio, QStringLiteral("Vesk Professional Audio"), 800, 660,
            [](AppState& state) -> QWidget* { return new AdvancedAudioSettingsView(state, state.advancedAudio()); }},
        {Keys::audioConverter, QStringLiteral("Vesk Audio Converter"), 760, 650, nullptr},
        {Keys::globalHotKeys, QStringLiteral("Vesk Global Shortcuts"), 860, 650,
            [](AppState& state) -> QWidget* { return new GlobalHotKeySettingsView(state.globalHotKeys()); }},
        {Keys::miniPlayer, QStringLiteral("Vesk Mini Player"), 310, 150,
            [](AppState& state) -> QWidget* { return new MiniPlayerView(state); }},
        {Keys::quickController, QStringLiteral("Vesk Quick Controller"), 470, 150, nullptr},
        {Keys::albumArtWall, QStringLiteral("Vesk Album Art Wall"), 1120, 720, nullptr},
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
