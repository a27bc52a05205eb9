/*
 * Exercises the JSON record of an organization run from building it in memory to refusing a bad
 * one on disk. The helpers put together operations and JSON text, which the tests pass to the
 * encoder or to one of three ways in: decoding bytes alone checks the form, decoding bytes with
 * the manifest's path also checks that the content fits that place, and reading a path adds checks
 * on the file itself. Most refusal tests run a table of small faults in otherwise good documents
 * and compare the exact message. The last tests cover file digests and the organizer's error
 * sentences, which use none of the helpers.
 */
#include "organize/VeskLibraryOrganizer.h"
#include "organize/VeskLibraryOrganizerError.h"
#include "organize/VeskOrganizationManifest.h"
#include "organize/VeskOrganizationManifestReader.h"

#include "core/VeskBoundedDecoding.h"
#include "support/TestFiles.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vesk;
using namespace vesk::test;

namespace {

namespace Reader = VeskOrganizationManifestReader;

// Well formed as a digest: 64 characters, each a lower-case hex digit, so decoding gives it back
// unchanged. It belongs to no real file.
const QString kDigest = QString(64, QLatin1Char('a'));

// Sets every optional member used here except the replaced backup, which a test adds where it
// needs one. The paths are stored as given and need not exist.
VeskOrganizationOperation operation(const QString& source, const QString& destination)
{
    VeskOrganizationOperation op;
    op.source = source;
    op.destination = destination;
    op.moved = true;
    op.installedByteCount = 3;
    op.installedSHA256 = kDigest;
    return op;
}

// A manifest document whose one operation has the given members (JSON text).
QByteArray oneOperation(const QString& members, const QString& root = QStringLiteral("/r"))
{
    // The two-argument form of arg fills both places in one pass, so a percent sign inside the
    // root is not taken for a place marker. Nothing is escaped: callers pass text that is already
    // valid JSON.
    return QStringLiteral(R"({"createdAt":"2026-01-31T18:04:05Z","organizationRoot":"%1","operations":[{%2}]})")
        .arg(root, members)
        .toUtf8();
}

// `manifest` with a "createdFolders" member holding the JSON `folders`.
QByteArray withFolders(QByteArray manifest, const QByteArray& folders)
{
    // Position 1 is just behind the opening brace, so {"createdAt":… becomes
    // {"createdFolders":["/r/A"],"createdAt":…. The trailing comma requires that the document
    // already has a member.
    return manifest.insert(1, "\"createdFolders\":" + folders + ",");
}

// A new UUID goes into the name at each call, so two calls give two different paths. Nothing is
// created on disk.
QString manifestPathIn(const QString& root)
{
    return root + QLatin1Char('/') + VeskOrganizationManifest::fileName(QUuid::createUuid());
}

} // namespace

// Round trip: encodes a manifest, checks the text itself, then decodes it and compares the result
// with the original less its milliseconds.
TEST(VeskOrganizationManifestTest, EncodesSortedPrettyWholeSecondsAndDecodesBack)
{
    VeskOrganizationManifest manifest;
    // The 678 milliseconds are there to be dropped: the text must say 18:04:05.
    manifest.createdAt = QDateTime(QDate(2026, 1, 31), QTime(18, 4, 5, 678), Qt::UTC);
    manifest.organizationRoot = QStringLiteral("/r");
    // The path holds quotes and a backslash, both of which JSON must escape; the tab in the second
    // operation stands for the control characters.
    VeskOrganizationOperation full = operation("/m/a \"quoted\"\\.mp3", "/r/A/a.mp3");
    full.replacedBackup = QStringLiteral("/r/.Vesk Organization Backups/U/A/a.mp3");
    // Byte count, digest and backup stay unset here, so the check for "null" below shows that
    // unset members are left out of the text and not written as null.
    VeskOrganizationOperation bare;
    bare.source = QStringLiteral("/m/b\t.flac");
    bare.destination = QStringLiteral("/r/b.flac");
    manifest.operations = {full, bare};
    manifest.createdFolders = {QStringLiteral("/r/A"), QStringLiteral("/r/A \"B\"")};

    const QByteArray bytes = manifest.encoded();
    EXPECT_TRUE(bytes.contains("\"createdAt\" : \"2026-01-31T18:04:05Z\"")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains('\n'));
    EXPECT_FALSE(bytes.contains("null"));
    // Keys of each object in alphabetical order.
    const auto before = [&bytes](const char* a, const char* b) { return bytes.indexOf(a) < bytes.indexOf(b); };
    // The search finds the first occurrence of a key. The operation keys are therefore compared
    // within the first operation, which has all six of them.
    EXPECT_TRUE(before("\"createdAt\"", "\"createdFolders\"") && before("\"createdFolders\"", "\"operations\"")
        && before("\"operations\"", "\"organizationRoot\""));
    EXPECT_TRUE(before("\"destination\"", "\"installedByteCount\"") && before("\"installedByteCount\"", "\"installedSHA256\"")
        && before("\"installedSHA256\"", "\"moved\"") && before("\"moved\"", "\"replacedBackup\"")
        && before("\"replacedBackup\"", "\"source\""));
    // An independent reader agrees that it is JSON.
    QJsonParseError error{};
    EXPECT_TRUE(QJsonDocument::fromJson(bytes, &error).isObject()) << error.errorString().toStdString();

    VeskResult<VeskOrganizationManifest> decoded = Reader::decode(bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message.toStdString();
    // Equality covers the escaped paths, the unset members and the created folders at once; the
    // time is the one field that must be adjusted first.
    VeskOrganizationManifest expected = manifest;
    expected.createdAt = QDateTime(QDate(2026, 1, 31), QTime(18, 4, 5), Qt::UTC);
    EXPECT_EQ(*decoded, expected);

    // Without a root or operations the manifest is still valid, and the unset root must come back
    // unset, not as an empty string.
    VeskOrganizationManifest empty;
    empty.createdAt = manifest.createdAt;
    VeskResult<VeskOrganizationManifest> emptyDecoded = Reader::decode(empty.encoded());
    ASSERT_TRUE(emptyDecoded.ok());
    EXPECT_TRUE(emptyDecoded->operations.isEmpty());
    EXPECT_FALSE(emptyDecoded->organizationRoot.has_value());
}

// Draws the line between optional members whose bad values merely count as absent and faults that
// refuse the whole manifest.
TEST(VeskOrganizationManifestTest, DecodesLenientFieldsAndRefusesBrokenOnes)
{
    // Holds the required members of an operation without braces, so a case can append its own
    // member after a comma.
    const QString base = QStringLiteral(R"("source":"/m/a.mp3","destination":"/r/a.mp3","moved":false)");
    // Members that read as absent or are normalized.
    {
        // A negative count and a digest of 63 digits are dropped while the operation itself is
        // kept.
        VeskResult<VeskOrganizationManifest> m = Reader::decode(oneOperation(base
            + QStringLiteral(R"(,"installedByteCount":-5,"installedSHA256":"%1")").arg(QString(63, 'a'))));
        ASSERT_TRUE(m.ok()) << m.error().message.toStdString();
        EXPECT_FALSE(m->operations[0].installedByteCount.has_value());
        EXPECT_FALSE(m->operations[0].installedSHA256.has_value());
    }
    {
        // Zero is a real count and must stay distinct from an absent one. The upper-case digest
        // comes back in lower case, and a null backup reads as no backup.
        VeskResult<VeskOrganizationManifest> m = Reader::decode(oneOperation(base
            + QStringLiteral(R"(,"installedByteCount":0,"installedSHA256":"%1","replacedBackup":null)")
                  .arg(QString(64, 'F'))));
        ASSERT_TRUE(m.ok()) << m.error().message.toStdString();
        EXPECT_EQ(m->operations[0].installedByteCount, 0);
        EXPECT_EQ(m->operations[0].installedSHA256, QString(64, 'f'));
        EXPECT_FALSE(m->operations[0].replacedBackup.has_value());
    }
    {
        // The length is right this time, but g is no hex digit, so the digest reads as absent.
        VeskResult<VeskOrganizationManifest> m
            = Reader::decode(oneOperation(base + QStringLiteral(R"(,"installedSHA256":"%1")").arg(QString(64, 'g'))));
        ASSERT_TRUE(m.ok());
        EXPECT_FALSE(m->operations[0].installedSHA256.has_value());
    }

    // One slash and 4096 letters make 4097 bytes.
    const QString longPath = QLatin1Char('/') + QString(4096, 'x');
    struct Case {
        const char* name;
        QByteArray bytes;
        QString message;
        // Names the member at fault. A bad source is reported under the destination too, as the
        // two paths share one entry. Text that is not a JSON object gives an empty path: chopping
        // 5 characters, for example, leaves the document ending in "moved":fal.
        QString codingPath;
    } cases[] = {
        {"relative source", oneOperation(R"("source":"m/a.mp3","destination":"/r/a.mp3","moved":true)"),
            "Organization manifest contains an unsafe path.", "operations[0].destination"},
        {"4097-byte destination",
            oneOperation(QStringLiteral(R"("source":"/m/a.mp3","destination":"%1","moved":true)").arg(longPath)),
            "Organization manifest contains an unsafe path.", "operations[0].destination"},
        {"NUL in source", oneOperation(R"("source":"/m/a\u0000.mp3","destination":"/r/a.mp3","moved":true)"),
            "Organization manifest contains an unsafe path.", "operations[0].destination"},
        {"relative backup", oneOperation(base + R"(,"replacedBackup":"b.mp3")"),
            "Organization manifest contains an unsafe backup path.", "operations[0].replacedBackup"},
        {"relative root", oneOperation(base, "r"), "Organization manifest contains an unsafe root path.",
            "organizationRoot"},
        {"moved missing", oneOperation(R"("source":"/m/a.mp3","destination":"/r/a.mp3")"), Reader::damagedMessage(),
            "operations[0].moved"},
        {"count as text", oneOperation(base + R"(,"installedByteCount":"3")"), Reader::damagedMessage(),
            "operations[0].installedByteCount"},
        {"fractional count", oneOperation(base + R"(,"installedByteCount":3.5)"), Reader::damagedMessage(),
            "operations[0].installedByteCount"},
        {"no createdAt", R"({"operations":[]})", Reader::damagedMessage(), "createdAt"},
        {"bad createdAt", R"({"createdAt":"yesterday","operations":[]})", Reader::damagedMessage(), "createdAt"},
        {"no operations", R"({"createdAt":"2026-01-31T18:04:05Z"})", Reader::damagedMessage(), "operations"},
        {"truncated", oneOperation(base).chopped(5), Reader::damagedMessage(), ""},
        {"garbled", QByteArray("\x89PNG\r\n\x1a\n\0\0garbage", 17), Reader::damagedMessage(), ""},
        {"not an object", "[1,2,3]", Reader::damagedMessage(), ""},
    };
    for (const Case& c : cases) {
        VeskResult<VeskOrganizationManifest> m = Reader::decode(c.bytes);
        ASSERT_FALSE(m.ok()) << c.name;
        EXPECT_EQ(m.error().domain, VeskError::Domain::Decoding) << c.name;
        EXPECT_EQ(m.error().message, c.message) << c.name;
        EXPECT_EQ(m.error().path, c.codingPath) << c.name;
    }
}

TEST(VeskOrganizationManifestTest, RefusesMoreThanTheOperationLimit)
{
    // Ends in a comma so that copies can be strung together. The entries are identical, which also
    // shows that repeated operations are accepted here.
    const QByteArray entry = R"({"source":"/m/a.mp3","destination":"/r/a.mp3","moved":false},)";
    const auto document = [&entry](qint64 count) {
        QByteArray bytes = R"({"createdAt":"2026-01-31T18:04:05Z","operations":[)";
        // With 61 bytes an entry the document grows to about 15 MB; reserving once avoids copying
        // it again and again.
        bytes.reserve(bytes.size() + entry.size() * count + 4);
        for (qint64 i = 0; i < count; ++i)
            bytes.append(entry);
        // Removes the comma after the last entry. The count must be at least 1, or this would cut
        // off the opening bracket of the list.
        bytes.chop(1);
        bytes.append("]}");
        return bytes;
    };
    // The limit itself is allowed: 250,001 operations are refused with the limit's own message,
    // 250,000 decode in full.
    VeskResult<VeskOrganizationManifest> over = Reader::decode(document(250'001));
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().message, VeskBoundedDecoding::collectionLimitMessage(250'000));
    VeskResult<VeskOrganizationManifest> full = Reader::decode(document(250'000));
    ASSERT_TRUE(full.ok()) << full.error().message.toStdString();
    EXPECT_EQ(full->operations.size(), 250'000);
}

// A manifest handed to the undo may come from anywhere: it must belong to
// the folder it lies in and may only name audio files.
TEST(VeskOrganizationManifestTest, RefusesManifestsThatDoNotBelongWhereTheyLie)
{
    const QString root = QStringLiteral("/home/u/Music Organized");
    const QString path = root + QStringLiteral("/Vesk-Organization-Manifest-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.json");
    const QString backups = root + QStringLiteral("/.Vesk Organization Backups/U");
    // Acceptable as it stands under this root, so a case that uses it fails for the one thing it
    // changes.
    const QString sound = QStringLiteral(R"("source":"/m/a.mp3","destination":"%1/A/a.mp3","moved":true)").arg(root);

    // The manifest's path is part of the input here, since the same bytes can be right in one
    // folder and wrong in another.
    struct Case {
        const char* name;
        QByteArray bytes;
        QString manifestPath;
        QString message;
    } cases[] = {
        {"root is /", oneOperation(sound, "/"), path, Reader::unsafeRootMessage()},
        {"root is another folder", oneOperation(sound, "/home/u"), path, Reader::unsafeRootMessage()},
        {"other file name", oneOperation(sound, root), root + "/manifest.json", Reader::unexpectedNameMessage()},
        {"relative manifest path", oneOperation(sound, root), "Vesk-Organization-Manifest-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.json",
            Reader::unexpectedNameMessage()},
        {"destination outside the root",
            oneOperation(R"("source":"/m/a.mp3","destination":"/home/u/a.mp3","moved":true)", root), path,
            Reader::unsafePathMessage()},
        {"destination climbs out",
            oneOperation(QStringLiteral(R"("source":"/m/a.mp3","destination":"%1/../a.mp3","moved":true)").arg(root), root),
            path, Reader::unsafePathMessage()},
        {"desktop entry as source",
            oneOperation(QStringLiteral(R"("source":"/home/u/.local/share/applications/x.desktop","destination":"%1/x.desktop","moved":true)")
                    .arg(root),
                root),
            path, Reader::unsafePathMessage()},
        {"source with another extension",
            oneOperation(QStringLiteral(R"("source":"/home/u/.bashrc","destination":"%1/a.mp3","moved":true)").arg(root), root),
            path, Reader::unsafePathMessage()},
        {"backup outside the backups folder",
            oneOperation(sound + QStringLiteral(R"(,"replacedBackup":"%1/A/old.mp3")").arg(root), root), path,
            Reader::unsafeBackupMessage()},
        {"backup is the backups folder",
            oneOperation(sound + QStringLiteral(R"(,"replacedBackup":"%1/.Vesk Organization Backups")").arg(root), root),
            path, Reader::unsafeBackupMessage()},
        {"created folder outside the root", withFolders(oneOperation(sound, root), R"(["/home/u/Music"])"), path,
            Reader::unsafePathMessage()},
        {"created folder is the root", withFolders(oneOperation(sound, root), "[\"" + root.toUtf8() + "\"]"), path,
            Reader::unsafePathMessage()},
        {"created folder climbs out", withFolders(oneOperation(sound, root), "[\"" + root.toUtf8() + "/A/../..\"]"),
            path, Reader::unsafePathMessage()},
        {"created folders not a list", withFolders(oneOperation(sound, root), R"("A")"), path, Reader::damagedMessage()},
    };
    // Passing the path turns on the checks against the manifest's place. Paths that climb out
    // begin with the root's own text: /A/../.. under the root ends at /home/u, so comparing the
    // beginnings of paths would not be enough.
    for (const Case& c : cases) {
        VeskResult<VeskOrganizationManifest> m = Reader::decode(c.bytes, c.manifestPath);
        ASSERT_FALSE(m.ok()) << c.name;
        EXPECT_EQ(m.error().message, c.message) << c.name;
    }

    // The same operation, in place, with a backup in the run's folder and an
    // upper-case extension, is accepted; so is a manifest without its root.
    const QByteArray sound2 = oneOperation(
        QStringLiteral(R"("source":"/m/a.FLAC","destination":"%1/A/a.FLAC","moved":true,"replacedBackup":"%2/A/a.FLAC")")
            .arg(root, backups),
        root);
    EXPECT_TRUE(Reader::decode(sound2, path).ok());
    const auto folders = Reader::decode(withFolders(sound2, "[\"" + root.toUtf8() + "/A\"]"), path);
    ASSERT_TRUE(folders.ok());
    EXPECT_EQ(folders->createdFolders, QStringList(root + "/A"));
    // Names no root, so the manifest's own folder takes its place: the destination lies inside it
    // for the first path and outside it for /elsewhere, where the same bytes are refused.
    QByteArray rootless = QStringLiteral(R"({"createdAt":"2026-01-31T18:04:05Z","operations":[{%1}]})").arg(sound).toUtf8();
    EXPECT_TRUE(Reader::decode(rootless, path).ok());
    EXPECT_FALSE(Reader::decode(rootless, "/elsewhere/Vesk-Organization-Manifest-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.json").ok());
}

TEST(VeskOrganizationManifestTest, WritesAManifestTheReaderTakesAndReadsOnlyRegularFilesWithinTheLimit)
{
    const QString root = makeScratchFolder(QStringLiteral("manifest"));
    const QString path = manifestPathIn(root);
    const QList<VeskOrganizationOperation> operations{operation("/m/a.mp3", root + "/A/a.mp3")};
    // The "/./" makes the path differ in spelling from the folder's; the root read back below must
    // be the plain folder.
    ASSERT_TRUE(VeskLibraryOrganizer::writeManifest(operations, root + "/./" + QFileInfo(path).fileName()).ok());
    VeskResult<VeskOrganizationManifest> read = Reader::read(path);
    ASSERT_TRUE(read.ok()) << read.error().message.toStdString();
    EXPECT_EQ(read->operations, operations);
    EXPECT_EQ(read->organizationRoot, root);
    // The time was taken during the write and lost its fraction of a second, so a few seconds of
    // difference are allowed.
    EXPECT_LE(qAbs(read->createdAt.secsTo(QDateTime::currentDateTimeUtc())), 5);
    // Writing must leave no staging file behind next to the finished manifest.
    EXPECT_TRUE(hiddenStagingNames(root).isEmpty());

    // Over the limit: a sparse file one byte past 256 MiB.
    const QString huge = manifestPathIn(root);
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(VeskOrganizationManifest::kMaximumFileBytes + 1));
    }
    // Its target is the good manifest read above, so the refusal can come only from the link
    // itself.
    const QString link = manifestPathIn(root);
    ASSERT_TRUE(QFile::link(path, link));
    const QString empty = manifestPathIn(root);
    writeWholeFile(empty, {});
    // Opening a pipe for reading normally waits for a writer, and none exists here: a reader that
    // simply opened it would hang the test.
    const QString fifo = manifestPathIn(root);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The last path was just made up, so nothing exists there. A file that is absent, empty or not
    // regular gets the same error code as one that is too large.
    for (const QString& refused : {huge, link, empty, fifo, manifestPathIn(root)}) {
        VeskResult<VeskOrganizationManifest> m = Reader::read(refused);
        ASSERT_FALSE(m.ok()) << refused.toStdString();
        EXPECT_TRUE(m.error().isFile(VeskFileErrorCode::fileReadTooLarge)) << refused.toStdString();
    }
}

TEST(VeskOrganizerFileDigestTest, DigestsRegularFilesAndRefusesEverythingElseUnopened)
{
    const QString folder = makeScratchFolder(QStringLiteral("digest"));
    writeWholeFile(folder + "/abc.mp3", "abc");
    // Both settings of the flag must give the same count and digest; the expected value is the
    // well-known SHA-256 of "abc".
    for (bool bypass : {false, true}) {
        VeskResult<VeskFileDigest> digest = VeskLibraryOrganizer::sha256OfFile(folder + "/abc.mp3", bypass);
        ASSERT_TRUE(digest.ok());
        EXPECT_EQ(digest->byteCount, 3);
        EXPECT_EQ(digest->sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    }
    // 3,145,745 bytes: three whole MiB and 17 bytes more, so reading in blocks of a MiB or less
    // that divide it evenly ends with a partial block.
    QByteArray big(3 * 1'048'576 + 17, 'x');
    writeWholeFile(folder + "/big.flac", big);
    VeskResult<VeskFileDigest> bigDigest = VeskLibraryOrganizer::sha256OfFile(folder + "/big.flac");
    ASSERT_TRUE(bigDigest.ok());
    EXPECT_EQ(bigDigest->byteCount, big.size());

    // The link leads to the file digested above, so its refusal does not depend on what it points
    // to.
    ASSERT_TRUE(QFile::link(folder + "/abc.mp3", folder + "/link.mp3"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/fifo.mp3").constData(), 0600), 0);
    ASSERT_TRUE(QDir(folder).mkdir("dir.mp3"));
    for (const char* name : {"/link.mp3", "/fifo.mp3", "/dir.mp3"}) {
        VeskResult<VeskFileDigest> digest = VeskLibraryOrganizer::sha256OfFile(folder + name);
        ASSERT_FALSE(digest.ok()) << name;
        EXPECT_TRUE(VeskLibraryOrganizerError::is(digest.error(), VeskLibraryOrganizerError::Kind::unsafeFile)) << name;
        EXPECT_EQ(digest.error().message, "Vesk refused an unsafe file or symbolic link: " + folder + name);
    }
    // An absent file is told apart from an unsafe one: the system's own error comes through.
    EXPECT_TRUE(VeskLibraryOrganizer::sha256OfFile(folder + "/missing.mp3").error().isPosix(ENOENT));
}

TEST(VeskLibraryOrganizerErrorTest, SentencesEndWithThePath)
{
    EXPECT_EQ(VeskLibraryOrganizerError::sourceChanged("/m/a.mp3").message,
        "Organization stopped because the source changed while it was being copied: /m/a.mp3");
    EXPECT_EQ(VeskLibraryOrganizerError::destinationChanged("/r/a.mp3").message,
        "Undo stopped because this organized file changed after the operation: /r/a.mp3");
    // An error made elsewhere has no organizer kind, so the lookup gives no value instead of a
    // wrong one.
    EXPECT_FALSE(VeskLibraryOrganizerError::kindOf(VeskError::generic("x")).has_value());
}
