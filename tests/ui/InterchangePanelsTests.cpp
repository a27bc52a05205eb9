/*
 * Tests the import and export panels at three levels: the checks that allow or refuse a panel, the
 * functions that present it modally, and the dialogs built on their own without any state. The
 * fixture tests run over an AppState from the harness and read refusals from its error message, so
 * they clear that message before provoking the next one. Panels that do open are cancelled by a
 * timer, which lets a test go through the modal call without a user.
 */
#include "ui/InterchangePanels.h"

#include "state/AppStateTestSupport.h"
#include "state/QueueTrackLibrarySource.h"

#include "library/MusicLibraryStore.h"

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

class InterchangePanels : public testing::Test {
protected:
    StateHarness harness;
    AppState& state() { return *harness.state; }

    void addLibraryRecord()
    {
        state().library().noteTracks({libraryTrackSource(stateTestTrack(harness.folder + QStringLiteral("/a.flac")))}, {});
    }

    // Runs `present` and answers the title of the panel it showed (empty
    // when it showed none); a shown panel is cancelled.
    QString shownPanel(const std::function<void()>& present)
    {
        // Filled in from the timer's callback while present() is still running; a refused panel
        // never gets that far, so the title stays empty.
        QString title;
        // A modal panel holds present() until it closes, so the cancelling has to come from inside
        // the panel's own event loop. The timer therefore starts before present() and repeats: a
        // tick that finds no file dialog yet does nothing, and the next one looks again.
        QTimer cancel;
        cancel.setInterval(20);
        QObject::connect(&cancel, &QTimer::timeout, [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                title = dialog->windowTitle();
                dialog->reject();
            }
        });
        cancel.start();
        present();
        return title;
    }
};

} // namespace

TEST_F(InterchangePanels, ChecksRefuseWithTheirSentencesOrSilently)
{
    using namespace InterchangePanelChecks;

    EXPECT_TRUE(mayImportMusicLibraryXML(state()));
    // Scanning and restoring the saved playback state each block an import with the same message.
    // The flag and the message are both reset in between, so the second refusal can't pass on what
    // the first left behind.
    state().setScanning(true, QStringLiteral("Opening\u2026"));
    EXPECT_FALSE(mayImportMusicLibraryXML(state()));
    EXPECT_EQ(state().errorMessage(), AppState::kLibraryImportWaitMessage);
    state().setScanning(false, QString());
    state().setErrorMessage(std::nullopt);
    state().setRestoringSavedPlaybackState(true);
    EXPECT_FALSE(mayImportMusicLibraryXML(state()));
    EXPECT_EQ(state().errorMessage(), AppState::kLibraryImportWaitMessage);
    state().setRestoringSavedPlaybackState(false);

    state().setErrorMessage(std::nullopt);
    EXPECT_FALSE(mayExportLibrary(state()));
    EXPECT_EQ(state().errorMessage(), QStringLiteral("The Vesk library is empty."));
    state().setErrorMessage(std::nullopt);
    addLibraryRecord();
    EXPECT_TRUE(mayExportLibrary(state()));

    // The library holds a record by now but the queue is still empty, so a playlist export depends
    // on the queue alone.
    EXPECT_FALSE(mayExportPlaylist(state()));
    state().replaceQueue(stateTestQueue({"a"}), std::nullopt);
    EXPECT_TRUE(mayExportPlaylist(state()));
    // The message was last cleared before the record was added, so this also shows that the
    // playlist refusal above was silent.
    EXPECT_EQ(state().errorMessage(), std::nullopt);
}

TEST_F(InterchangePanels, AnEmptyQueueShowsNothingWhileAnEmptyLibrarySaysSo)
{
    EXPECT_EQ(shownPanel([&] { presentExportPlaylistPanel(state(), nullptr); }), QString());
    EXPECT_EQ(state().errorMessage(), std::nullopt);

    EXPECT_EQ(shownPanel([&] { presentExportMusicLibraryXMLPanel(state(), nullptr); }), QString());
    EXPECT_EQ(state().errorMessage(), QStringLiteral("The Vesk library is empty."));
    // Cleared so that the backup panel has to set the same sentence itself.
    state().setErrorMessage(std::nullopt);
    EXPECT_EQ(shownPanel([&] { presentExportLibraryBackupPanel(state(), nullptr); }), QString());
    EXPECT_EQ(state().errorMessage(), QStringLiteral("The Vesk library is empty."));

    // With something to export the panels appear; cancelling them does nothing.
    state().setErrorMessage(std::nullopt);
    // The two library exports need a record and the playlist export needs a queued track, so both
    // are put in place.
    addLibraryRecord();
    state().replaceQueue(stateTestQueue({"a"}), std::nullopt);
    EXPECT_EQ(shownPanel([&] { presentExportMusicLibraryXMLPanel(state(), nullptr); }),
        QStringLiteral("Export Music Library XML"));
    EXPECT_EQ(shownPanel([&] { presentExportLibraryBackupPanel(state(), nullptr); }),
        QStringLiteral("Export Vesk Library"));
    EXPECT_EQ(shownPanel([&] { presentExportPlaylistPanel(state(), nullptr); }), QStringLiteral("Export Playlist"));
    EXPECT_EQ(shownPanel([&] { presentImportMusicLibraryXMLPanel(state(), nullptr); }),
        QStringLiteral("Import Music/iTunes Library XML"));
    // A cancelled panel must leave no message, no scan and no running export.
    EXPECT_EQ(state().errorMessage(), std::nullopt);
    EXPECT_FALSE(state().isScanning());
    EXPECT_FALSE(state().operations().libraryExport.isRunning());
    EXPECT_FALSE(state().operations().exportPlaylist.isRunning());

    // A second import while the first reads is refused before any panel.
    state().setScanning(true, QStringLiteral("Reading Music library\u2026"));
    EXPECT_EQ(shownPanel([&] { presentImportMusicLibraryXMLPanel(state(), nullptr); }), QString());
    EXPECT_EQ(state().errorMessage(), AppState::kLibraryImportWaitMessage);
    state().setScanning(false, QString());
}

TEST(InterchangePanelDialogs, PanelsCarryTheirTitlesPromptsFiltersAndNames)
{
    struct Case {
        std::unique_ptr<QFileDialog> dialog;
        QString title;
        QString prompt;
        QFileDialog::AcceptMode mode;
        QStringList filters;
        QString defaultName;
    };
    const QStringList xmlFilters{QStringLiteral("XML files (*.xml)"), QStringLiteral("Property lists (*.plist)"),
        QStringLiteral("All files (*)")};
    Case cases[] = {
        {InterchangePanelDialogs::importMusicLibraryXML(nullptr), QStringLiteral("Import Music/iTunes Library XML"),
            QStringLiteral("Import"), QFileDialog::AcceptOpen, xmlFilters, {}},
        {InterchangePanelDialogs::exportMusicLibraryXML(nullptr), QStringLiteral("Export Music Library XML"),
            QStringLiteral("Export"), QFileDialog::AcceptSave, xmlFilters, QStringLiteral("Vesk Music Library.xml")},
        {InterchangePanelDialogs::exportLibraryBackup(nullptr), QStringLiteral("Export Vesk Library"),
            QStringLiteral("Export"), QFileDialog::AcceptSave,
            {QStringLiteral("JSON files (*.json)"), QStringLiteral("All files (*)")}, QStringLiteral("Vesk Library.json")},
        {InterchangePanelDialogs::exportPlaylist(nullptr), QStringLiteral("Export Playlist"), QStringLiteral("Export"),
            QFileDialog::AcceptSave, {QStringLiteral("All files (*)")}, QStringLiteral("Vesk Playlist.m3u8")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        EXPECT_EQ(c.dialog->windowTitle(), c.title);
        EXPECT_EQ(c.dialog->labelText(QFileDialog::Accept), c.prompt);
        EXPECT_EQ(c.dialog->acceptMode(), c.mode);
        EXPECT_EQ(c.dialog->nameFilters(), c.filters);
        // The import row has no default name, since an open panel proposes no file.
        if (!c.defaultName.isEmpty()) {
            ASSERT_FALSE(c.dialog->selectedFiles().isEmpty());
            // The dialog answers full paths, so only the end is compared. The leading slash makes
            // the whole name count: "/x/My Vesk Library.json" would not match "Vesk Library.json".
            EXPECT_TRUE(c.dialog->selectedFiles().constFirst().endsWith(QLatin1Char('/') + c.defaultName));
        }
    }
    // Relies on the import panel staying the first row of the table.
    EXPECT_EQ(cases[0].dialog->fileMode(), QFileDialog::ExistingFile);
}

TEST(InterchangePanelDialogs, TheImportPanelShowsItsExplanationReadably)
{
    const std::unique_ptr<QFileDialog> dialog = InterchangePanelDialogs::importMusicLibraryXML(nullptr);
    dialog->resize(640, 420);
    dialog->show();
    // The label's size below means something only once the window is shown and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    auto* message = dialog->findChild<QLabel*>(QStringLiteral("panelMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->isVisible());
    EXPECT_GT(message->width(), 200);
    // A wrapped text grows taller as it gets narrower; with less than this height its last lines
    // would be cut off.
    EXPECT_GE(message->height(), message->heightForWidth(message->width()));

    const QImage image = dialog->grab().toImage();
    // Setting the variable to a file path keeps a picture to look at; it has no effect on the
    // result.
    if (const QByteArray shot = qgetenv("VESK_PANEL_SCREENSHOT"); !shot.isEmpty())
        image.save(QString::fromLocal8Bit(shot));
    const QRgb first = image.pixel(0, 0);
    bool varied = false;
    // Looks at every fourth pixel each way and stops at the first that differs from the corner; a
    // panel painted in one flat colour never differs and fails.
    for (int y = 0; y < image.height() && !varied; y += 4) {
        for (int x = 0; x < image.width() && !varied; x += 4)
            varied = image.pixel(x, y) != first;
    }
    EXPECT_TRUE(varied);
    dialog->hide();
}
