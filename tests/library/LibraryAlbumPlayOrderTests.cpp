#include "library/LibraryAlbumPlayOrder.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(LibraryAlbumPlayOrder, FileNamesStartWithANumberOnlyBeforeASeparator)
{
    const std::pair<const char*, std::optional<qint64>> cases[] = {
        {"01 Frost.flac", 1}, {"2 Thaw.flac", 2}, {"10 Bloom.flac", 10}, {"12 Angry Men.flac", 12},
        {"3.Dawn.mp3", 3}, {"4-Noon.mp3", 4}, {"05_Dusk.mp3", 5}, {"07.flac", 7}, {"0 Prelude.flac", 0},
        {"Intro.flac", std::nullopt}, {"7even.flac", std::nullopt}, {"42", std::nullopt},
        {"2024 Live.flac", 2024}, {"1234567890 Long.flac", std::nullopt}, {"", std::nullopt}, {"\u0662 Arabic two.flac", std::nullopt},
    };
    for (const auto& [name, number] : cases)
        EXPECT_EQ(LibraryAlbumPlayOrder::fileNameNumber(QString::fromUtf8(name)), number) << name;
}

// An album opened from a folder, with names the title rule leaves
// unnumbered ("2 Thaw", "10 Bloom"), plays in the order of its files'
// numbers; records without any come first; equal numbers go by title, then
// by the natural order of the file names; a record's own number and a CUE
// track's number win.
TEST(LibraryAlbumPlayOrder, SortsByNumberThenByTheNaturalOrderOfFileNames)
{
    const auto make = [](const QString& name, std::optional<qint64> number = {}, const QString& title = {}) {
        LibraryTrackRecord record;
        record.path = QStringLiteral("/m/Yan/Seasons/") + name;
        record.id = record.path;
        record.title = title.isEmpty() ? name : title;
        record.trackNumber = number;
        return record;
    };
    LibraryTrackRecord cue = make(QStringLiteral("Live.flac"));
    cue.id = cue.path + QStringLiteral("#cue=6:600.000");
    const QList<LibraryTrackRecord> records = {
        make(QStringLiteral("10 Bloom.flac")),
        make(QStringLiteral("2 Thaw.flac")),
        make(QStringLiteral("01 Frost.flac")),
        make(QStringLiteral("Track 10.flac")),
        make(QStringLiteral("track 9.flac")),
        make(QStringLiteral("Zenith.flac"), 3),
        cue,
        // Two tracks numbered 4 (two discs): by title, which organizing
        // keeps, whatever the file names it changes.
        make(QStringLiteral("04 b.flac"), 4, QStringLiteral("A")),
        make(QStringLiteral("04 a.flac"), 4, QStringLiteral("Z")),
        make(QStringLiteral("12 Angry Men.flac")),
    };
    QList<qsizetype> indexes;
    for (qsizetype i = 0; i < records.size(); ++i)
        indexes.append(i);
    LibraryAlbumPlayOrder::sortIndexes(records, indexes);
    QStringList names;
    for (const qsizetype index : std::as_const(indexes))
        names.append(records[index].path.section(QLatin1Char('/'), -1));
    EXPECT_EQ(names.join(QStringLiteral(", ")),
        QStringLiteral("track 9.flac, Track 10.flac, 01 Frost.flac, 2 Thaw.flac, Zenith.flac, 04 b.flac, 04 a.flac, "
                       "Live.flac, 10 Bloom.flac, 12 Angry Men.flac"));
}

} // namespace
} // namespace vesk
