/*
 * Drives the check and the dialogs for picking a folder to watch or to relink missing files from.
 * The first test puts queue, scan and restore flags into one shared AppState and compares the
 * relink check's answer with the error text it leaves there. The second builds real FilePanel
 * dialogs from two settings functions, shows them, and reads back title, message, button text and
 * a rendered image.
 */
#include "ui/panels/FolderPanels.h"

#include "state/AppStateTestSupport.h"
#include "state/queue/TrackRelinking.h"

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QDialogButtonBox>

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(FolderPanels, RelinkChecksReportNothingMissingFirstThenABusyQueue)
{
    test::StateHarness harness;
    AppState& state = *harness.state;
    const QString wait =
        QStringLiteral("Please wait for the current playlist operation to finish before relinking missing files.");
    // No message means the panel may open. Queue "a" reports nothing missing even during a scan,
    // so that check wins over the busy one; "a b-" has an entry to relink and gets the wait text
    // during a scan or a restore.
    struct Case {
        const char* queue;
        bool scanning;
        bool restoring;
        std::optional<QString> message;
    } cases[] = {
        {"a", true, false, TrackRelinking::kRelinkNothingMissingMessage},
        {"a b-", true, false, wait},
        {"a b-", false, true, wait},
        {"a b-", false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        state.replaceQueue(harness.makeQueue(QString::fromUtf8(c.queue)), std::nullopt);
        state.queueIntake().setScanning(c.scanning, QString());
        state.playbackStateRestore().setRestoringSavedPlaybackState(c.restoring);
        // The cases share one state, so an error left by the previous case would otherwise be
        // compared below.
        state.setErrorMessage(std::nullopt);
        EXPECT_EQ(mayPresentRelinkMissingFilesPanel(state), !c.message) << c.queue;
        EXPECT_EQ(state.errorMessage(), c.message) << c.queue;
    }
    state.playbackStateRestore().setRestoringSavedPlaybackState(false);
}

TEST(FolderPanels, DialogsShowTheirTitlesMessagesAndPrompts)
{
    struct Case {
        FilePanelSettings settings;
        const char* title;
        const char* prompt;
        const char* messageStart;
    };
    const Case cases[] = {
        {watchFolderPanelSettings(), "Watch Music Folder", "Watch", "Vesk will add new audio files"},
        {relinkMissingFilesPanelSettings(), "Relink Missing Files", "Relink", "Choose the folder"},
    };
    for (const Case& c : cases) {
        FilePanel dialog(c.settings);
        dialog.resize(720, 480);
        dialog.show();
        QApplication::processEvents();
        EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(dialog.fileDialog().fileMode(), QFileDialog::Directory);
        QLabel* message = dialog.messageLabel();
        ASSERT_NE(message, nullptr);
        EXPECT_TRUE(message->isVisible());
        EXPECT_GT(message->width(), 0);
        EXPECT_TRUE(message->text().startsWith(QString::fromUtf8(c.messageStart)));
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        QPushButton* accept = buttons->button(QDialogButtonBox::Open);
        // button() returns null for a standard button the box does not have, so the lookup moves
        // on to Save.
        if (!accept)
            accept = buttons->button(QDialogButtonBox::Save);
        ASSERT_NE(accept, nullptr);
        EXPECT_EQ(accept->text(), QString::fromUtf8(c.prompt));
        const QImage image = dialog.grab().toImage();
        ASSERT_FALSE(image.isNull());
        const QRgb first = image.pixel(0, 0);
        bool varied = false;
        // Samples a grid seven pixels apart and stops at the first colour unlike the corner; a
        // panel that painted nothing would stay uniform.
        for (int y = 0; y < image.height() && !varied; y += 7)
            for (int x = 0; x < image.width() && !varied; x += 7)
                varied = image.pixel(x, y) != first;
        EXPECT_TRUE(varied);
        // The variable is a path prefix: "shots-" gives shots-Watch.png and shots-Relink.png.
        if (qEnvironmentVariableIsSet("VESK_PANEL_SHOT"))
            image.save(qEnvironmentVariable("VESK_PANEL_SHOT") + QString::fromUtf8(c.prompt) + QStringLiteral(".png"));
        dialog.hide();
    }
}

} // namespace
} // namespace vesk
