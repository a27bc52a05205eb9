/*
 * Tests the panels that bring audio and playlists into the app, from the presenting function down
 * to the real dialog. The table test hands a scripted chooser to a presenting function, checks the
 * scan status at once, waits for the scan to end and then checks the error text. The other tests
 * inspect the settings themselves or show a real FilePanel, look for Qt's inner widgets by object
 * name and render the panel to an image. Scratch folders hold the files and directories that the
 * choices point to.
 */
#include "ui/panels/IntakePanels.h"

#include "ui/panels/ScriptedFileChooser.h"

#include "state/appstate/AppState.h"
#include "state/appstate/StateServices.h"
#include "state/queue/QueueTrackLibrarySource.h"

#include "library/MusicLibraryStore.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>

namespace vesk {
namespace {

using Present = std::function<void(AppState&, QWidget*, const FileChooser&)>;

// A panel that the user answers with `answer` (nothing: cancelled), and
// that remembers whether it was shown at all.
void touch(const QString& path)
{
    // Opening a file for writing does not create missing directories, so the parent folder is made
    // first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed ASSERT leaves this helper but not the test that called it; the test is marked as
    // failed and runs on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The playlist header stands alone with no entries, so list.m3u names no track and importing
    // it ends with the no-compatible-audio message.
    file.write("#EXTM3U\n");
}

void settle(AppState& state)
{
    // The result of the wait is dropped, so a scan that never ends shows up in the error
    // comparison that follows in the test.
    test::waitUntil([&] {
        return !state.isScanning();
    });
}

// One row of the table test: which presenting function runs, what the user picks, and what the
// state must show directly afterwards and after the scan.
struct PanelCase {
    const char* name;
    Present present;
    // Paths the user chooses, relative to the scratch folder unless
    // absolute or a URL with a scheme; none: the panel is cancelled.
    std::optional<QStringList> choice;
    bool panelShown;
    // The error text once the work is done (the scan decides about what
    // an open panel chose): exact, or its start when it ends in "…".
    std::optional<QString> error;
    // Read before settle() runs, because the scan may replace the status when it finishes. It
    // stays empty when no work starts.
    QString statusRightAfter; // the scan status right after the choice
};

TEST(IntakePanels, ChecksComeFirstAndChoicesGoToTheirOperations)
{
    // An absolute path of 5005 characters: the slash, 5000 letters and ".m3u". The import has to
    // drop it along with the http address and the relative path, which leaves no playlist to open.
    const QString tooLong = QStringLiteral("/") + QString(5000, QLatin1Char('a')) + QStringLiteral(".m3u");
    const std::vector<PanelCase> cases = {
        {"open audio: a text file and a folder go to the gate as chosen", presentOpenAudioPanel,
            QStringList{QStringLiteral("notes.txt"), QStringLiteral("music")}, true,
            QueueIntake::kNoCompatibleAudioMessage, QStringLiteral("Opening 2 items\u2026")},
        {"open audio: cancelled", presentOpenAudioPanel, std::nullopt, true, std::nullopt, {}},
        {"preview: an empty folder goes to the preview, which finds nothing", presentPreviewAudioPanel,
            QStringList{QStringLiteral("music")}, true, TemporarySessions::kNoPreviewAudioMessage,
            TemporarySessions::kPreparingPreviewStatus},
        {"import playlist: one playlist, cleaned, opened", presentImportPlaylistPanel,
            QStringList{QStringLiteral("music/../list.m3u")}, true, QueueIntake::kNoCompatibleAudioMessage,
            QStringLiteral("Opening\u2026")},
        {"import playlist: nothing safe and local", presentImportPlaylistPanel,
            QStringList{tooLong, QStringLiteral("http://example.org/list.m3u"), QStringLiteral("relative.m3u")},
            true, kNoValidPlaylistMessage, {}},
    };

    for (const PanelCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = test::makeScratchFolder(QStringLiteral("panels"));
        touch(folder + QStringLiteral("/notes.txt"));
        touch(folder + QStringLiteral("/list.m3u"));
        QDir(folder).mkpath(QStringLiteral("music"));

        // Services are declared before the state built from them, so they are destroyed after it.
        StateServices services;
        AppState state(services.stateDependencies());
        state.clearPlaylist();
        test::ScriptedFileChooser panel;
        // Without a choice the scripted answer stays unset, which the presenting function sees as
        // a cancelled panel.
        if (c.choice) {
            QList<QUrl> urls;
            for (const QString& entry : *c.choice) {
                // An http entry stays a remote URL, and absolute or "relative" entries are passed
                // on unchanged. The rest are placed in the scratch folder, so "music/../list.m3u"
                // still contains its ".." when the import receives it.
                if (entry.startsWith(QLatin1String("http:")))
                    urls.append(QUrl(entry));
                else if (entry.startsWith(QLatin1Char('/')) || entry.startsWith(QLatin1String("relative")))
                    urls.append(QUrl::fromLocalFile(entry));
                else
                    urls.append(QUrl::fromLocalFile(folder + QLatin1Char('/') + entry));
            }
            panel.answer = urls;
        }

        c.present(state, nullptr, panel.chooser());
        EXPECT_EQ(panel.shown.has_value(), c.panelShown);
        EXPECT_EQ(state.scanStatus(), c.statusRightAfter);
        settle(state);

        const std::optional<QString> error = state.errorMessage();
        // An expected text ending in an ellipsis matches as a prefix: "Cannot read…" would accept
        // "Cannot read list.m3u". The ASSERT comes first because the error is dereferenced next.
        if (c.error && c.error->endsWith(QStringLiteral("\u2026"))) {
            ASSERT_TRUE(error);
            EXPECT_TRUE(error->startsWith(c.error->chopped(1))) << error->toStdString();
        } else {
            EXPECT_EQ(error, c.error);
        }
    }
}

TEST(IntakePanels, TheChecksNeedNoPanelAndTheTextsNameNoOtherSystem)
{
    for (const FilePanelSettings& settings :
        {openAudioPanelSettings(), previewAudioPanelSettings(), importPlaylistPanelSettings()}) {
        SCOPED_TRACE(settings.title.toStdString());
        EXPECT_FALSE(settings.title.isEmpty());
        EXPECT_FALSE(settings.prompt.isEmpty());
        EXPECT_FALSE(settings.message.contains(QStringLiteral("macOS")));
        // Compares two truth values, so it fails both for a save panel without a suggested name
        // and for an open panel that has one.
        EXPECT_EQ(settings.kind == FilePanelSettings::Kind::save, !settings.defaultName.isEmpty());
    }
}

// Compares every fourth pixel in each direction with the top left one. A null image has no pixels
// to differ and so counts as blank, while a mark lying between the sampled points goes unnoticed.
bool isBlank(const QImage& shot)
{
    for (int y = 0; y < shot.height(); y += 4)
        for (int x = 0; x < shot.width(); x += 4)
            if (shot.pixel(x, y) != shot.pixel(0, 0))
                return false;
    return true;
}

// A save panel suggests its file name and shows its prompt.
TEST(IntakePanels, ASavePanelSuggestsItsName)
{
    FilePanelSettings settings;
    settings.kind = FilePanelSettings::Kind::save;
    settings.title = QStringLiteral("Export Playlist");
    settings.prompt = QStringLiteral("Export");
    settings.defaultName = QStringLiteral("Vesk Playlist.m3u8");
    FilePanel panel(settings);
    panel.fileDialog().setDirectory(test::makeScratchFolder(QStringLiteral("save")));
    panel.show();
    // The condition never holds, so this waits out the full 200 milliseconds before the panel is
    // examined.
    test::waitUntil([&] { return false; }, std::chrono::milliseconds(200));
    // The settings above carry no message, and the panel then has no message label at all.
    EXPECT_EQ(panel.messageLabel(), nullptr);
    EXPECT_EQ(panel.windowTitle(), QStringLiteral("Export Playlist"));
    // This is the object name inside Qt's own widget-based file dialog; a native system dialog
    // would have no such child to find.
    auto* name = panel.fileDialog().findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("Vesk Playlist.m3u8"));
    const QImage shot = panel.grab().toImage();
    EXPECT_FALSE(isBlank(shot));
    if (const QByteArray path = qgetenv("VESK_SAVE_PANEL_SCREENSHOT"); !path.isEmpty())
        shot.save(QString::fromLocal8Bit(path));
}

// The Open Audio panel itself: it shows its message and prompt, and a choice
// of a file and a folder together is accepted as it stands.
TEST(IntakePanels, TheOpenAudioPanelAcceptsFilesAndFoldersTogether)
{
    const QString folder = test::makeScratchFolder(QStringLiteral("panel"));
    touch(folder + QStringLiteral("/song.txt"));
    QDir(folder).mkpath(QStringLiteral("album"));

    FilePanel panel(openAudioPanelSettings());
    panel.fileDialog().setDirectory(folder);
    panel.show();
    ASSERT_TRUE(test::waitUntil([&] {
        return panel.messageLabel() && panel.messageLabel()->isVisible() && panel.messageLabel()->width() > 0;
    }));

    ASSERT_NE(panel.messageLabel(), nullptr);
    EXPECT_TRUE(panel.messageLabel()->isVisible());
    EXPECT_GT(panel.messageLabel()->width(), 0);
    EXPECT_EQ(panel.windowTitle(), QStringLiteral("Open Audio"));
    const QImage shot = panel.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_FALSE(isBlank(shot));
    if (const QByteArray path = qgetenv("VESK_PANEL_SCREENSHOT"); !path.isEmpty())
        shot.save(QString::fromLocal8Bit(path));

    // Select both rows as a user does with Ctrl-click, then press Open.
    auto* list = panel.fileDialog().findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_NE(list, nullptr);
    // The file dialog's model reads the directory in the background, so the rows for album and
    // song.txt may not exist yet when the panel appears.
    ASSERT_TRUE(test::waitUntil([&] { return list->model()->rowCount(list->rootIndex()) == 2; }));
    // Select adds to the current selection, so the first row stays chosen when the second is
    // added; Rows extends each selection across all columns.
    for (int row = 0; row < 2; ++row)
        list->selectionModel()->select(list->model()->index(row, 0, list->rootIndex()),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(panel.fileDialog().selectedFiles().size(), 2);
    // accept() is protected in QFileDialog, so it is called by name through the meta-object
    // system. On the same thread the call is direct, and the result can be read on the next line.
    QMetaObject::invokeMethod(&panel.fileDialog(), "accept");
    EXPECT_EQ(panel.result(), QDialog::Accepted);
    QStringList chosen;
    for (const QUrl& url : panel.chosenURLs())
        chosen.append(url.toLocalFile());
    // Sorting makes the comparison independent of the order in which the dialog returns the two
    // choices.
    chosen.sort();
    EXPECT_EQ(chosen, (QStringList{folder + QStringLiteral("/album"), folder + QStringLiteral("/song.txt")}));
}

} // namespace
} // namespace vesk
