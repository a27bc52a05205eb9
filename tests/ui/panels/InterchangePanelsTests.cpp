/*
 * Tests the import and export panels for the music library, the library backup and the playlist.
 * The fixture tests call the checks directly and then through the presenting functions, with a
 * scripted chooser that records whether a panel was asked for. Refusals are told apart by the
 * error text in the shared state, so that text is cleared between steps that would leave the same
 * or a stale one. The remaining tests build real FilePanel dialogs from the settings and compare
 * their Qt properties and their layout.
 */
#include "ui/panels/InterchangePanels.h"

#include "ui/panels/ScriptedFileChooser.h"

#include "state/AppStateTestSupport.h"
#include "state/queue/QueueTrackLibrarySource.h"

#include "library/MusicLibraryStore.h"

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// GoogleTest builds a new fixture for each test, so scan flags, errors and library records set in
// one test do not reach the next.
class InterchangePanels : public testing::Test {
protected:
    StateHarness harness;
    AppState& state() { return *harness.state; }

    void addLibraryRecord()
    {
        // One record is enough to turn the "library is empty" refusal into permission to export.
        harness.library().noteTracks({libraryTrackSource(stateTestTrack(harness.folder + QStringLiteral("/a.flac")))}, {});
    }

    // Runs `present` and answers the title of the panel it showed (empty
    // when it showed none); a shown panel is cancelled.
    QString shownPanel(const std::function<void(const FileChooser&)>& present)
    {
        // The answer is never set, so a panel that is shown returns as cancelled. The chooser
        // points to this local object, so `present` must call it before returning and must not
        // keep it.
        ScriptedFileChooser panel;
        present(panel.chooser());
        return panel.shown ? panel.shown->title : QString();
    }
};

} // namespace

TEST_F(InterchangePanels, ChecksRefuseWithTheirSentencesOrSilently)
{
    using namespace InterchangePanelChecks;

    EXPECT_TRUE(mayImportMusicLibraryXML(state()));
    // A running scan and a running restore each block the import with the same sentence. Flag and
    // error are both reset in between, so the second refusal cannot pass on what the first one
    // left.
    state().queueIntake().setScanning(true, QStringLiteral("Opening\u2026"));
    EXPECT_FALSE(mayImportMusicLibraryXML(state()));
    EXPECT_EQ(state().errorMessage(), AppState::kLibraryImportWaitMessage);
    state().queueIntake().setScanning(false, QString());
    state().setErrorMessage(std::nullopt);
    state().playbackStateRestore().setRestoringSavedPlaybackState(true);
    EXPECT_FALSE(mayImportMusicLibraryXML(state()));
    EXPECT_EQ(state().errorMessage(), AppState::kLibraryImportWaitMessage);
    state().playbackStateRestore().setRestoringSavedPlaybackState(false);

    state().setErrorMessage(std::nullopt);
    EXPECT_FALSE(mayExportLibrary(state(), harness.library()));
    EXPECT_EQ(state().errorMessage(), QStringLiteral("The Vesk library is empty."));
    state().setErrorMessage(std::nullopt);
    addLibraryRecord();
    EXPECT_TRUE(mayExportLibrary(state(), harness.library()));

    // An empty queue is refused without a sentence. The error was last cleared before the record
    // was added, so the final check for no error covers this refusal as well as the two
    // permissions.
    EXPECT_FALSE(mayExportPlaylist(state()));
    state().replaceQueue(stateTestQueue({"a"}), std::nullopt);
    EXPECT_TRUE(mayExportPlaylist(state()));
    EXPECT_EQ(state().errorMessage(), std::nullopt);
}

TEST_F(InterchangePanels, AnEmptyQueueShowsNothingWhileAnEmptyLibrarySaysSo)
{
    // An empty title means the chooser was never called, so the refusal came before any panel.
    EXPECT_EQ(shownPanel([&](const FileChooser& c) { presentExportPlaylistPanel(state(), nullptr, c); }), QString());
    EXPECT_EQ(state().errorMessage(), std::nullopt);

    EXPECT_EQ(shownPanel([&](const FileChooser& c) {
        presentExportMusicLibraryXMLPanel(state(), harness.library(), nullptr, c);
    }),
        QString());
    EXPECT_EQ(state().errorMessage(), QStringLiteral("The Vesk library is empty."));
    state().setErrorMessage(std::nullopt);
    EXPECT_EQ(shownPanel([&](const FileChooser& c) {
        presentExportLibraryBackupPanel(state(), harness.library(), nullptr, c);
    }),
        QString());
    EXPECT_EQ(state().errorMessage(), QStringLiteral("The Vesk library is empty."));

    // With something to export the panels appear; cancelling them does nothing.
    state().setErrorMessage(std::nullopt);
    // From here the library has a record and the queue has a track, which satisfies the checks of
    // all three exports.
    addLibraryRecord();
    state().replaceQueue(stateTestQueue({"a"}), std::nullopt);
    EXPECT_EQ(shownPanel([&](const FileChooser& c) {
        presentExportMusicLibraryXMLPanel(state(), harness.library(), nullptr, c);
    }),
        QStringLiteral("Export Music Library XML"));
    EXPECT_EQ(shownPanel([&](const FileChooser& c) {
        presentExportLibraryBackupPanel(state(), harness.library(), nullptr, c);
    }),
        QStringLiteral("Export Vesk Library"));
    EXPECT_EQ(shownPanel([&](const FileChooser& c) { presentExportPlaylistPanel(state(), nullptr, c); }), QStringLiteral("Export Playlist"));
    EXPECT_EQ(shownPanel([&](const FileChooser& c) { presentImportMusicLibraryXMLPanel(state(), nullptr, c); }),
        QStringLiteral("Import Music/iTunes Library XML"));
    EXPECT_EQ(state().errorMessage(), std::nullopt);
    // The flags are read straight after the cancelled panels, so a scan or export started without
    // a chosen file would be caught here.
    EXPECT_FALSE(state().isScanning());
    EXPECT_FALSE(state().operations().libraryExport.isRunning());
    EXPECT_FALSE(state().operations().exportPlaylist.isRunning());

    // A second import while the first reads is refused before any panel.
    state().queueIntake().setScanning(true, QStringLiteral("Reading Music library\u2026"));
    // The error was unset a few lines above, so the wait sentence must come from this refused
    // call.
    EXPECT_EQ(shownPanel([&](const FileChooser& c) { presentImportMusicLibraryXMLPanel(state(), nullptr, c); }), QString());
    EXPECT_EQ(state().errorMessage(), AppState::kLibraryImportWaitMessage);
    state().queueIntake().setScanning(false, QString());
}

TEST(InterchangePanelSettings, PanelsCarryTheirTitlesPromptsFiltersAndNames)
{
    // An empty defaultName marks the open panel; the loop then checks the file mode instead of a
    // suggested name.
    struct Case {
        FilePanelSettings settings;
        QString title;
        QFileDialog::AcceptMode mode;
        QStringList filters;
        QString defaultName;
    };
    // Import and export of the XML library share these filters. The lists are compared in order,
    // and XML comes first.
    const QStringList xmlFilters{QStringLiteral("XML files (*.xml)"), QStringLiteral("Property lists (*.plist)"),
        QStringLiteral("All files (*)")};
    const Case cases[] = {
        {InterchangePanelSettings::importMusicLibraryXML(), QStringLiteral("Import Music/iTunes Library XML"),
            QFileDialog::AcceptOpen, xmlFilters, {}},
        {InterchangePanelSettings::exportMusicLibraryXML(), QStringLiteral("Export Music Library XML"),
            QFileDialog::AcceptSave, xmlFilters, QStringLiteral("Vesk Music Library.xml")},
        {InterchangePanelSettings::exportLibraryBackup(), QStringLiteral("Export Vesk Library"),
            QFileDialog::AcceptSave, {QStringLiteral("JSON files (*.json)"), QStringLiteral("All files (*)")},
            QStringLiteral("Vesk Library.json")},
        {InterchangePanelSettings::exportPlaylist(), QStringLiteral("Export Playlist"), QFileDialog::AcceptSave,
            {QStringLiteral("All files (*)")}, QStringLiteral("Vesk Playlist.m3u8")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        FilePanel panel(c.settings);
        const QFileDialog& dialog = panel.fileDialog();
        EXPECT_EQ(panel.windowTitle(), c.title);
        // The button text follows from the mode: Import for opening, Export for saving.
        EXPECT_EQ(dialog.labelText(QFileDialog::Accept),
            c.mode == QFileDialog::AcceptOpen ? QStringLiteral("Import") : QStringLiteral("Export"));
        EXPECT_EQ(dialog.acceptMode(), c.mode);
        EXPECT_EQ(dialog.nameFilters(), c.filters);
        if (!c.defaultName.isEmpty()) {
            ASSERT_FALSE(dialog.selectedFiles().isEmpty());
            // selectedFiles() returns full paths. With the slash included, "/tmp/Vesk
            // Library.json" passes but "/tmp/Old Vesk Library.json" does not.
            EXPECT_TRUE(dialog.selectedFiles().constFirst().endsWith(QLatin1Char('/') + c.defaultName));
        } else {
            // ExistingFile limits the import to a single file that is already there.
            EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
        }
    }
}

TEST(InterchangePanelSettings, TheImportPanelShowsItsExplanationReadably)
{
    FilePanel panel(InterchangePanelSettings::importMusicLibraryXML());
    panel.resize(640, 420);
    panel.show();
    // Widths and heights are not final until the window is laid out and on screen, so the label is
    // measured after this.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QLabel* message = panel.messageLabel();
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->isVisible());
    EXPECT_GT(message->width(), 200);
    // heightForWidth() gives the height the wrapped text needs at the label's present width; a
    // smaller label would cut off its last lines.
    EXPECT_GE(message->height(), message->heightForWidth(message->width()));

    const QImage image = panel.grab().toImage();
    if (const QByteArray shot = qgetenv("VESK_PANEL_SCREENSHOT"); !shot.isEmpty())
        image.save(QString::fromLocal8Bit(shot));
    const QRgb first = image.pixel(0, 0);
    bool varied = false;
    // Looks at every fourth pixel and stops at the first one that differs from the corner, which
    // shows that something was painted.
    for (int y = 0; y < image.height() && !varied; y += 4) {
        for (int x = 0; x < image.width() && !varied; x += 4)
            varied = image.pixel(x, y) != first;
    }
    EXPECT_TRUE(varied);
    panel.hide();
}
