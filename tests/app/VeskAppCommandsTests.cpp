#include "app/VeskAppCommands.h"

#include "app/AppDelegate.h"
#include "app/VeskCommandState.h"

#include "state/AppStateTestSupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMainWindow>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::StateHarness;

void drainEvents()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

class MainMenu : public ::testing::Test {
protected:
    StateHarness h;
    VeskCommandState commandState{*h.state};
    int quits = 0;
    VeskAppCommands commands{*h.state, commandState, nullptr, [this] { ++quits; }};

    QAction* item(const char* name)
    {
        QAction* found = commands.action(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
};

TEST_F(MainMenu, EnabledItemsFollowTheQueueOnALaterTurn)
{
    struct Case {
        const char* queue;
        bool transport;
    };
    for (const Case& c : {Case{"", false}, Case{"a- b-", false}, Case{"a b-", true}}) {
        SCOPED_TRACE(c.queue);
        h.state->replaceQueue(h.makeQueue(QString::fromLatin1(c.queue)), std::nullopt);
        drainEvents();
        for (const char* name : {"playPause", "previousTrack", "nextTrack"})
            EXPECT_EQ(item(name)->isEnabled(), c.transport) << name;
    }
}

TEST_F(MainMenu, ToggleTitlesFollowTheirValues)
{
    QStringList repeatTitles;
    for (int press = 0; press < 3; ++press) {
        item("repeat")->trigger();
        if (press == 0) {
            EXPECT_EQ(item("repeat")->text(), QStringLiteral("Repeat: Repeat Off")) << "changed in the same turn";
        }
        drainEvents();
        repeatTitles.append(item("repeat")->text());
    }
    EXPECT_EQ(repeatTitles, (QStringList{QStringLiteral("Repeat: Repeat All"), QStringLiteral("Repeat: Repeat One"),
                                QStringLiteral("Repeat: Repeat Off")}));

    struct Toggle {
        const char* name;
        const char* label;
        std::function<bool()> value;
    };
    for (const Toggle& t : {Toggle{"shuffle", "Shuffle", [&] { return h.state->shuffleMode(); }},
             Toggle{"onlineArtwork", "Online Artwork", [&] { return h.state->fetchArtworkOnline(); }},
             Toggle{"gaplessAssist", "Gapless Assist", [&] { return h.state->gaplessAssistEnabled(); }},
             Toggle{"replayGain", "ReplayGain", [&] { return h.state->replayGainEnabled(); }},
             Toggle{"softTransitions", "Soft Transitions", [&] { return h.state->softTransitionsEnabled(); }}}) {
        SCOPED_TRACE(t.name);
        const bool before = t.value();
        item(t.name)->trigger();
        drainEvents();
        EXPECT_EQ(t.value(), !before);
        EXPECT_EQ(item(t.name)->text(),
            QString::fromLatin1(t.label) + (before ? QStringLiteral(": Off") : QStringLiteral(": On")));
    }
}

TEST_F(MainMenu, ClearWatchedFoldersDisablesItself)
{
    EXPECT_FALSE(item("clearWatchedFolders")->isEnabled());
    h.state->setWatchedFolderPaths({h.folder});
    drainEvents();
    ASSERT_TRUE(item("clearWatchedFolders")->isEnabled());
    item("clearWatchedFolders")->trigger();
    drainEvents();
    EXPECT_TRUE(h.state->watchedFolderPaths().isEmpty());
    EXPECT_FALSE(item("clearWatchedFolders")->isEnabled());
}

TEST_F(MainMenu, LibraryInterchangeItemsAreOfferedAndExportPlaylistFollowsTheQueue)
{
    for (const char* name : {"importMusicLibraryXML", "exportMusicLibraryXML", "exportLibraryBackup"})
        EXPECT_TRUE(item(name)->isEnabled()) << name;
    EXPECT_FALSE(item("exportPlaylist")->isEnabled());
    h.state->replaceQueue(h.makeQueue(QStringLiteral("a-")), std::nullopt);
    drainEvents();
    EXPECT_TRUE(item("exportPlaylist")->isEnabled());

    // An empty library is refused before any panel.
    item("exportLibraryBackup")->trigger();
    EXPECT_EQ(h.state->errorMessage(), QStringLiteral("The Vesk library is empty."));
}

TEST_F(MainMenu, NextTrackOnTheLastTrackWrapsToTheFirst)
{
    h.state->replaceQueue(h.makeQueue(QStringLiteral("a b c")), 2);
    drainEvents();
    item("nextTrack")->trigger();
    EXPECT_EQ(h.state->currentIndex(), std::optional<qsizetype>(0));
}

TEST_F(MainMenu, FindDuplicatesShowsTheDuplicatesViewWithoutASearch)
{
    h.state->setPlaylistSearchInput(QStringLiteral("abc"));
    item("findDuplicates")->trigger();
    EXPECT_EQ(h.state->playlistViewMode(), PlaylistViewMode::duplicates);
    EXPECT_TRUE(h.state->playlistSearchInput().isEmpty());
}

TEST_F(MainMenu, ItemsWithoutAWindowOrOperationAreDisabledNotFaked)
{
    // No content exists yet for these windows, nor these panels.
    for (const char* name :
        {"libraryManager", "internetRadio", "podcasts", "professionalSuite", "convertAudio"})
        EXPECT_FALSE(item(name)->isEnabled()) << name;
    for (const char* name : {"openAudio", "importPlaylist", "importMusicLibraryXML", "exportMusicLibraryXML"})
        EXPECT_TRUE(item(name)->isEnabled()) << name;
    EXPECT_TRUE(item("quit")->isEnabled());
}

TEST_F(MainMenu, RelinkWithNothingMissingSaysSoWithoutAPanel)
{
    ASSERT_TRUE(item("watchMusicFolder")->isEnabled());
    ASSERT_TRUE(item("relinkMissingFiles")->isEnabled());
    item("relinkMissingFiles")->trigger();
    EXPECT_EQ(h.state->errorMessage(), AppState::kRelinkNothingMissingMessage);
}

TEST_F(MainMenu, QuitThenExitPreparationEndsTheStateOnce)
{
    AppDelegate::Environment environment;
    environment.passive = true;
    AppDelegate delegate(environment);
    delegate.willFinishLaunching();
    delegate.attach(*h.state);
    h.services->calls.clear();

    item("quit")->trigger();
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(h.state->didPrepareForTermination());
    delegate.prepareForExit();
    // The state's preparation ran once: the radio store was saved once.
    EXPECT_EQ(h.services->count(QStringLiteral("save radio")), 1);
}

TEST_F(MainMenu, RendersInAMainWindow)
{
    QMainWindow window;
    window.setMenuBar(commands.createMenuBar());
    window.resize(760, 480);
    window.show();
    drainEvents();
    QStringList titles;
    for (QAction* menu : window.menuBar()->actions())
        titles.append(menu->text().remove(QLatin1Char('&')));
    EXPECT_EQ(titles, (QStringList{QStringLiteral("File"), QStringLiteral("Library"), QStringLiteral("Playback"),
                          QStringLiteral("Artwork"), QStringLiteral("Audio"), QStringLiteral("Window"),
                          QStringLiteral("Help")}));
    EXPECT_GT(window.menuBar()->height(), 0);
    const QImage bar = window.menuBar()->grab().toImage();
    bool varied = false;
    for (int x = 0; x < bar.width() && !varied; ++x)
        varied = bar.pixel(x, bar.height() / 2) != bar.pixel(0, bar.height() / 2);
    EXPECT_TRUE(varied) << "the menu bar rendered as one flat colour";
}

} // namespace
} // namespace vesk
