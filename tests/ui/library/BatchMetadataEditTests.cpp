/*
 * Checks the edit that rewrites one text field of many track records by regular expression and
 * then sets chosen fields to fixed values. Most tests turn plain titles into records, apply an
 * edit and read one field back from the resulting list, which exists only when the result is ok.
 * The rest cover field names and pattern errors, cancelling from another thread, and carrying a
 * finished edit onto a record that has changed since. One test runs Python as a second opinion and
 * needs it at /usr/bin/python3.
 */
#include "ui/library/LibraryWindowTestSupport.h"

#include "ui/library/BatchMetadataEdit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>

namespace vesk {
namespace {

using namespace vesk::test;

// The path comes from the position in the list, so equal titles still give distinct records and a
// test can tell from the id where a record started.
QList<LibraryTrackRecord> titled(const QStringList& titles)
{
    QList<LibraryTrackRecord> records;
    for (const QString& title : titles)
        records.append(makeRecord(QStringLiteral("/m/%1.flac").arg(records.size()), title));
    return records;
}

QStringList valuesOf(const QList<LibraryTrackRecord>& records, BatchMetadataField field)
{
    QStringList values;
    for (const LibraryTrackRecord& record : records)
        values.append(batchMetadataFieldValue(field, record));
    return values;
}

TEST(BatchMetadataEdit, FieldsReadAndWriteTheirRecordFieldWithTheirLabels)
{
    EXPECT_EQ(allBatchMetadataFields().size(), 15);
    // One record serves all rounds: a field that shared its storage with an earlier one would read
    // that field's name here instead of an empty text.
    LibraryTrackRecord record;
    for (BatchMetadataField field : allBatchMetadataFields()) {
        EXPECT_EQ(batchMetadataFieldFromRawValue(batchMetadataFieldRawValue(field)), field);
        EXPECT_EQ(batchMetadataFieldValue(field, record), "");
        setBatchMetadataFieldValue(field, batchMetadataFieldRawValue(field), record);
    }
    EXPECT_EQ(record.sortAlbum, QStringLiteral("sortAlbum"));
    EXPECT_EQ(record.originalReleaseDate, QStringLiteral("originalReleaseDate"));
    EXPECT_EQ(record.movement, "movement");
    // Raw values are matched with their case, so a capital first letter already makes the name
    // unknown.
    EXPECT_EQ(batchMetadataFieldFromRawValue("AlbumArtist"), std::nullopt);
    EXPECT_EQ(batchMetadataFieldLabel(BatchMetadataField::albumArtist), "Albumartist");
    EXPECT_EQ(batchMetadataFieldLabel(BatchMetadataField::originalReleaseDate), "Originalreleasedate");
    EXPECT_EQ(batchMetadataFieldLabel(BatchMetadataField::title), "Title");
}

TEST(BatchMetadataEdit, PendingChangesAndPatternErrors)
{
    BatchMetadataEdit edit;
    EXPECT_FALSE(edit.hasPendingChanges());
    // A single space is a real pattern that can match, so it counts as a change; only an empty
    // pattern means no replacement.
    edit.regexPattern = " ";
    EXPECT_TRUE(edit.hasPendingChanges());
    EXPECT_EQ(edit.patternError(), std::nullopt);
    edit.regexPattern = "(abc";
    ASSERT_TRUE(edit.patternError());
    EXPECT_EQ(*edit.patternError(), "Invalid regular expression: a parenthesis is not closed (at the end of the pattern).");
    edit.regexPattern.clear();
    edit.shouldSetRating = true;
    EXPECT_TRUE(edit.hasPendingChanges());
}

TEST(BatchMetadataEdit, ReplacementThenSetValuesOnEveryRecordInOrder)
{
    BatchMetadataEdit articles;
    articles.regexPattern = "^(The) (.*)$";
    articles.replacementText = "$2, $1";
    // The pattern wants exactly one space after The, so Theory stays as it is. In the title with
    // two spaces the second one falls into group 2 and leads the result.
    const auto moved = articles.apply(titled({"The Wall", "Animals", "Theory", "The  Gap"}));
    ASSERT_TRUE(moved.ok());
    EXPECT_EQ(valuesOf(*moved, BatchMetadataField::title),
        QStringList({"Wall, The", "Animals", "Theory", " Gap, The"}));

    BatchMetadataEdit untouched;
    untouched.targetField = BatchMetadataField::albumArtist;
    untouched.regexPattern = "zzz";
    const auto written = untouched.apply(titled({"a", "b"}));
    ASSERT_TRUE(written.ok());
    for (const LibraryTrackRecord& record : *written)
        EXPECT_EQ(record.albumArtist, QString(""));

    // The replacement alone would leave Replaced in the genre. The set value, left empty here, is
    // applied afterwards and wins, and a rating of 0 overwrites the 4 instead of counting as no
    // value.
    BatchMetadataEdit genre;
    genre.targetField = BatchMetadataField::genre;
    genre.regexPattern = ".*";
    genre.replacementText = "Replaced";
    genre.shouldSetGenre = true;
    genre.shouldSetRating = true;
    genre.ratingValue = 0;
    QList<LibraryTrackRecord> rated = titled({"x"});
    rated[0].rating = 4;
    const auto set = genre.apply(rated);
    ASSERT_TRUE(set.ok());
    EXPECT_EQ(set->at(0).genre, "");
    EXPECT_EQ(set->at(0).rating, 0);
}

// A list long enough to be edited in parts comes back whole and in order.
TEST(BatchMetadataEdit, LongListsKeepTheirOrder)
{
    QStringList titles;
    for (int i = 0; i < 20000; ++i)
        titles.append(QStringLiteral("The %1").arg(i));
    BatchMetadataEdit edit;
    edit.regexPattern = "^The (\\d+)$";
    edit.replacementText = "$1, The";
    const auto edited = edit.apply(titled(titles));
    ASSERT_TRUE(edited.ok());
    ASSERT_EQ(edited->size(), titles.size());
    // Looks at both ends, the middle and two neighbours; the id shows that the whole record kept
    // its place, not only its title.
    for (int i : {0, 4095, 4096, 12345, 19999}) {
        EXPECT_EQ(edited->at(i).title, QStringLiteral("%1, The").arg(i));
        EXPECT_EQ(edited->at(i).id, QStringLiteral("/m/%1.flac").arg(i));
    }

    // One record that cannot be replaced fails the whole list.
    titles[15000] = QStringLiteral("x");
    // Only the title at 15000 matches, so the bad group number comes up for that record alone,
    // deep in the list.
    BatchMetadataEdit failing;
    failing.regexPattern = "^x$";
    failing.replacementText = "$2";
    const auto failed = failing.apply(titled(titles));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "The replacement failed: the replacement names a group the pattern does not have.");
}

// Patterns both engines read alike, against Python's re with its own
// template syntax.
TEST(BatchMetadataEdit, ReplacementsAgreeWithPythonRe)
{
    // The two templates say the same thing in each syntax: a group is $1 in one and \1 in the
    // other, and a literal dollar needs a backslash only in the first.
    struct Case {
        QString pattern, icuTemplate, pythonTemplate;
    };
    const Case cases[] = {
        {"^(The) (.*)$", "$2, $1", "\\2, \\1"},
        {"a+", "<$0>", "<\\g<0>>"},
        {"\\s+", " ", " "},
        {"(\\d+)-(\\d+)", "$2/$1", "\\2/\\1"},
        {"^$", "empty", "empty"},
        {"[aeiou]", "\\$", "$"},
        {"o", "0", "0"},
    };
    // The empty title is the one that ^$ matches, and the titles beyond ASCII would show
    // replacements made at wrong offsets.
    const QStringList inputs = {"The Wall", "aaa baa", "two  spaces\there", "10-20 and 3-4", "", "Ölkännchen oo",
        "日本 the"};
    for (const Case& c : cases) {
        BatchMetadataEdit edit;
        edit.regexPattern = c.pattern;
        edit.replacementText = c.icuTemplate;
        const auto result = edit.apply(titled(inputs));
        ASSERT_TRUE(result.ok());
        QProcess python;
        python.start("/usr/bin/python3",
            {"-c", "import re,sys,json; p,t,xs=json.loads(sys.stdin.read()); "
                   "print(json.dumps([re.sub(p,t,x) for x in xs]))"});
        python.write(QJsonDocument(QJsonArray{c.pattern, c.pythonTemplate, QJsonArray::fromStringList(inputs)})
                         .toJson(QJsonDocument::Compact));
        // The script reads its input up to the end of the stream, so without closing the channel
        // it would wait until the time limit below.
        python.closeWriteChannel();
        ASSERT_TRUE(python.waitForFinished(20000));
        QStringList expected;
        for (const QJsonValue& value : QJsonDocument::fromJson(python.readAllStandardOutput()).array())
            expected.append(value.toString());
        EXPECT_EQ(valuesOf(*result, BatchMetadataField::title), expected) << c.pattern.toStdString();
    }
}

// A pattern that backtracks for hours on one title stops as soon as the
// apply is cancelled, with the cancellation error and nothing else.
TEST(BatchMetadataEdit, CancelStopsInsideAMatch)
{
    BatchMetadataEdit edit;
    // The final b keeps $ from matching, so the engine tries the ways to split 40 letters into
    // groups, 2 to the power of 39 from the first letter alone.
    edit.regexPattern = "(a+)+$";
    edit.replacementText = "x";
    const auto records = titled({QString(40, u'a') + u'b'});
    std::stop_source stop;
    std::atomic<bool> cancelled = false;
    std::atomic<bool> started = false;
    // Declared after everything the worker uses by reference: the pool is destroyed first and its
    // destructor waits for the worker.
    QThreadPool pool;
    pool.start([&] {
        started = true;
        const auto result = edit.apply(records, stop.get_token());
        cancelled = !result.ok() && result.error().domain == VeskError::Domain::Cancelled;
    });
    while (!started)
        QThread::msleep(1);
    // The flag is set just before apply is called, so this pause gives the worker time to get into
    // the match itself.
    QThread::msleep(50);
    stop.request_stop();
    ASSERT_TRUE(pool.waitForDone(10000)) << "the worker kept matching after the cancel";
    EXPECT_TRUE(cancelled);
}

TEST(BatchMetadataEdit, CarriesOnlyWhatTheEditChangesOntoTheCurrentRecord)
{
    LibraryTrackRecord opened = makeRecord("/m/a.flac", "The Wall", "Band", "Album", "Rock");
    BatchMetadataEdit edit;
    edit.regexPattern = "^(The) (.*)$";
    edit.replacementText = "$2, $1";
    edit.shouldSetComposer = true;
    edit.composerValue = "Writer";
    const LibraryTrackRecord edited = edit.apply({opened})->first();
    // Stands for the same track after other changes were made to it while the edit was being
    // worked out.
    LibraryTrackRecord current = opened;
    current.playCount = 7;
    current.isFavorite = true;
    current.genre = "Changed meanwhile";
    // Title and composer are what this edit changes, so they come from the edited record. The
    // genre there is still Rock, and taking it over would undo the later change.
    const LibraryTrackRecord carried = edit.carryOnto(edited, current);
    EXPECT_EQ(carried.title, "Wall, The");
    EXPECT_EQ(carried.composer, "Writer");
    EXPECT_EQ(carried.playCount, 7);
    EXPECT_TRUE(carried.isFavorite);
    EXPECT_EQ(carried.genre, "Changed meanwhile");
}

} // namespace
} // namespace vesk
