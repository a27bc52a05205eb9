/*
 * Drives file panels through the dialog each one holds, with no user present: a name is selected
 * or typed, the dialog is accepted or rejected, and the chosen addresses, the result, the button
 * text or the opening folder is read back. Scratch folders supply the files. The folder of the
 * last accepted panel outlives that panel, so the steps of the last test build on each other and
 * must stay in order.
 */
#include "ui/panels/FilePanel.h"

#include "support/TestSupport.h"
#include "support/WholeFile.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vesk;

TEST(FilePanel, aSavePanelOfOneTypeAppendsItsExtensionWhenMissingAndOpensAtItsStartingFolder)
{
    const QString folder = test::makeScratchFolder();
    // An ending that matches in any letter case counts as present, so Album.CAF stays as it is. A
    // different ending is kept and added to, so Album.wav becomes Album.wav.caf, and an empty
    // suffix adds nothing.
    const struct {
        const char* chosen;
        const char* suffix;
        const char* expected;
    } cases[] = {
        {"Album", "caf", "Album.caf"},
        {"Album.CAF", "caf", "Album.CAF"},
        {"Album.wav", "caf", "Album.wav.caf"},
        {"Vesk-Library-Audit", "json", "Vesk-Library-Audit.json"},
        {"Any.thing", "", "Any.thing"},
    };
    for (const auto& c : cases) {
        FilePanelSettings settings;
        settings.kind = FilePanelSettings::Kind::save;
        settings.defaultSuffix = QString::fromLatin1(c.suffix);
        settings.startingFolder = folder;
        FilePanel panel(settings);
        // Canonical paths on both sides, since the scratch folder may be reached through a
        // symbolic link.
        EXPECT_EQ(QDir(panel.fileDialog().directory()).canonicalPath(), QDir(folder).canonicalPath());
        panel.fileDialog().selectFile(folder + QLatin1Char('/') + QString::fromLatin1(c.chosen));
        // Read without accepting the dialog: the extension is already part of the chosen address
        // while the panel is open.
        ASSERT_EQ(panel.chosenURLs().size(), 1);
        EXPECT_EQ(panel.chosenURLs().front().toLocalFile(), folder + QLatin1Char('/') + QString::fromLatin1(c.expected));
    }
}

// Typing "image.flac", or picking it in the list, where a CAF file is saved
// writes "image.flac.caf": the question about replacing a file names that
// file, not the "image.flac" beside it, and is asked only when it exists.
TEST(FilePanel, aSavePanelAsksAboutReplacingTheFileItWrites)
{
    const QString folder = test::makeScratchFolder();
    // Present in every round, so a check of the bare name would ask even where image.flac.caf does
    // not exist.
    test::writeWholeFile(folder + QStringLiteral("/image.flac"), "audio");
    // The file written in the second round stays in the folder, so the round without it has to
    // come first.
    for (const bool written : {false, true}) {
        if (written)
            test::writeWholeFile(folder + QStringLiteral("/image.flac.caf"), "caf");
        for (const bool typed : {true, false}) {
            SCOPED_TRACE(std::string(written ? "image.flac.caf exists" : "no image.flac.caf")
                + (typed ? ", typed" : ", picked"));
            FilePanelSettings settings;
            settings.kind = FilePanelSettings::Kind::save;
            settings.nameFilters = {QStringLiteral("CAF audio (*.caf)")};
            settings.defaultSuffix = QStringLiteral("caf");
            settings.startingFolder = folder;
            FilePanel panel(settings);
            // The object name Qt gives the name field of its own file dialog; a native dialog
            // would offer no such child.
            auto* name = panel.fileDialog().findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(name);
            if (typed)
                name->setText(QStringLiteral("image.flac"));
            else
                panel.fileDialog().selectFile(folder + QStringLiteral("/image.flac"));

            QStringList asked;
            QTimer answer;
            // The question runs its own event loop inside accept(), which does not return until it
            // is answered. The timer fires within that loop, notes the text and clicks Yes;
            // without it the test would hang.
            QObject::connect(&answer, &QTimer::timeout, [&] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    asked.append(box->text());
                    box->button(QMessageBox::Yes)->click();
                }
            });
            answer.start(10);
            // accept() is protected in QFileDialog but public in QDialog; the call is virtual, so
            // the file dialog's own version still runs.
            static_cast<QDialog&>(panel.fileDialog()).accept();
            answer.stop();

            EXPECT_EQ(panel.result(), QDialog::Accepted);
            ASSERT_EQ(panel.chosenURLs().size(), 1);
            EXPECT_EQ(panel.chosenURLs().front().toLocalFile(), folder + QStringLiteral("/image.flac.caf"));
            if (written) {
                ASSERT_EQ(asked.size(), 1);
                // The space marks the end of the file name; the wording after it is left open.
                EXPECT_TRUE(asked.front().startsWith(QStringLiteral("image.flac.caf "))) << asked.front().toStdString();
            } else {
                EXPECT_TRUE(asked.isEmpty()) << asked.join(QLatin1Char('|')).toStdString();
            }
        }
    }
}

// The accept button reads its text from the start: the prompt given, else
// the dialog's own word for what the panel does.
TEST(FilePanel, theAcceptButtonReadsFromTheStart)
{
    const struct {
        FilePanelSettings::Kind kind;
        bool files;
        const char* prompt;
        const char* expected;
    } cases[] = {
        {FilePanelSettings::Kind::open, true, "", "Open"},
        {FilePanelSettings::Kind::save, true, "", "Save"},
        {FilePanelSettings::Kind::open, false, "", "Choose"},
        {FilePanelSettings::Kind::open, true, "Import", "Import"},
        {FilePanelSettings::Kind::save, true, "Export", "Export"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        FilePanelSettings settings;
        settings.kind = c.kind;
        settings.files = c.files;
        // The opposite of files, so the third case picks folders, and that is what turns "Open"
        // into "Choose".
        settings.folders = !c.files;
        settings.prompt = QString::fromLatin1(c.prompt);
        settings.startingFolder = QDir::tempPath();
        FilePanel panel(settings);
        auto* buttons = panel.fileDialog().findChild<QDialogButtonBox*>();
        ASSERT_TRUE(buttons);
        // Looked up by its standard role and not its text, so it is found under any prompt; the
        // folder panel uses the Open button too.
        QPushButton* accept = buttons->button(
            c.kind == FilePanelSettings::Kind::save ? QDialogButtonBox::Save : QDialogButtonBox::Open);
        ASSERT_TRUE(accept);
        // The ampersand only marks the keyboard shortcut, so it is taken out before comparing.
        EXPECT_EQ(QString(accept->text()).remove(QLatin1Char('&')), QString::fromLatin1(c.expected));
    }
}

// A panel that names no starting folder opens where the last accepted one
// left off (the folder holding the file or folder chosen, also when its path
// was typed), not in the folder the program was started from; a cancelled
// panel leaves that as it was, and a folder that has gone gives way to the
// home folder.
TEST(FilePanel, aPanelWithoutAStartingFolderOpensWhereTheLastOneLeftOff)
{
    const QString first = test::makeScratchFolder(QStringLiteral("first"));
    const QString second = test::makeScratchFolder(QStringLiteral("second"));
    test::writeWholeFile(first + QStringLiteral("/song.flac"), "audio");
    // Builds a panel just to read its folder and never accepts it, so looking does not change what
    // is remembered.
    const auto opensIn = [] {
        FilePanel panel(FilePanelSettings{});
        return QDir(panel.fileDialog().directory()).canonicalPath();
    };
    // If the program ran from the home folder, the next check could not tell the two apart. That
    // check names no exact folder, because an earlier test in the same process may already have
    // accepted a panel.
    ASSERT_NE(QDir::homePath(), QDir::currentPath());
    EXPECT_NE(opensIn(), QDir::currentPath());

    {
        FilePanelSettings settings;
        settings.startingFolder = first;
        FilePanel panel(settings);
        // Choosing a file makes the folder that holds it the remembered one.
        panel.fileDialog().selectFile(first + QStringLiteral("/song.flac"));
        static_cast<QDialog&>(panel.fileDialog()).accept();
        ASSERT_EQ(panel.result(), QDialog::Accepted);
    }
    EXPECT_EQ(opensIn(), QDir(first).canonicalPath());

    {
        // Saved by typing a path into another folder.
        FilePanelSettings settings;
        // With no starting folder this panel opens in the first folder, so ending up in the second
        // can come only from the typed path.
        settings.kind = FilePanelSettings::Kind::save;
        FilePanel panel(settings);
        auto* name = panel.fileDialog().findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        name->setText(second + QStringLiteral("/report.json"));
        static_cast<QDialog&>(panel.fileDialog()).accept();
        ASSERT_EQ(panel.result(), QDialog::Accepted);
    }
    EXPECT_EQ(opensIn(), QDir(second).canonicalPath());

    {
        // A folder chosen: the next panel opens beside it.
        ASSERT_TRUE(QDir(first).mkdir(QStringLiteral("inner")));
        FilePanelSettings settings;
        settings.files = false;
        settings.folders = true;
        // Starts in the second folder but chooses inside the first, so the check after this block
        // shows that the choice counts and not the starting folder. The parent is remembered, not
        // "inner" itself.
        settings.startingFolder = second;
        FilePanel panel(settings);
        auto* name = panel.fileDialog().findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        name->setText(first + QStringLiteral("/inner"));
        static_cast<QDialog&>(panel.fileDialog()).accept();
        ASSERT_EQ(panel.result(), QDialog::Accepted);
    }
    EXPECT_EQ(opensIn(), QDir(first).canonicalPath());

    {
        FilePanelSettings settings;
        // Differs from the remembered folder, so a cancelled panel that stored its starting folder
        // would be noticed.
        settings.startingFolder = second;
        FilePanel panel(settings);
        static_cast<QDialog&>(panel.fileDialog()).reject();
    }
    EXPECT_EQ(opensIn(), QDir(first).canonicalPath());

    // Deletes the folder remembered at this point, so the next panel has to fall back. It comes
    // last because the steps above still need the folder.
    ASSERT_TRUE(QDir(first).removeRecursively());
    EXPECT_EQ(opensIn(), QDir(QDir::homePath()).canonicalPath());
}
