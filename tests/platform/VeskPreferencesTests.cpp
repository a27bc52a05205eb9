/*
 * Checks that typed values set in a preferences store come back from its JSON file with the same
 * type and content. Where persistence matters, one store writes and another opened on the same
 * path reads, so the answer comes from disk and not from memory. The damage tests plant their own
 * bytes in the file while no store is open on it, then look at what a new store reports, recovers
 * and sets aside. The later tests cover timing: the delayed write, a store ending during a write,
 * and the callback of a background flush. Inner blocks end a store before its file is examined or
 * overwritten.
 */
#include "platform/VeskPreferences.h"
#include "support/TestSupport.h"
#include "support/WholeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vesk;
using vesk::test::readWholeFile;

namespace {

// Carries the file path from the parent test to its child process. In an ordinary run it is unset,
// and the child test skips itself.
const char* const kChildFileVariable = "VESK_PREFERENCES_CHILD_FILE";

// Used on both sides of the restart: the child stores it and the parent compares against a newly
// built one, so a change here stays consistent.
QVariantMap nestedDictionary()
{
    // The byte array's length is given explicitly because its first byte is zero, which would
    // otherwise end the literal at length 0.
    return QVariantMap{
        {QStringLiteral("flag"), true},
        {QStringLiteral("list"), QVariantList{QVariant::fromValue<qint64>(1), QStringLiteral("two"), 3.5}},
        {QStringLiteral("bytes"), QByteArray("\x00\x01\xff", 3)},
    };
}

} // namespace

// Runs only as the child process of the restart test below: it writes every
// type and exits, so the parent reads the values in a fresh process.
TEST(VeskPreferencesChild, writesEveryType)
{
    const QByteArray file = qgetenv(kChildFileVariable);
    if (file.isEmpty())
        GTEST_SKIP() << "only run as the child of acrossAProcessRestart";
    // No flush is called: the values must be on disk once this store is destroyed at the end of
    // the test, before the process exits.
    VeskPreferences prefs(QString::fromLocal8Bit(file));
    prefs.setBool(QStringLiteral("bool"), true);
    // The largest qint64 shows that integers don't pass through a double: 9223372036854775807
    // would come back rounded to 9223372036854775808.
    prefs.setInteger(QStringLiteral("integer"), std::numeric_limits<qint64>::max());
    prefs.setDouble(QStringLiteral("double"), 0.1);
    // JSON has no number for infinity, so this value can't be stored as a plain JSON number.
    prefs.setDouble(QStringLiteral("infinity"), -std::numeric_limits<double>::infinity());
    prefs.setString(QStringLiteral("string"), QStringLiteral("Caf\u00e9 \U0001F3B5"));
    prefs.setData(QStringLiteral("data"), QByteArray("\x00zero\x00", 6));
    prefs.setArray(QStringLiteral("array"), QVariantList{QStringLiteral("a"), false});
    prefs.setDictionary(QStringLiteral("dictionary"), nestedDictionary());
    // Text that looks like a bool must stay a string, so the type has to be recorded and not
    // inferred from the content.
    prefs.setString(QStringLiteral("bool-as-string"), QStringLiteral("true"));
    prefs.setInteger(QStringLiteral("whole"), 3);
}

TEST(VeskPreferences, typesSurviveAProcessRestart)
{
    const QString file = test::makeScratchFolder() + QStringLiteral("/preferences.json");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildFileVariable), file);
    child.setProcessEnvironment(env);
    // The test program starts itself again, and the filter limits that run to the one test that
    // writes.
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=VeskPreferencesChild.writesEveryType")});
    ASSERT_TRUE(child.waitForFinished(60000));
    // A skipped test also exits with 0, so this alone doesn't prove that the child wrote anything;
    // the reads below do.
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();

    VeskPreferences prefs(file);
    EXPECT_TRUE(prefs.loadErrorText().isEmpty());
    EXPECT_EQ(prefs.boolValue(QStringLiteral("bool")), true);
    EXPECT_EQ(prefs.integerValue(QStringLiteral("integer")), std::numeric_limits<qint64>::max());
    EXPECT_EQ(prefs.doubleValue(QStringLiteral("double")), 0.1);
    EXPECT_EQ(prefs.doubleValue(QStringLiteral("infinity")), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(prefs.stringValue(QStringLiteral("string")), QStringLiteral("Caf\u00e9 \U0001F3B5"));
    EXPECT_EQ(prefs.dataValue(QStringLiteral("data")), QByteArray("\x00zero\x00", 6));
    EXPECT_EQ(prefs.arrayValue(QStringLiteral("array")), (QVariantList{QStringLiteral("a"), false}));
    EXPECT_EQ(prefs.dictionaryValue(QStringLiteral("dictionary")), nestedDictionary());

    // A typed read of another type is absent; integers still read as doubles.
    EXPECT_EQ(prefs.boolValue(QStringLiteral("bool-as-string")), std::nullopt);
    EXPECT_EQ(prefs.stringValue(QStringLiteral("bool-as-string")), QStringLiteral("true"));
    EXPECT_EQ(prefs.integerValue(QStringLiteral("double")), std::nullopt);
    EXPECT_EQ(prefs.doubleValue(QStringLiteral("whole")), 3.0);
    EXPECT_EQ(prefs.stringValue(QStringLiteral("missing")), std::nullopt);
}

namespace {

// Replaces the whole content, since WriteOnly truncates. The ASSERT needs a void function and on
// failure leaves only this helper, so the caller runs on. The file is closed when f goes out of
// scope.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The names start with a dot, which makes the copies hidden files on Unix; without QDir::Hidden
// the list would leave them out.
QStringList corruptCopies(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".vesk-corrupt-preferences.json-*")},
        QDir::Files | QDir::Hidden);
}

} // namespace

TEST(VeskPreferences, anUnreadableFileIsKeptAsideNotOverwritten)
{
    struct Case {
        const char* name;
        QByteArray content;
    };
    // Each content must be refused as a whole. In "one bad entry" the value "a" is well formed,
    // yet it must be absent too, because "12x" is not an integer.
    const Case cases[] = {
        {"truncated", R"({"version": 1, "values": {"a": )"},
        {"newer version", R"({"version": 2, "values": {"a": {"type": "bool", "value": true}}})"},
        {"one bad entry", R"({"version": 1, "values": {"a": {"type": "bool", "value": true},
            "bad": {"type": "integer", "value": "12x"}}})"},
        {"no values", R"({"version": 1, "a": {"type": "bool", "value": true}})"},
        {"values not an object", R"({"version": 1, "values": [{"a": true}]})"},
        {"values null", R"({"version": 1, "values": null})"},
    };
    for (const Case& c : cases) {
        const QString folder = test::makeScratchFolder();
        const QString file = folder + QStringLiteral("/preferences.json");
        writeFile(file, c.content);
        {
            VeskPreferences prefs(file);
            EXPECT_FALSE(prefs.loadErrorText().isEmpty()) << c.name;
            EXPECT_FALSE(prefs.contains(QStringLiteral("a"))) << c.name;
            // Reading changes nothing on disk.
            EXPECT_EQ(readWholeFile(file), c.content) << c.name;
            // Two changes, each flushed, show that only the first write sets the unreadable file
            // aside: by the second, the file holds the store's own valid content, so exactly one
            // copy must exist.
            prefs.setInteger(QStringLiteral("b"), 2);
            ASSERT_TRUE(prefs.flush().ok()) << c.name;
            prefs.setInteger(QStringLiteral("b"), 3);
            ASSERT_TRUE(prefs.flush().ok()) << c.name;
        }
        const QStringList aside = corruptCopies(folder);
        ASSERT_EQ(aside.size(), 1) << c.name;
        EXPECT_EQ(readWholeFile(folder + QLatin1Char('/') + aside.first()), c.content) << c.name;
        EXPECT_EQ(VeskPreferences(file).integerValue(QStringLiteral("b")), 3) << c.name;
    }
}

// The second flush must keep the file it replaces as the backup. After "old" and then "new" are
// flushed, the backup holds "old", and that is what a damaged main file falls back to.
TEST(VeskPreferences, aDamagedFileFallsBackToItsBackup)
{
    const QString folder = test::makeScratchFolder();
    const QString file = folder + QStringLiteral("/preferences.json");
    {
        VeskPreferences prefs(file);
        prefs.setString(QStringLiteral("k"), QStringLiteral("old"));
        ASSERT_TRUE(prefs.flush().ok());
        prefs.setString(QStringLiteral("k"), QStringLiteral("new"));
        ASSERT_TRUE(prefs.flush().ok());
    }
    writeFile(file, "{ damaged");
    VeskPreferences prefs(file);
    EXPECT_EQ(prefs.stringValue(QStringLiteral("k")), QStringLiteral("old"));
    // Recovery from the backup is still reported as a load error, so a caller can tell that the
    // latest values may be lost.
    EXPECT_FALSE(prefs.loadErrorText().isEmpty());
}

TEST(VeskPreferences, changesAreWrittenShortlyAfterwardsAndSignalled)
{
    const QString file = test::makeScratchFolder() + QStringLiteral("/preferences.json");
    VeskPreferences prefs(file);
    QStringList changed;
    QObject::connect(&prefs, &VeskPreferences::valueChanged, [&](const QString& key) { changed << key; });
    prefs.setString(QStringLiteral("k"), QStringLiteral("one"));
    prefs.setString(QStringLiteral("k"), QStringLiteral("two"));
    prefs.setString(QStringLiteral("k"), QStringLiteral("two")); // unchanged: no signal
    prefs.remove(QStringLiteral("absent"));                         // nothing to remove: no signal
    EXPECT_EQ(changed, (QStringList{QStringLiteral("k"), QStringLiteral("k")}));
    // Nothing flushes here, so the file appears through the store's own delayed write. It is read
    // as soon as it exists, so it must already be complete and hold the later of the two values.
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(file); }));
    EXPECT_EQ(VeskPreferences(file).stringValue(QStringLiteral("k")), QStringLiteral("two"));
    // A type the store can't keep is refused with false and leaves no entry behind.
    EXPECT_FALSE(prefs.setValue(QStringLiteral("unsupported"), QVariant::fromValue(QPoint(1, 2))));
    EXPECT_FALSE(prefs.contains(QStringLiteral("unsupported")));
}

// The coalesced write runs aside: a change made while a write of a large
// value is under way (an 8 MB value takes a good part of a second to encode),
// and the store ending while one is under way, must still leave the last
// values on disk.
TEST(VeskPreferences, aWriteUnderWayLosesNoLaterChange)
{
    const QString file = test::makeScratchFolder() + QStringLiteral("/preferences.json");
    const QByteArray large(8 * 1024 * 1024, 'q');
    // The condition is never true, so this waits out the full time; the false result is expected
    // and dropped.
    auto wait = [](int ms) { (void)test::waitUntil([] { return false; }, std::chrono::milliseconds(ms)); };
    // Both rounds use one file, so the second stores different values (k is 2, and the data is
    // 8388609 bytes instead of 8388608). What the first round left behind can't satisfy its
    // checks.
    for (const bool endRightAfter : {false, true}) {
        {
            VeskPreferences prefs(file);
            prefs.setData(QStringLiteral("large"), endRightAfter ? large + 'x' : large);
            wait(300); // past the write delay: the write is under way
            prefs.setInteger(QStringLiteral("k"), endRightAfter ? 2 : 1);
            // This round waits while the store is still alive, so the later change must be written
            // without help from its destructor. The other round goes straight to the end of the
            // block and leaves the work to the destructor.
            if (!endRightAfter) {
                // Two writes of a large file, which a loaded machine (the
                // test runs at a lower priority beside the others) stretches.
                ASSERT_TRUE(test::waitUntil([&] { return readWholeFile(file).contains("\"k\""); }, std::chrono::seconds(60)))
                    << "a change made during a write was never written";
            }
        }
        VeskPreferences reread(file);
        EXPECT_EQ(reread.integerValue(QStringLiteral("k")), endRightAfter ? 2 : 1) << endRightAfter;
        EXPECT_EQ(reread.dataValue(QStringLiteral("large"))->size(), large.size() + (endRightAfter ? 1 : 0));
    }
}

// A write handed over without waiting tells when its values are on disk,
// also when a write of a large value is under way; with nothing pending it
// answers at once.
TEST(VeskPreferences, aWriteInTheBackgroundTellsWhenItsValuesAreOnDisk)
{
    const QString file = test::makeScratchFolder() + QStringLiteral("/preferences.json");
    VeskPreferences prefs(file);
    prefs.setData(QStringLiteral("large"), QByteArray(8 * 1024 * 1024, 'q'));
    prefs.flushInBackground([](bool) { });
    // Set after the first handover, so that request doesn't answer for it; the second one must.
    prefs.setInteger(QStringLiteral("k"), 7);
    // Empty means not yet answered, which keeps a missing callback apart from one that reported
    // failure.
    std::optional<bool> written;
    prefs.flushInBackground([&](bool ok) { written = ok; });
    EXPECT_FALSE(written.has_value()) << "answered before the write";
    ASSERT_TRUE(test::waitUntil([&] { return written.has_value(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(*written);
    EXPECT_EQ(prefs.writtenValue(QStringLiteral("k")), QVariant::fromValue<qint64>(7));
    EXPECT_EQ(VeskPreferences(file).integerValue(QStringLiteral("k")), 7);

    std::optional<bool> nothingPending;
    prefs.flushInBackground([&](bool ok) { nothingPending = ok; });
    // Checked without waiting: the callback must have run, with true, before flushInBackground
    // returned.
    EXPECT_EQ(nothingPending, true);
}
