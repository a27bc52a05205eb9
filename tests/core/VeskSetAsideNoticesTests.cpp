#include "core/VeskPersistenceLoad.h"
#include "core/VeskSetAsideNotices.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace vesk;
namespace N = vesk::VeskSetAsideNotices;

// Loads report what they set aside; the program takes the notices of the
// state files in its own folders, each once, merged per file.
TEST(VeskSetAsideNotices, NoticesAreTakenOncePerFileAndOnlyFromTheFoldersAsked)
{
    std::atomic<int> observed = 0;
    const quint64 observer = N::addObserver([&] { ++observed; });
    const QString a = QStringLiteral("/notices/a/prefs.json");
    const QString b = QStringLiteral("/notices/b/library.json");
    const QString quiet = QStringLiteral("/notices/c/cache.json");

    VeskPersistenceLoadReport backupUsed;
    backupUsed.usedBackup = true;
    backupUsed.movedAsidePaths = {QStringLiteral("/notices/a/.vesk-corrupt-prefs.json-1-u")};
    N::record(a, backupUsed);
    VeskPersistenceLoadReport refused;
    refused.refusedExistingData = true;
    refused.refusedPaths = {b};
    N::record(QStringLiteral("/notices/b/../b/library.json"), refused);
    N::record(quiet, VeskPersistenceLoadReport{}); // nothing set aside: no notice
    VeskPersistenceLoadReport blocked;
    blocked.blockingEntryPaths = {a};
    N::record(a, blocked);
    N::removeObserver(observer);
    N::record(a, blocked);
    EXPECT_EQ(observed, 3);

    EXPECT_TRUE(N::take({QStringLiteral("/notices")}).isEmpty()) << "only files directly in a folder asked for";
    EXPECT_EQ(N::take({QStringLiteral("/notices/a/")}), (QList<VeskSetAsideNotice>{{a, backupUsed.movedAsidePaths, {a}}}));
    EXPECT_TRUE(N::take({QStringLiteral("/notices/a")}).isEmpty());
    EXPECT_EQ(N::take({QStringLiteral("/notices/c"), QStringLiteral("/notices/b")}),
        (QList<VeskSetAsideNotice>{{b, {}, {b}}}));
}

TEST(VeskSetAsideNotices, OneSentenceNamesEachFileAndWhereItsCopyIsKept)
{
    struct Case {
        QList<VeskSetAsideNotice> notices;
        QString expected;
    };
    const Case cases[] = {
        {{}, {}},
        {{{QStringLiteral("/c/Vesk/preferences.json"), {QStringLiteral("/c/Vesk/.vesk-corrupt-preferences.json-9-u")}, {}}},
            QStringLiteral("Vesk could not use a saved file and set it aside: preferences.json, kept as "
                           "/c/Vesk/.vesk-corrupt-preferences.json-9-u.")},
        {{{QStringLiteral("/c/Vesk/preferences.json"), {}, {QStringLiteral("/c/Vesk/preferences.json")}},
             {QStringLiteral("/d/Vesk/MusicLibrary.json"), {}, {QStringLiteral("/d/Vesk/MusicLibrary.json")}}},
            QStringLiteral("Vesk could not use some saved files and set them aside: preferences.json, kept in "
                           "/c/Vesk as a .vesk-corrupt- copy; MusicLibrary.json, kept in /d/Vesk as a .vesk-corrupt- copy.")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(N::sentence(c.notices), c.expected);
}
