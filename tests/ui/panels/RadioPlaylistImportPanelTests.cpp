/*
 * Follows a radio playlist import from its panel settings to the stations in the store. Scripted
 * choosers play a cancelled panel, an accepted one and a second attempt made during the first
 * import. The order matters: the second attempt has to come before the wait, while the import flag
 * is still set.
 */
#include "ui/panels/RadioPlaylistImportPanel.h"

#include "ui/panels/ScriptedFileChooser.h"
#include "ui/radio/RadioWindowTestSupport.h"

#include "radio/InternetRadioStore.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace vesk::test;

TEST(RadioPlaylistImportPanel, AsksForPlaylistsOfAnyKindAndMergesThem)
{
    const FilePanelSettings settings = importRadioPlaylistPanelSettings();
    EXPECT_EQ(settings.kind, FilePanelSettings::Kind::open);
    EXPECT_EQ(settings.title, QStringLiteral("Import Radio Playlist"));
    EXPECT_EQ(settings.message, QStringLiteral("Choose an M3U, M3U8 or PLS file containing HTTP or HTTPS stream URLs."));
    EXPECT_EQ(settings.prompt, QStringLiteral("Import"));
    EXPECT_TRUE(settings.files);
    EXPECT_FALSE(settings.folders);
    EXPECT_TRUE(settings.multiple);
    EXPECT_TRUE(settings.nameFilters.isEmpty()) << "any file can be chosen";

    // Declared before the harness, so it is in place when the harness is built and is destroyed
    // after it.
    ScratchDataHome home;
    StateHarness h;
    AppState& state = *h.state;
    // Counting first keeps the final check independent of how many stations the store starts with.
    const qsizetype before = h.sessionStores().radio().stations().size();
    const QString list = makeScratchFolder(QStringLiteral("radio-import")) + QStringLiteral("/list.m3u");
    QFile file(list);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One named entry with one http address, so a finished import adds exactly one station.
    file.write("#EXTM3U\n#EXTINF:-1,Imported FM\nhttp://imported.example/live\n");
    // Closing flushes the buffered text to disk before the import reads the file.
    file.close();

    ScriptedFileChooser cancelled;
    presentImportRadioPlaylistPanel(state, nullptr, cancelled.chooser());
    EXPECT_TRUE(cancelled.shown);
    EXPECT_FALSE(state.sessions().isImportingRadioPlaylist());

    ScriptedFileChooser panel;
    panel.answer = QList<QUrl>{QUrl::fromLocalFile(list)};
    presentImportRadioPlaylistPanel(state, nullptr, panel.chooser());
    ASSERT_TRUE(state.sessions().isImportingRadioPlaylist());

    // A second import while the first runs: refused, and no panel.
    ScriptedFileChooser second;
    // It would answer with the same file, so a missing refusal would show up as a recorded panel.
    second.answer = panel.answer;
    presentImportRadioPlaylistPanel(state, nullptr, second.chooser());
    EXPECT_FALSE(second.shown);
    EXPECT_EQ(state.errorMessage(), QStringLiteral("A radio playlist import is already in progress."));

    ASSERT_TRUE(waitUntil([&] { return !state.sessions().isImportingRadioPlaylist(); }));
    EXPECT_EQ(h.sessionStores().radio().stations().size(), before + 1);
}

} // namespace
} // namespace vesk
