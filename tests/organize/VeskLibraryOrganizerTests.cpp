/*
 * Checks the planning side of organizing a library, from names up to whole plans. The first tests
 * cover pure text: rendering a template, cleaning and cutting path components, fitting file names,
 * and comparing paths with a root. The fixture then builds real source files and a destination
 * root in a temporary folder and asks for previews, whose counters and sample paths show how each
 * record was judged. Name rules run through all of this, because they decide both which characters
 * survive and which names count as equal.
 */
#include "organize/OrganizationPaths.h"
#include "organize/VeskLibraryOrganizer.h"
#include "organize/VeskOrganizationTemplate.h"
#include "organize/VeskPathComponent.h"

#include "library/LibraryTrackRecord.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stop_token>

using namespace vesk;

namespace {

// Fields not listed here keep their defaults. A record without a track number is a case of its
// own, which the template renders as 0 or 00.
LibraryTrackRecord record(const QString& path, const QString& artist, const QString& album, const QString& title,
    std::optional<qint64> track = std::nullopt)
{
    LibraryTrackRecord r;
    r.path = path;
    r.artist = artist;
    r.album = album;
    r.title = title;
    r.trackNumber = track;
    return r;
}

const QString kPattern = QString::fromLatin1(kDefaultOrganizationPattern);
// Describes a target that both ignores case and refuses certain characters. Default rules do
// neither.
const VeskTargetNameRules kRefusing{true, true};

} // namespace

TEST(VeskOrganizationTemplateTest, RendersTokensFallbacksAndLiterals)
{
    LibraryTrackRecord full = record("/m/a.mp3", "Rain/Sun", "Blue Hour", "Opening", 1);
    full.year = 1999;
    full.discNumber = 2;
    full.genre = "Jazz";
    LibraryTrackRecord bare = record("/m/b.mp3", "Ann", "LP", "Tune");
    LibraryTrackRecord emptyAlbumArtist = bare;
    // Present but empty is not the same as absent: without an album artist the template falls back
    // to the artist, but an empty one renders as "Unknown".
    emptyAlbumArtist.albumArtist = QString("");

    // A slash inside a value becomes "-", so "Rain/Sun" stays one folder. Slashes in the pattern
    // do separate folders, and empty parts between them vanish. Parts such as "..", "." or a blank
    // become "Unknown", so a pattern can't climb out of the root. Token names are case-sensitive:
    // {ARTIST} stays as literal text, and an unknown form like {track:2} also stays but has its
    // colon replaced.
    struct Case {
        QString pattern;
        const LibraryTrackRecord* record;
        QString expected;
    } cases[] = {
        {kPattern, &full, "Rain-Sun/Blue Hour/01 - Opening"},
        {"{genre}/{year}/{disc}-{track}", &full, "Jazz/1999/2-1"},
        {"{year}/{disc}/{track}/{track:02}", &bare, "Unknown Year/1/0/00"},
        {"{albumartist}/{title}", &bare, "Ann/Tune"},
        {"{albumartist}/{title}", &emptyAlbumArtist, "Unknown/Tune"},
        {"{ARTIST}/{track:2}", &bare, "{ARTIST}/{track-2}"},
        {"", &bare, "Unknown"},
        {"///", &bare, "Unknown"},
        {"../x/./ /{title}", &bare, "Unknown/x/Unknown/Unknown/Tune"},
        {"//{artist}//{title}/", &bare, "Ann/Tune"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(renderTemplate(c.pattern, *c.record), c.expected) << c.pattern.toStdString();

    // On a target that refuses characters, a "?" title still gives a name.
    EXPECT_EQ(renderTemplate("{title}", record("/m/c.mp3", "A", "B", "What? \"Now\" | <Here>."), kRefusing),
        "What- -Now- - -Here-");
}

TEST(VeskPathComponentTest, SanitizesAndCutsAtCharacterBoundaries)
{
    const QString e = QString::fromUtf8("e\u0301"); // e + combining acute
    // Replacement goes character by character, so two slashes give two dashes. Results are
    // composed, which turns e plus accent into one character. Trailing dots and blanks are dropped
    // only for the refusing target. In the last row 66 characters take 198 bytes, and one more
    // would make 201.
    struct Case {
        QString text;
        VeskTargetNameRules rules;
        QString expected;
    } cases[] = {
        {"a//b", {}, "a--b"},
        {"a:b\\c", {}, "a-b-c"},
        {"\tTab\nLine\u200B", {}, "-Tab-Line-"},
        {"  spaced  ", {}, "spaced"},
        {"..", {}, "Unknown"},
        {".", {}, "Unknown"},
        {"   ", {}, "Unknown"},
        {QString("Beyonc") + e, {}, QString::fromUtf8("Beyonc\u00E9")},
        {"a?b*\"c", {}, "a?b*\"c"},
        {"a?b*\"c", kRefusing, "a-b--c"},
        {"Title. . ", kRefusing, "Title"},
        {"...", kRefusing, "Unknown"},
        {QString(300, 'x'), {}, QString(180, 'x')},
        // Three bytes per character: the byte limit cuts before the unit limit.
        {QString(100, QChar(0x97F3)), {}, QString(66, QChar(0x97F3))},
    };
    for (const Case& c : cases) {
        const QString got = sanitizePathComponent(c.text, c.rules);
        EXPECT_EQ(got, c.expected) << c.text.toStdString();
        // Both limits hold at once: long ASCII text meets the UTF-16 limit first, and three-byte
        // characters meet the byte limit first.
        EXPECT_LE(got.size(), kPathComponentUTF16Limit);
        EXPECT_LE(got.toUtf8().size(), kPathComponentUTF8Limit);
    }

    // A character whose combining marks straddle the cut goes whole.
    const QString straddling = QString(179, 'x') + QString("a\u0301\u0302");
    EXPECT_EQ(sanitizePathComponent(straddling), QString(179, 'x'));
    // On a refusing target a cut that ends in a blank loses it.
    EXPECT_EQ(sanitizePathComponent(QString(179, 'x') + " yy", kRefusing), QString(179, 'x'));
}

TEST(VeskPathComponentTest, FileNamesFitWithExtensionAndConflictSuffix)
{
    // Already cut to 66 characters, or 198 bytes, before the extension is added.
    const QString cjk = sanitizePathComponent(QString(100, QChar(0x97F3)));
    const QString fitted = fittedFileName(cjk, "flac");
    ASSERT_FALSE(fitted.isEmpty());
    EXPECT_TRUE(fitted.endsWith(".flac"));
    // The reserve leaves room for a suffix such as " 2", which is added only after the name has
    // been fitted. Without it a renamed conflict could exceed the limit for file names.
    EXPECT_LE(fitted.toUtf8().size() + kConflictSuffixReserve, kFileNameByteLimit);
    EXPECT_EQ(fittedFileName("Song", "mp3"), "Song.mp3");
    EXPECT_EQ(fittedFileName("Song", ""), "Song");
    // The extension is not shortened. When it leaves no room for a name, the result is empty, and
    // callers have to treat that as a refusal.
    EXPECT_TRUE(fittedFileName("Song", QString(240, 'e')).isEmpty());
}

TEST(VeskLibraryOrganizerTest, ContainmentAndManifestPaths)
{
    // The root counts as inside itself. "/Musical" shares the letters of "/Music" but not the
    // whole component, and a path that leaves through ".." is refused.
    EXPECT_TRUE(VeskLibraryOrganizer::isInsideRoot("/Music", "/Music"));
    EXPECT_TRUE(VeskLibraryOrganizer::isInsideRoot("/Music/A", "/Music/"));
    EXPECT_TRUE(VeskLibraryOrganizer::isInsideRoot("/any", "/"));
    EXPECT_FALSE(VeskLibraryOrganizer::isInsideRoot("/Musical/A", "/Music"));
    EXPECT_FALSE(VeskLibraryOrganizer::isInsideRoot("/Music/../etc", "/Music"));

    // The slash and 4095 letters make exactly 4096 bytes, the longest path accepted. One more
    // letter is refused, as are relative paths and an embedded NUL.
    const QString exact = "/" + QString(4095, 'a');
    struct Case {
        QString text;
        bool safe;
    } cases[] = {
        {"", false}, {"relative/x", false}, {exact + "a", false}, {QString("/a") + QChar(0) + "b", false},
        {"/", true}, {exact, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VeskLibraryOrganizer::isSafeManifestPath(c.text), c.safe) << c.text.size();
}

// Every root, "/" and one written with a trailing "/" included, gives the
// same relative paths, folders and joined paths.
TEST(OrganizationPathsTest, RootsWithAndWithoutTrailingSlashAndTheFileSystemRoot)
{
    // An empty relative path means the root itself, while no value means the path is not below the
    // root. The two must not be mixed up.
    struct Case {
        QString path;
        QString root;
        std::optional<QString> relative;
    } cases[] = {
        {"/a/b.flac", "/", "a/b.flac"},
        {"/.vesk-organize-journal-x.jsonl", "/", ".vesk-organize-journal-x.jsonl"},
        {"/", "/", ""},
        {"/r/a/b.flac", "/r", "a/b.flac"},
        {"/r/a/b.flac", "/r/", "a/b.flac"},
        {"/r", "/r/", ""},
        {"/r//a/./b.flac", "/r", "a/b.flac"},
        {"/rx/a.flac", "/r", std::nullopt},
        {"/r/../etc/a", "/r", std::nullopt},
        {"/r/a", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.path + " below " + c.root).toStdString());
        EXPECT_EQ(OrganizationPaths::relativeBelow(c.path, c.root), c.relative);
        // Keeps the two containment checks in agreement. An empty root is excluded by hand,
        // because relativeBelow gives no value for it whatever isInsideRoot says.
        EXPECT_EQ(VeskLibraryOrganizer::isInsideRoot(c.path, c.root) && !c.root.isEmpty(), c.relative.has_value());
        // Joining the root and the relative part must lead back to the same path. Both sides are
        // cleaned first, since some rows contain "//" or "./".
        if (c.relative && !c.relative->isEmpty()) {
            EXPECT_EQ(QDir::cleanPath(OrganizationPaths::joined(c.root, *c.relative)), QDir::cleanPath(c.path));
        }
    }
    EXPECT_EQ(OrganizationPaths::joined("/", "a/b"), "/a/b");
    EXPECT_EQ(OrganizationPaths::joined("/r/", "a"), "/r/a");
    EXPECT_EQ(OrganizationPaths::joined("/r", "a"), "/r/a");
    EXPECT_EQ(OrganizationPaths::joined("", "a"), "a");
    // A trailing slash doesn't count as a further level, doubled slashes collapse, and "/" is its
    // own folder.
    const std::pair<QString, QString> folders[] = {
        {"/.vesk-organize-journal-x.jsonl", "/"}, {"/r/a.json", "/r"}, {"/r/a/", "/r"}, {"//r//a", "/r"}, {"/", "/"},
    };
    for (const auto& [path, folder] : folders)
        EXPECT_EQ(OrganizationPaths::folderOf(path), folder) << path.toStdString();
}

TEST(VeskLibraryOrganizerTest, UniqueDestinationSkipsTakenNames)
{
    QTemporaryDir dir;
    // Numbering starts at 2, so with the plain name, 2 and 3 taken, the first free one is 4.
    for (const char* name : {"Song.mp3", "Song 2.mp3", "Song 3.mp3"})
        test::writeWholeFile(dir.filePath(name), "x");
    EXPECT_EQ(VeskLibraryOrganizer::uniqueDestination(dir.filePath("Song.mp3")), dir.filePath("Song 4.mp3"));
    EXPECT_EQ(VeskLibraryOrganizer::uniqueDestination(dir.filePath("Free.mp3")), dir.filePath("Free.mp3"));
}

// Gives each test its own temporary folder with "src" for the files and "root" for the
// destination. The root has to exist beforehand, because a preview fails on a missing one.
class VeskOrganizationPreviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath("src");
        QDir(dir.path()).mkpath("root");
        root = dir.filePath("root");
    }

    // Writes the file and returns its path, so a record can be built around it in one expression.
    // The default content is 3 bytes, which matters where sizes are added up.
    QString source(const QString& name, const QByteArray& bytes = "abc")
    {
        const QString path = dir.filePath("src/" + name);
        test::writeWholeFile(path, bytes);
        return path;
    }

    // For previews that are expected to succeed. An error is recorded as a test failure and an
    // empty preview is returned, so the caller's checks still run. Tests that expect an error call
    // the organizer directly.
    VeskOrganizationPreview run(const QList<LibraryTrackRecord>& records, bool replace = false,
        const VeskTargetNameRules& rules = {})
    {
        auto result = organizer.preview(records, root, kPattern, false, replace, rules);
        EXPECT_TRUE(result.ok()) << result.error().message.toStdString();
        return result.ok() ? result.value() : VeskOrganizationPreview{};
    }

    QTemporaryDir dir;
    QString root;
    VeskLibraryOrganizer organizer;
};

TEST_F(VeskOrganizationPreviewTest, CountsConflictsUnsafeSourcesAndSamples)
{
    QDir(root).mkpath("Ann/LP/02 - Taken.mp3"); // a folder where a file would go
    QFile::link(source("real.mp3"), dir.filePath("src/link.mp3"));
    // The first three records are usable. The other four are a symbolic link, a missing file, a
    // folder and an empty file, which gives the 3 and 4 checked below.
    const QList<LibraryTrackRecord> records{
        record(source("a.mp3", "12345"), "Ann", "LP", "Same", 1),
        record(source("b.mp3", "1234567"), "Ann", "LP", "Same", 1),
        record(source("c.flac"), "Ann", "LP", "Taken", 2),
        record(dir.filePath("src/link.mp3"), "Ann", "LP", "Link", 3),
        record(dir.filePath("src/missing.mp3"), "Ann", "LP", "Gone", 4),
        record(dir.filePath("src"), "Ann", "LP", "Folder", 5),
        record(source("d.mp3", ""), "Ann", "LP", "Empty", 6),
    };
    VeskOrganizationPreview p = run(records);
    EXPECT_EQ(p.destinationRoot, root);
    EXPECT_EQ(p.selectedCount, 7);
    EXPECT_EQ(p.eligibleSourceCount, 3);
    // The empty file is a problem the plan shows: a run stops at it.
    EXPECT_EQ(p.unavailableOrUnsafeCount, 4);
    EXPECT_EQ(p.emptySourceCount, 1);
    EXPECT_EQ(p.emptySources, QStringList(dir.filePath("src/d.mp3")));
    EXPECT_EQ(p.plannedCount, 3);
    // Only b.mp3 is renamed, because a.mp3 claims the same name first. The folder "02 - Taken.mp3"
    // doesn't get in the way of c.flac, whose extension makes it a different name.
    EXPECT_EQ(p.renamedForConflictCount, 1);
    EXPECT_EQ(p.overwriteConflictCount, 0);
    // Only the planned files count: a.mp3, b.mp3 and c.flac.
    EXPECT_EQ(p.estimatedBytes, 5 + 7 + 3);
    EXPECT_EQ(p.sampleDestinations,
        QStringList({"Ann/LP/01 - Same.mp3", "Ann/LP/01 - Same 2.mp3", "Ann/LP/02 - Taken.flac"}));
    EXPECT_EQ(p.summary(), "Organization preview: 3 planned, 4 unavailable/unsafe");
    EXPECT_TRUE(QDir(root + "/Ann/LP").entryList(QDir::Files).isEmpty()); // nothing written

    // The same files once more: the taken .mp3 names are overwrites now.
    QDir(root).mkpath("Ann/LP/01 - Same.mp3");
    p = run(records, true);
    // a.mp3 and b.mp3 both aim at "01 - Same.mp3", which now exists, and each counts. With
    // replacing on, neither gets a new number.
    EXPECT_EQ(p.overwriteConflictCount, 2);
    EXPECT_EQ(p.renamedForConflictCount, 0);
}

TEST_F(VeskOrganizationPreviewTest, ConflictKeysFollowTheTargetsNameRules)
{
    // The two paths differ only in case, folders included. They can live side by side under the
    // default rules but collide once case is ignored, and the renamed one still keeps its own
    // spelling.
    const QList<LibraryTrackRecord> records{
        record(source("a.mp3"), "Ann", "LP", "Song", 1),
        record(source("b.mp3"), "ann", "lp", "SONG", 1),
    };
    EXPECT_EQ(run(records).renamedForConflictCount, 0);
    const VeskOrganizationPreview folded = run(records, false, kRefusing);
    EXPECT_EQ(folded.renamedForConflictCount, 1);
    EXPECT_EQ(folded.sampleDestinations.at(1), "ann/lp/01 - SONG 2.mp3");

    // A decomposed folder on disk is the composed artist's folder, and a
    // decomposed file name in it takes the composed title's name.
    const QString decomposed = QString::fromUtf8("Beyonce\u0301");
    QDir(root).mkpath(decomposed + "/LP");
    test::writeWholeFile(root + "/" + decomposed + "/LP/01 - Cafe\u0301.mp3", "x");
    const VeskOrganizationPreview p = run({record(source("c.mp3"), QString::fromUtf8("Beyonc\u00E9"), "LP",
        QString::fromUtf8("Caf\u00E9"), 1)});
    EXPECT_EQ(p.renamedForConflictCount, 1);
    // The folder keeps the spelling it already has on disk, so no second, identical-looking folder
    // appears. The new file name is composed and gets the number.
    EXPECT_EQ(p.sampleDestinations, QStringList(decomposed + QString::fromUtf8("/LP/01 - Caf\u00E9 2.mp3")));
}

TEST_F(VeskOrganizationPreviewTest, AlreadyOrganizedFilesAreSkippedByIdentity)
{
    QDir(root).mkpath("Ann/LP");
    const QString placed = root + "/Ann/LP/01 - Song.mp3";
    test::writeWholeFile(placed, "abc");
    // The record spells the path differently; it is still the same file,
    // and the second record of that file counts it no more.
    const VeskOrganizationPreview p = run({record(root + "/Ann/./LP/01 - Song.mp3", "Ann", "LP", "Song", 1),
        record(root + "/Ann/LP/01 - Song.mp3", "Ann", "LP", "Song", 1)});
    // Of the two records, the first is eligible and skipped, and the second is counted only as a
    // shared file.
    EXPECT_EQ(p.skippedAlreadyOrganizedCount, 1);
    EXPECT_EQ(p.plannedCount, 0);
    EXPECT_EQ(p.eligibleSourceCount, 1);
    EXPECT_EQ(p.sharedFileCount, 1);
}

TEST_F(VeskOrganizationPreviewTest, RootChecksLimitsAndCancellation)
{
    // The root is checked even without any records. A symbolic link is refused although it leads
    // to a good folder, and so is a plain file.
    EXPECT_TRUE(organizer.preview({}, root + "/none", kPattern, false, false).error().isPosix(ENOENT));
    QFile::link(root, dir.filePath("rootlink"));
    EXPECT_TRUE(organizer.preview({}, dir.filePath("rootlink"), kPattern, false, false)
                    .error().isFile(VeskFileErrorCode::fileWriteNoPermission));
    EXPECT_TRUE(organizer.preview({}, source("file"), kPattern, false, false)
                    .error().isFile(VeskFileErrorCode::fileWriteNoPermission));

    const VeskOrganizationPreview empty = run({});
    EXPECT_EQ(empty.selectedCount, 0);
    EXPECT_TRUE(empty.sampleDestinations.isEmpty());

    // Fills the list to the limit with files that don't exist, then adds one that does. A planned
    // count of 0 shows that the record past the limit was not considered.
    QList<LibraryTrackRecord> many(VeskLibraryOrganizer::kMaximumRecords, record("/nonexistent/x.mp3", "A", "B", "C"));
    many.append(record(source("last.mp3"), "A", "B", "C"));
    const VeskOrganizationPreview capped = run(many);
    EXPECT_EQ(capped.selectedCount, VeskLibraryOrganizer::kMaximumRecords);
    EXPECT_EQ(capped.plannedCount, 0);

    // The stop is requested before the call, so the result doesn't depend on timing.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_TRUE(organizer.preview({}, root, kPattern, false, false, {}, stop.get_token()).error().isCancelled());

    // A destination path past 4096 bytes is skipped and counted.
    QString deep;
    // 30 folders of 150 letters and a slash make 4530 bytes. Each component is short enough to
    // stay uncut, so it is the whole path that is too long.
    for (int i = 0; i < 30; ++i)
        deep += QString(150, QChar('a' + i % 26)) + "/";
    auto result = organizer.preview({record(source("deep.mp3"), "A", "B", "C")}, root, deep + "{title}", false, false);
    // A path that is too long costs only its own record, and the preview as a whole still
    // succeeds.
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->unavailableOrUnsafeCount, 1);
}

TEST(VeskTargetNameRulesTest, ProbesAnOrdinaryFolderAsCaseSensitive)
{
    QTemporaryDir dir;
    // Expects the temporary folder to be on a file system that distinguishes case, as is usual on
    // Linux.
    test::writeWholeFile(dir.filePath("Probe"), "x");
    const VeskTargetNameRules rules = VeskTargetNameRules::probe(dir.path());
    EXPECT_FALSE(rules.caseInsensitive);
    // Keys are composed even where case matters, so both spellings of an accented name collide.
    EXPECT_EQ(rules.key(QString::fromUtf8("Cafe\u0301")), QString::fromUtf8("Caf\u00E9"));
    // Folds case without refusing characters. Equal keys show that the second flag has no
    // influence on how such names are compared.
    const VeskTargetNameRules folding{true, false};
    EXPECT_EQ(kRefusing.key("SONG"), folding.key("song"));
}
