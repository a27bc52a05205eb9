// Names of the collection export: the safe component, unique names and
// relative paths.

#include "conversion/ExportPathComponent.h"
#include "conversion/ExportUniqueName.h"
#include "conversion/LibraryCollectionExport.h"

#include "core/VeskText.h"

#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

// Each row runs one text and one fallback through the cleaner. A slash, colon, question mark or
// control character becomes a hyphen, a run such as "a//b" gives a single one, and a hyphen left
// at the end is dropped, so "What? Why?" becomes "What- Why".
TEST(ExportPathComponent, cleansAnyTextIntoOneComponent)
{
    struct Case {
        QString text;
        // Used when cleaning leaves nothing, and also for "." and "..", which would name a folder
        // instead of a file. Three dots are an ordinary name and stay.
        QString fallback;
        QString expected;
    };
    const QString nul = QString(QChar(0));
    // The control character row splits its literal after each hex escape, because such an escape
    // swallows the hex digits that follow: "\x01b" would be read as the one character 0x1b.
    const std::vector<Case> cases{
        {QStringLiteral("AC/DC"), QStringLiteral("F"), QStringLiteral("AC-DC")},
        {QStringLiteral("What? Why?"), QStringLiteral("F"), QStringLiteral("What- Why")},
        {QStringLiteral("a//b"), QStringLiteral("F"), QStringLiteral("a-b")},
        {QStringLiteral(" / "), QStringLiteral("Playlist"), QStringLiteral("Playlist")},
        {QStringLiteral(":"), QStringLiteral("Playlist Folder"), QStringLiteral("Playlist Folder")},
        {QStringLiteral("  \t\n "), QStringLiteral("Unknown Artist"), QStringLiteral("Unknown Artist")},
        {QStringLiteral("."), QStringLiteral("Playlist"), QStringLiteral("Playlist")},
        {QStringLiteral(".."), QStringLiteral("Playlist"), QStringLiteral("Playlist")},
        {QStringLiteral(" .. "), QStringLiteral("Playlist"), QStringLiteral("Playlist")},
        {QStringLiteral("..."), QStringLiteral("Playlist"), QStringLiteral("...")},
        {QStringLiteral("a") + nul + QStringLiteral("b"), QStringLiteral("F"), QStringLiteral("a-b")},
        {QStringLiteral("a\x01" "b\x1f" "c\x7f" "d") + QChar(0x85) + QStringLiteral("e") + QChar(0x9f) + QStringLiteral("f"),
            QStringLiteral("F"), QStringLiteral("a-b-c-d-e-f")},
        {QStringLiteral("a\rb\tc"), QStringLiteral("F"), QStringLiteral("a-b-c")},
        // A fallback is cleaned too; one that leaves nothing gives a fixed name.
        {QString(), QStringLiteral("../x"), QStringLiteral("..-x")},
        {QString(), QStringLiteral(".."), QStringLiteral("Untitled")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sanitizedExportPathComponent(c.text, c.fallback), c.expected) << c.text.toStdString();

    // Cut to 180 UTF-16 units and 200 UTF-8 bytes, never inside a character.
    const QString latin = QString(300, QLatin1Char('x'));
    // 180 plain letters are only 180 bytes, so here the unit limit decides.
    EXPECT_EQ(sanitizedExportPathComponent(latin, QStringLiteral("F")).size(), 180);
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xB5").repeated(100); // 4 bytes, 2 units each
    // Here the byte limit decides: 50 emoji are exactly 200 bytes but only 100 units.
    const QString cutEmoji = sanitizedExportPathComponent(emoji, QStringLiteral("F"));
    EXPECT_EQ(cutEmoji, QString::fromUtf8("\xF0\x9F\x8E\xB5").repeated(50));
    const QString accented = QString::fromUtf8("e\xCC\x81").repeated(120); // e + combining acute: 3 bytes, 2 units
    const QString cutAccented = sanitizedExportPathComponent(accented, QStringLiteral("F"));
    EXPECT_LE(VeskText::utf8ByteCount(cutAccented), 200);
    // 66 pairs are 198 bytes. A lone "e" would still fit as byte 199 but would lose its accent, so
    // the whole pair is left out.
    EXPECT_EQ(cutAccented, QString::fromUtf8("e\xCC\x81").repeated(66));
    const QString cjk = QString::fromUtf8("\xE9\x9F\xB3").repeated(100); // 3 bytes, 1 unit
    // 66 characters are 198 bytes; one more would make 201.
    EXPECT_EQ(sanitizedExportPathComponent(cjk, QStringLiteral("F")).size(), 66);
    // With the longest suffix and a short extension, a file name fits.
    EXPECT_LE(VeskText::utf8ByteCount(cutEmoji) + int(sizeof("-E621E1F8-C36C-495A-93FC-0C247A3E6E5F.m3u8")) - 1, 255);
}

TEST(ExportUniqueName, numbersTakenNamesAndRemembersWhereItStopped)
{
    const QString folder = makeScratchFolder(QStringLiteral("unique"));
    ExportSuffixMemory memory;
    VeskUniqueURLAllocation first = allocateUniqueExportURL(folder, QStringLiteral("Mix"), QStringLiteral("m3u8"), nullptr, memory);
    EXPECT_EQ(first.url, folder + QStringLiteral("/Mix.m3u8"));
    EXPECT_EQ(first.basePath, first.url);
    EXPECT_EQ(first.nextSuffix, 2);

    // "Mix" and "Mix 2" are taken only in the set and "Mix 3" only on disk, so reaching "Mix 4"
    // shows that both places are asked.
    QSet<QString> taken{first.url, folder + QStringLiteral("/Mix 2.m3u8")};
    QFile existing(folder + QStringLiteral("/Mix 3.m3u8"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    VeskUniqueURLAllocation next = allocateUniqueExportURL(folder, QStringLiteral("Mix"), QStringLiteral("m3u8"), &taken, memory);
    EXPECT_EQ(next.url, folder + QStringLiteral("/Mix 4.m3u8"));
    EXPECT_EQ(next.nextSuffix, 5);
    // Allocating does not update the memory by itself; this call stores the next suffix under the
    // unnumbered path.
    rememberAllocation(memory, next);
    EXPECT_EQ(memory.value(first.basePath), 5);
    // Without the memory the plain "Mix" would be free here, since no set is passed and no such
    // file was created. The remembered 5 makes the search start there.
    EXPECT_EQ(allocateUniqueExportURL(folder, QStringLiteral("Mix"), QStringLiteral("m3u8"), nullptr, memory).url,
        folder + QStringLiteral("/Mix 5.m3u8"));

    // Every numbered name taken: the name, a hyphen and a UUID.
    QSet<QString> all{first.url};
    for (int n = 2; n <= kMaximumExportNameSuffix; ++n)
        all.insert(folder + QStringLiteral("/Mix %1.m3u8").arg(n));
    const VeskUniqueURLAllocation fallback = allocateUniqueExportURL(folder, QStringLiteral("Mix"), QStringLiteral("m3u8"),
        &all, {});
    EXPECT_TRUE(fallback.url.startsWith(folder + QStringLiteral("/Mix-")));
    EXPECT_TRUE(fallback.url.endsWith(QStringLiteral(".m3u8")));
    // 36 is the length of a UUID written with hyphens and without braces.
    EXPECT_EQ(fallback.url.size(), (folder + QStringLiteral("/Mix-.m3u8")).size() + 36);
    // One past the last number tried.
    EXPECT_EQ(fallback.nextSuffix, 100'001);
}

TEST(ExportRelativePath, climbsToTheCommonFolder)
{
    // The first argument is the folder that holds the playlist, not the playlist file. From
    // /r/Rock one step up reaches the shared /r, and the rest of the target path follows.
    EXPECT_EQ(relativePlaylistPath(QStringLiteral("/r/Rock"), QStringLiteral("/r/Media/A/B/Song.mp3")),
        QStringLiteral("../Media/A/B/Song.mp3"));
    EXPECT_EQ(relativePlaylistPath(QStringLiteral("/r"), QStringLiteral("/r/Media/A/B/Song.mp3")),
        QStringLiteral("Media/A/B/Song.mp3"));
    // Two levels below the shared folder need two steps up.
    EXPECT_EQ(relativePlaylistPath(QStringLiteral("/r/x/y"), QStringLiteral("/r/Media/s.mp3")),
        QStringLiteral("../../Media/s.mp3"));
}
