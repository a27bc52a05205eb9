#include "state/AppStateTestSupport.h"

#include "core/VeskFileSystemFaults.h"
#include "library/MusicLibraryStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <cerrno>

using namespace vesk;
using namespace vesk::test;

// Preferences that cannot be read and a folder where the library file
// should be: the state starts, and its error line names both files and
// the folder where the old copies are kept, in one sentence.
TEST(AppStateSetAsideNotices, DamagedStateFilesAreNamedInOneSentenceAtStart)
{
    StateHarness h;
    ASSERT_FALSE(h.state->errorMessage());
    h.reopen([&] {
        QFile preferences(h.preferencesPath());
        ASSERT_TRUE(preferences.open(QIODevice::WriteOnly | QIODevice::Truncate));
        preferences.write("{\"version\": 1, \"values\": ");
        preferences.close();
        QFile::remove(h.libraryPath());
        ASSERT_TRUE(QDir().mkpath(h.libraryPath()));
    });
    const QString kept = QStringLiteral(", kept in %1 as a .vesk-corrupt- copy").arg(h.folder);
    EXPECT_EQ(h.state->errorMessage(),
        QStringLiteral("Vesk could not use some saved files and set them aside: preferences.json") + kept
            + QStringLiteral("; MusicLibrary.json") + kept + QStringLiteral("."));

    // Saving sets both aside and writes fresh files: the next start says
    // nothing.
    h.state->setErrorMessage(std::nullopt);
    h.state->replaceQueue(h.makeQueue(QStringLiteral("a")), 0);
    h.state->prepareForTermination();
    h.restart();
    EXPECT_FALSE(h.state->errorMessage());
    EXPECT_TRUE(QFileInfo(h.libraryPath()).isFile());
    const QStringList aside = QDir(h.folder).entryList({QStringLiteral(".vesk-corrupt-*")}, QDir::AllEntries | QDir::Hidden);
    EXPECT_EQ(aside.size(), 2) << aside.join(u' ').toStdString();
}

// A library that cannot be saved says so on the same line.
TEST(AppStateSetAsideNotices, ALibrarySaveThatFailsIsShown)
{
    StateHarness h;
    VeskFileSystemFaults::failNext(VeskFileSystemFaults::Call::write, ENOSPC, 100, h.folder + QStringLiteral("/.vesk-staging-"));
    h.library().createFolder(QStringLiteral("Road"), std::nullopt);
    h.library().flushPersistence();
    EXPECT_TRUE(waitUntil([&] {
        return h.state->errorMessage().value_or(QString()).startsWith(QStringLiteral("The music library could not be saved."));
    }));
    VeskFileSystemFaults::reset();
}
