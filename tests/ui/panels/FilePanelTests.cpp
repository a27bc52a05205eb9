#include "ui/panels/FilePanel.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFileDialog>

#include <gtest/gtest.h>

using namespace vesk;

TEST(FilePanel, aSavePanelOfOneTypeAppendsItsExtensionWhenMissingAndOpensAtItsStartingFolder)
{
    const QString folder = test::makeScratchFolder();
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
        EXPECT_EQ(QDir(panel.fileDialog().directory()).canonicalPath(), QDir(folder).canonicalPath());
        panel.fileDialog().selectFile(folder + QLatin1Char('/') + QString::fromLatin1(c.chosen));
        ASSERT_EQ(panel.chosenURLs().size(), 1);
        EXPECT_EQ(panel.chosenURLs().front().toLocalFile(), folder + QLatin1Char('/') + QString::fromLatin1(c.expected));
    }
}
