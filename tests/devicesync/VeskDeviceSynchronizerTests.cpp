/*
 * Runs the device synchronizer against scratch folders standing for a music library and a mounted
 * stick, then checks its reports, the playlist and the files left on disk. Most cases write
 * sources with one fixed modification time, build track records over them, call preview or a full
 * run, and compare counts and paths. The time matters because a copy is judged current by its size
 * and time. Two cases use a process-wide hook to act in the middle of a run, so the fixture clears
 * it after each test. The volume case needs no real hardware, since it injects its bus, sysfs root
 * and mount list.
 */
#include "devicesync/VeskDeviceSynchronizer.h"

#include "core/VeskFileSystemFaults.h"
#include "core/VeskUuid.h"
#include "DeviceSyncTestSupport.h"
#include "library/LibraryTrackRecord.h"
#include "support/TestFiles.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <stop_token>

#include <sys/stat.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// The quarter second is exact in a double and makes sources carry a fractional time, so
// comparisons are not limited to whole seconds.
constexpr double kSourceTime = 1'600'000'000.25;

// Library and volume are siblings below one scratch folder, so a test can place files outside both
// and notice a write that strays from the volume.
class DeviceSyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = makeScratchFolder(QStringLiteral("sync"));
        library = base + "/library";
        volume = base + "/stick";
        QDir().mkpath(library);
        QDir().mkpath(volume);
    }
    // The hooks set by tests capture their local variables by reference. One left in place would
    // outlive those locals and be called by the next test's run.
    void TearDown() override { VeskFileSystemFaults::reset(); }

    // Writes the file with the shared time and returns its path, ready for a track record. Tests
    // pass their own bytes where size has to tell files apart or where byte totals are checked.
    QString source(const QString& name, const QByteArray& bytes = "audio bytes")
    {
        const QString path = library + "/" + name;
        writeSyncSource(path, bytes, kSourceTime);
        return path;
    }
    // SetUp does not create this folder, so a run starts without it unless a test puts something
    // there first.
    QString music() const { return volume + "/Vesk Music"; }
    // A playlist that cannot be read becomes the single line "unreadable", so the comparison fails
    // with a clear difference instead of touching an empty optional.
    QStringList lines(const QString& playlist = QStringLiteral("Vesk Library.m3u8")) const
    {
        return playlistLines(volume + "/" + playlist).value_or(QStringList{"unreadable"});
    }
    // Deletion is off unless a test asks for it. The argument order differs from synchronize,
    // which takes the nested flag and playlist name before the encoding. The default stop token
    // has no stop source behind it, so such a run cannot be cancelled.
    VeskDeviceSyncReport sync(const QList<LibraryTrackRecord>& tracks, bool deleteExtraneous = false,
        VeskDeviceSyncEncoding encoding = VeskDeviceSyncEncoding::original, bool nested = true,
        const QString& playlist = QStringLiteral("Vesk Library"), std::stop_token stop = {})
    {
        return VeskDeviceSynchronizer().synchronize(tracks, volume, deleteExtraneous, nested, playlist, encoding, stop);
    }

    QString base;
    QString library;
    QString volume;
};

} // namespace

TEST(VeskDeviceSyncEncodingTest, RawValuesExtensionsAndConverterOptions)
{
    EXPECT_EQ(allDeviceSyncEncodings(),
        (QList{VeskDeviceSyncEncoding::original, VeskDeviceSyncEncoding::aac256, VeskDeviceSyncEncoding::alac}));
    // The round trip through the raw value must give back the same encoding, or a stored choice
    // would come back as another one.
    for (const VeskDeviceSyncEncoding encoding : allDeviceSyncEncodings())
        EXPECT_EQ(deviceSyncEncodingFromRawValue(rawValue(encoding)), encoding);
    // The lookup is exact: a different letter case or an empty string yields no encoding rather
    // than a default.
    EXPECT_FALSE(deviceSyncEncodingFromRawValue("AAC256"));
    EXPECT_FALSE(deviceSyncEncodingFromRawValue(""));

    // An unconverted file keeps its own suffix in lower case, so "a.FLAC" gives "flac", and a name
    // without a suffix falls back to "audio". A conversion ignores the source suffix and gives
    // "m4a".
    EXPECT_EQ(deviceSyncExtension(VeskDeviceSyncEncoding::original, "/m/a.FLAC"), "flac");
    EXPECT_EQ(deviceSyncExtension(VeskDeviceSyncEncoding::original, "/m/a"), "audio");
    EXPECT_EQ(deviceSyncExtension(VeskDeviceSyncEncoding::alac, "/m/a.flac"), "m4a");
    const AudioConversionOptions aac = deviceSyncConversionOptions(VeskDeviceSyncEncoding::aac256);
    EXPECT_EQ(aac.format.kind, AudioConversionFormat::Kind::aac);
    EXPECT_EQ(aac.pcmBitDepth, 24);
    EXPECT_EQ(aac.aacBitrateKbps, 256);
    EXPECT_TRUE(aac.overwriteExisting);
    EXPECT_EQ(deviceSyncConversionOptions(VeskDeviceSyncEncoding::alac).format.kind, AudioConversionFormat::Kind::alac);
}

TEST_F(DeviceSyncTest, NamesTracksBelowVeskMusicAndListsThemInThePlaylist)
{
    // Covers the naming rules together. Slashes and colons become dashes, so "AC/DC" gives
    // "AC-DC"; a title of ".." gives "Unknown"; no track number gives "00", while 123 keeps its
    // three digits. The last three records would share one path, so the later two get " 2" and "
    // 3" before the suffix.
    const QList<LibraryTrackRecord> tracks{
        syncRecord(source("a.mp3"), "AC/DC", "Back: In Black", "..", 1),
        syncRecord(source("b.FLAC"), "Ann", "LP", "Song"),
        syncRecord(source("c"), "Ann", "LP", "Raw", 123),
        syncRecord(source("d.mp3"), "Bo", "Best", "Intro", 1),
        syncRecord(source("e.mp3"), "Bo", "Best", "Intro", 1),
        syncRecord(source("f.mp3"), "Bo", "Best", "Intro", 1),
    };
    // The nested layout uses artist and album folders with the number in the file name. The flat
    // one joins artist and title and drops both album and number, so clashes are resolved
    // separately for each layout.
    struct Case {
        bool nested;
        QStringList expected;
    } cases[] = {
        {true,
            {"#EXTM3U", "Vesk Music/AC-DC/Back- In Black/01 - Unknown.mp3", "Vesk Music/Ann/LP/00 - Song.flac",
                "Vesk Music/Ann/LP/123 - Raw.audio", "Vesk Music/Bo/Best/01 - Intro.mp3",
                "Vesk Music/Bo/Best/01 - Intro 2.mp3", "Vesk Music/Bo/Best/01 - Intro 3.mp3"}},
        {false,
            {"#EXTM3U", "Vesk Music/AC-DC - Unknown.mp3", "Vesk Music/Ann - Song.flac", "Vesk Music/Ann - Raw.audio",
                "Vesk Music/Bo - Intro.mp3", "Vesk Music/Bo - Intro 2.mp3", "Vesk Music/Bo - Intro 3.mp3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nested);
        // Clears the previous layout's copies, so the six copies counted here and the files
        // checked below belong to this layout alone.
        QDir(music()).removeRecursively();
        // The playlist name goes through the same replacement as track names: "My/Mix: 1" ends up
        // as "My-Mix- 1.m3u8" in the volume's root and makes no folder "My".
        const VeskDeviceSyncReport report
            = sync(tracks, false, VeskDeviceSyncEncoding::original, c.nested, QStringLiteral("My/Mix: 1"));
        EXPECT_EQ(report.copied, 6);
        EXPECT_EQ(report.failed, 0);
        EXPECT_FALSE(report.cancelled);
        EXPECT_EQ(report.summary(), "Sync: 6 copied, 0 converted, 0 skipped, 0 removed, 0 failed");
        EXPECT_EQ(lines("My-Mix- 1.m3u8"), c.expected);
        // Starts at 1 to pass over the header line. Entries are relative to the volume root, where
        // the playlist lies, so prefixing the volume gives the real path.
        for (qsizetype i = 1; i < c.expected.size(); ++i) {
            const QString copy = volume + "/" + c.expected.at(i);
            EXPECT_EQ(readWholeFile(copy), "audio bytes") << copy.toStdString();
            struct stat info {};
            ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &info), 0);
            // Compares whole seconds, so the quarter second of the source time plays no part here.
            EXPECT_EQ(info.st_mtim.tv_sec, 1'600'000'000) << "the copy keeps the source's time";
        }
        EXPECT_TRUE(hiddenStagingNames(volume).isEmpty());
    }
}

TEST_F(DeviceSyncTest, CurrentnessFollowsSizeTimeAndTheTargetsTimeStep)
{
    const QString src = source("a.flac", "0123456789");
    const QString dst = base + "/copy.flac";
    VeskSyncTarget fat;
    // Stands for a file system that stores times in steps of two seconds, where a faithful copy
    // may read back with a slightly different time.
    fat.timeGranularitySeconds = 2;
    // An original needs equal size and a time difference below the step: 0.9 passes and 1.0 fails
    // by default, while 1.9 passes and 2.0 fails on the coarse target. A conversion cannot be
    // compared by size, so it only has to be non-empty and not older than its source. There the
    // default target allows no lag, failing -0.5, but the coarse one accepts -1.5.
    struct Case {
        VeskDeviceSyncEncoding encoding;
        QByteArray bytes;
        double offsetSeconds;
        VeskSyncTarget target;
        bool current;
    } cases[] = {
        {VeskDeviceSyncEncoding::original, "0123456789", 0.9, {}, true},
        {VeskDeviceSyncEncoding::original, "0123456789", -0.9, {}, true},
        {VeskDeviceSyncEncoding::original, "0123456789", 1.0, {}, false},
        {VeskDeviceSyncEncoding::original, "012345678", 0, {}, false},
        {VeskDeviceSyncEncoding::original, "0123456789", 1.9, fat, true},
        {VeskDeviceSyncEncoding::original, "0123456789", -1.9, fat, true},
        {VeskDeviceSyncEncoding::original, "0123456789", 2.0, fat, false},
        {VeskDeviceSyncEncoding::aac256, "x", 0, {}, true},
        {VeskDeviceSyncEncoding::alac, "x", 100, {}, true},
        {VeskDeviceSyncEncoding::alac, "x", -0.5, {}, false},
        {VeskDeviceSyncEncoding::alac, "x", -1.5, fat, true},
        {VeskDeviceSyncEncoding::aac256, "", 0, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offsetSeconds);
        // Rewrites the one destination for every row, so size and offset both come from the row
        // under test.
        writeSyncSource(dst, c.bytes, kSourceTime + c.offsetSeconds);
        EXPECT_EQ(VeskDeviceSynchronizer::isDestinationCurrent(src, dst, c.encoding, c.target), c.current);
    }
    EXPECT_FALSE(VeskDeviceSynchronizer::isDestinationCurrent(src, base + "/missing", VeskDeviceSyncEncoding::original));
    // A link is never current, on either side.
    QFile::link(src, base + "/link.flac");
    // The last row left this file empty. It gets the source's bytes and time again so that the
    // link is the only reason left for the refusal.
    writeSyncSource(dst, "0123456789", kSourceTime);
    EXPECT_FALSE(VeskDeviceSynchronizer::isDestinationCurrent(src, base + "/link.flac", VeskDeviceSyncEncoding::original));
    EXPECT_FALSE(VeskDeviceSynchronizer::isDestinationCurrent(base + "/link.flac", dst, VeskDeviceSyncEncoding::original));
}

TEST_F(DeviceSyncTest, PreviewCountsWhatARunWouldDoAndWritesNothing)
{
    // Of the four records, one has a current copy, two has a copy that is five seconds off, gone
    // has no source file, and four has no copy yet. That gives one current, two to copy and one
    // unavailable.
    const QList<LibraryTrackRecord> tracks{
        syncRecord(source("one.mp3", "111"), "A", "B", "One", 1),
        syncRecord(source("two.mp3", "22222"), "A", "B", "Two", 2),
        syncRecord(library + "/gone.mp3", "A", "B", "Gone", 3),
        syncRecord(source("four.mp3", "4444444"), "A", "B", "Four", 4),
    };
    writeSyncSource(music() + "/A/B/01 - One.mp3", "111", kSourceTime + 0.5);
    writeSyncSource(music() + "/A/B/02 - Two.mp3", "22222", kSourceTime + 5);
    writeSyncSource(music() + "/A/B/03 - Gone.mp3", "old", kSourceTime);
    // The only visible regular file that no record claims. The hidden files, the file below a
    // hidden folder and the link that follow must not be counted for removal.
    writeSyncSource(music() + "/Old/stray.mp3", "stray");
    writeSyncSource(music() + "/.DS_Store", "hidden");
    writeSyncSource(music() + "/A/.vesk-sync-leftover.mp3", "hidden");
    writeSyncSource(music() + "/.hidden/inside.mp3", "below a hidden folder");
    QFile::link(base + "/elsewhere.mp3", music() + "/A/link.mp3");
    // Taken over the whole scratch folder, so a change to the library would show up as well as one
    // on the volume.
    const QStringList before = filesBelow(base);

    // The trailing "/./" must be cleaned away, since the preview is expected to report the plain
    // volume path.
    const auto preview = VeskDeviceSynchronizer().preview(tracks, volume + "/./", true, true,
        VeskDeviceSyncEncoding::original);
    ASSERT_TRUE(preview.ok()) << preview.error().message.toStdString();
    EXPECT_EQ(preview->destinationVolume, volume);
    EXPECT_EQ(preview->selectedCount, 4);
    EXPECT_EQ(preview->alreadyCurrent, 1);
    EXPECT_EQ(preview->wouldCopy, 2);
    EXPECT_EQ(preview->wouldConvert, 0);
    EXPECT_EQ(preview->unavailableSources, 1);
    EXPECT_EQ(preview->wouldRemove, 1) << "only Old/stray.mp3: the missing source keeps its name";
    // Only sources that would be processed count: five bytes for two and seven for four. The
    // current track and the missing one add nothing.
    EXPECT_EQ(preview->sourceBytesToProcess, 5 + 7);
    EXPECT_EQ(filesBelow(base), before);

    const auto converting = VeskDeviceSynchronizer().preview(tracks, volume, false, true,
        VeskDeviceSyncEncoding::aac256);
    ASSERT_TRUE(converting.ok());
    // The conversion targets end in "m4a", so the existing mp3 of the first track no longer counts
    // as current and all three readable sources would be converted.
    EXPECT_EQ(converting->wouldConvert, 3);
    EXPECT_EQ(converting->wouldRemove, 0);

    // A fresh folder stays untouched; an empty library previews zeros.
    const QString fresh = base + "/fresh";
    QDir().mkpath(fresh);
    const auto empty = VeskDeviceSynchronizer().preview({}, fresh, true, true, VeskDeviceSyncEncoding::original);
    ASSERT_TRUE(empty.ok());
    // One sum covers six counters. As counts are not negative, it is zero only if each of them is
    // zero.
    EXPECT_EQ(empty->selectedCount + empty->wouldCopy + empty->alreadyCurrent + empty->wouldRemove
            + empty->unavailableSources + empty->sourceBytesToProcess,
        0);
    EXPECT_TRUE(QDir(fresh).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    // Not a folder: refused.
    const auto notFolder = VeskDeviceSynchronizer().preview(tracks, library + "/one.mp3", false, true,
        VeskDeviceSyncEncoding::original);
    ASSERT_FALSE(notFolder.ok());
    EXPECT_TRUE(notFolder.error().isFile(VeskFileErrorCode::fileWriteNoPermission));

    std::stop_source stop;
    // The stop is requested before the call, so the preview must answer with a cancellation error
    // rather than with partial counts.
    stop.request_stop();
    const auto cancelled = VeskDeviceSynchronizer().preview(tracks, volume, true, true,
        VeskDeviceSyncEncoding::original, stop.get_token());
    ASSERT_FALSE(cancelled.ok());
    EXPECT_TRUE(cancelled.error().isCancelled());
}

TEST_F(DeviceSyncTest, OverLongListsAreCutAndPlanNoRemoval)
{
    const QString one = source("one.mp3");
    // One record more than the limit, all with the same source and name. The kept ones collapse
    // into a single copy, and the other kMaximumTracks - 1 are counted as sharing its source.
    QList<LibraryTrackRecord> tracks(VeskDeviceSynchronizer::kMaximumTracks + 1, syncRecord(one, "A", "B", "T", 1));
    writeSyncSource(music() + "/stray.mp3", "stray");
    const auto preview = VeskDeviceSynchronizer().preview(tracks, volume, true, true,
        VeskDeviceSyncEncoding::original);
    ASSERT_TRUE(preview.ok());
    EXPECT_EQ(preview->selectedCount, VeskDeviceSynchronizer::kMaximumTracks);
    // Deletion was requested, yet nothing is planned for removal: after the cut, the list no
    // longer tells whether a file is stray or belongs to a dropped track.
    EXPECT_EQ(preview->wouldRemove, 0);
    EXPECT_EQ(preview->wouldCopy, 1);
    EXPECT_EQ(preview->sharedSourceFiles, VeskDeviceSynchronizer::kMaximumTracks - 1);

    const VeskDeviceSyncReport report = sync(tracks, true);
    EXPECT_EQ(report.copied, 1);
    EXPECT_EQ(report.failed, 1) << "the track beyond the limit";
    EXPECT_EQ(report.removed, 0);
    EXPECT_TRUE(QFile::exists(music() + "/stray.mp3"));
}

TEST_F(DeviceSyncTest, ASecondRunCopiesNothingAndTheRemovalPassKeepsWhatItMust)
{
    QList<LibraryTrackRecord> tracks{
        syncRecord(source("one.mp3", "111"), "A", "B", "One", 1),
        syncRecord(source("two.mp3", "222"), "A", "B", "Two", 2),
        syncRecord(source("three.mp3", "333"), "A", "B", "Three", 3),
    };
    const QStringList expected{"#EXTM3U", "Vesk Music/A/B/01 - One.mp3", "Vesk Music/A/B/02 - Two.mp3",
        "Vesk Music/A/B/03 - Three.mp3"};
    VeskDeviceSyncReport report = sync(tracks, true);
    EXPECT_EQ(report.copied, 3);
    EXPECT_EQ(lines(), expected);

    report = sync(tracks, true);
    EXPECT_EQ(report.summary(), "Sync: 0 copied, 0 converted, 3 skipped, 0 removed, 0 failed");
    EXPECT_EQ(lines(), expected);

    // A changed source is copied again over its old copy.
    writeSyncSource(library + "/two.mp3", "22222", kSourceTime);
    report = sync(tracks, true);
    EXPECT_EQ(report.copied, 1);
    EXPECT_EQ(report.skipped, 2);
    EXPECT_EQ(readWholeFile(music() + "/A/B/02 - Two.mp3"), "22222");

    // Track three leaves the library, track one's source goes missing: the
    // copy of three is stray, one's earlier copy stays. Hidden files, links
    // and empty folders are never removed.
    tracks.removeLast();
    QFile::remove(library + "/one.mp3");
    writeSyncSource(music() + "/A/.hidden.mp3", "hidden");
    QFile::link(library + "/two.mp3", music() + "/A/link.mp3");
    QDir().mkpath(music() + "/Empty");
    report = sync(tracks, true);
    // Track two is skipped, the copy of three is removed, and one fails for lack of a source.
    EXPECT_EQ(report.summary(), "Sync: 0 copied, 0 converted, 1 skipped, 1 removed, 1 failed");
    // The playlist names only tracks handled in this run without failure, so one is missing from
    // it although its earlier copy is still on the volume.
    EXPECT_EQ(lines(), (QStringList{"#EXTM3U", "Vesk Music/A/B/02 - Two.mp3"}));
    EXPECT_EQ(filesBelow(music()), (QStringList{"A/.hidden.mp3", "A/B/01 - One.mp3", "A/B/02 - Two.mp3", "A/link.mp3"}));
    EXPECT_TRUE(QDir(music() + "/Empty").exists());

    // An empty list with deletion removes every visible regular file.
    report = sync({}, true);
    // The two are the remaining copies of one and two. The missing source protected its copy only
    // while its record was in the list.
    EXPECT_EQ(report.removed, 2);
    EXPECT_EQ(lines(), QStringList{"#EXTM3U"});
    EXPECT_EQ(filesBelow(music()), (QStringList{"A/.hidden.mp3", "A/link.mp3"}));
}

TEST_F(DeviceSyncTest, SourcesOfTheListAreNeverRemovedAndSharedFilesGoOnce)
{
    // The library itself lies below the chosen folder's "Vesk Music".
    const QString inside = music() + "/Mine/keep.mp3";
    writeSyncSource(inside, "mine", kSourceTime);
    // A record through a link: the file it leads to stays too.
    const QString linked = music() + "/Mine/linked.mp3";
    writeSyncSource(linked, "linked", kSourceTime);
    QFile::link(linked, library + "/link.mp3");
    const QString image = source("image.flac", "whole cue image");
    // A CUE image goes once, under its own name, with the sheet that names
    // it, and the playlist lists each of its tracks.
    writeSyncSource(library + "/image.cue",
        "FILE \"image.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 01:01:50\n",
        kSourceTime);
    // The first record is copied to a new path while its original must survive the removal pass.
    // The second is refused as a source, being a link, but still protects the file it leads to.
    QList<LibraryTrackRecord> tracks{
        syncRecord(inside, "A", "B", "Kept", 1),
        syncRecord(library + "/link.mp3", "A", "B", "Through a link", 2),
        syncRecord(image, "Live", "Show", "Part One"),
        syncRecord(image, "Live", "Show", "Part Two"),
    };
    // Both records point at the same image and differ only in title and id. The "#cue=" part marks
    // them as parts of one file, which is why neither title ends up as a file name.
    tracks[2].id = image + "#cue=1:0.000";
    tracks[3].id = image + "#cue=2:61.500";
    const auto preview = VeskDeviceSynchronizer().preview(tracks, volume, true, true, VeskDeviceSyncEncoding::original);
    ASSERT_TRUE(preview.ok());
    EXPECT_EQ(preview->wouldRemove, 0);
    // The three are the first track, the image and its sheet. The second part of the image is
    // counted as shared instead.
    EXPECT_EQ(preview->wouldCopy, 3);
    EXPECT_EQ(preview->unavailableSources, 1);
    EXPECT_EQ(preview->sharedSourceFiles, 1);

    const VeskDeviceSyncReport report = sync(tracks, true);
    EXPECT_EQ(report.copied, 3);
    EXPECT_EQ(report.removed, 0);
    EXPECT_EQ(report.failed, 1) << "a link is no source to copy";
    EXPECT_EQ(report.sharedSourceFiles, 1);
    EXPECT_EQ(readWholeFile(inside), "mine");
    EXPECT_EQ(readWholeFile(linked), "linked");
    // Entries from the image carry an extra title line, because their paths are identical and
    // could not tell the parts apart. The plain track has none, and the refused link is absent.
    EXPECT_EQ(lines(), (QStringList{"#EXTM3U", "Vesk Music/A/B/01 - Kept.mp3", "#EXTINF:-1,Part One",
                           "Vesk Music/Live/Show/image.flac", "#EXTINF:-1,Part Two", "Vesk Music/Live/Show/image.flac"}));
    // Both files keep their own names, as the sheet refers to "image.flac" and would lose it under
    // another name.
    EXPECT_EQ(QDir(music() + "/Live/Show").entryList(QDir::Files), QStringList({"image.cue", "image.flac"}));
}

TEST_F(DeviceSyncTest, WritesStayInTheChosenFolder)
{
    const QString outside = base + "/outside";
    QDir().mkpath(outside);
    // The first record tries to climb out of the volume through its tags, the second through a
    // folder that the test will turn into a link.
    const QList<LibraryTrackRecord> tracks{
        syncRecord(source("a.mp3"), "../..", "..", "../../etc/passwd", 1),
        syncRecord(source("b.mp3"), "Linked", "Album", "Song", 2),
    };

    // "Vesk Music" itself a link: nothing is written, every track fails.
    QFile::link(outside, music());
    VeskDeviceSyncReport report = sync(tracks, true);
    EXPECT_EQ(report.failed, 2);
    EXPECT_TRUE(QDir(outside).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_FALSE(QFile::exists(volume + "/Vesk Library.m3u8"));
    // Removes the link itself, not the folder it leads to. It has to go before mkpath, which would
    // otherwise accept it as an existing folder.
    QFile::remove(music());

    // A folder level that is a link fails its track only.
    QDir().mkpath(music());
    // The name equals the second record's artist, so only that track's path leads through the
    // link. The first track must still be copied.
    QFile::link(outside, music() + "/Linked");
    report = sync(tracks, true, VeskDeviceSyncEncoding::original, true, QStringLiteral(".."));
    EXPECT_EQ(report.copied, 1);
    EXPECT_EQ(report.failed, 1);
    EXPECT_TRUE(QDir(outside).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    // Slashes inside a tag become dashes, so "../.." turns into the harmless name "..-..", while a
    // tag that is exactly ".." becomes "Unknown". The playlist name ".." follows the same rule.
    EXPECT_EQ(lines("Unknown.m3u8"), (QStringList{"#EXTM3U", "Vesk Music/..-../Unknown/01 - ..-..-etc-passwd.mp3"}));
    EXPECT_EQ(filesBelow(base + "/stick"), (QStringList{"Unknown.m3u8", "Vesk Music/..-../Unknown/01 - ..-..-etc-passwd.mp3"}));
}

TEST_F(DeviceSyncTest, LongAndComposedNamesFitTheFileSystem)
{
    // 120 CJK characters are 360 UTF-8 bytes: the name is cut to fit.
    const QString cjk = QString(120, QChar(0x6F22));
    const QString nfc = QString::fromUtf8("Caf\u00e9");
    const QString nfd = nfc.normalized(QString::NormalizationForm_D);
    // The first two records have identical tags, so their long names clash after the cut and the
    // second needs a number as well.
    const QList<LibraryTrackRecord> tracks{
        syncRecord(source("a.flac"), cjk, cjk, cjk, 1),
        syncRecord(source("b.flac"), cjk, cjk, cjk, 1),
        syncRecord(source("c.flac"), nfc, "LP", "Song", 1),
    };
    // An earlier copy below a decomposed spelling is the same folder.
    writeSyncSource(music() + "/" + nfd + "/LP/01 - Song.flac", "audio bytes", kSourceTime);

    const VeskDeviceSyncReport report = sync(tracks, true);
    EXPECT_EQ(report.copied, 2);
    EXPECT_EQ(report.skipped, 1);
    EXPECT_EQ(report.removed, 0);
    EXPECT_EQ(report.failed, 0);
    const QStringList files = filesBelow(music());
    ASSERT_EQ(files.size(), 3);
    for (const QString& file : files) {
        // The limit applies to each folder or file name, not to the whole path, so every level is
        // measured by itself in UTF-8 bytes.
        for (const QString& level : file.split('/'))
            EXPECT_LE(level.toUtf8().size(), 255);
    }
    const QStringList playlist = lines();
    ASSERT_EQ(playlist.size(), 4);
    // The number and suffix survive the shortening: the stem has to give up further characters to
    // make room for them.
    EXPECT_TRUE(playlist.at(2).endsWith(" 2.flac"));
    EXPECT_TRUE(QFile::exists(volume + "/" + playlist.at(1)));
    EXPECT_TRUE(QFile::exists(volume + "/" + playlist.at(2)));
    // The playlist uses the spelling found on the volume, not the one in the tag, because a file
    // system that compares bytes would not find the other.
    EXPECT_EQ(playlist.at(3), "Vesk Music/" + nfd + "/LP/01 - Song.flac");
}

TEST_F(DeviceSyncTest, CancellingDuringCopiesLeavesNoTemporaryAndKeepsThePlaylist)
{
    QList<LibraryTrackRecord> tracks;
    for (int i = 1; i <= 4; ++i)
        tracks.append(syncRecord(source(QString("s%1.mp3").arg(i)), "A", "B", QString("T%1").arg(i), i));
    writeSyncSource(volume + "/Vesk Library.m3u8", "#EXTM3U\nold\n");
    // Deletion is on for this run, so the file would be removed if the run reached its removal
    // pass.
    writeSyncSource(music() + "/stray.mp3", "stray");

    std::stop_source stop;
    // Stops the run from inside, once the second file has reached its final name. This makes the
    // moment of cancelling exact without a second thread or a delay.
    VeskFileSystemFaults::setAfterCommitRenameHook([&](const QString& destination) {
        if (destination.contains("02 - T2"))
            stop.request_stop();
    });
    const VeskDeviceSyncReport report
        = sync(tracks, true, VeskDeviceSyncEncoding::original, true, "Vesk Library", stop.get_token());
    EXPECT_TRUE(report.cancelled);
    EXPECT_EQ(report.removed, 0);
    // At most the first two tracks can count as copied; three and four come after the stop.
    EXPECT_LE(report.copied, 2);
    EXPECT_EQ(readWholeFile(volume + "/Vesk Library.m3u8"), "#EXTM3U\nold\n");
    EXPECT_TRUE(QFile::exists(music() + "/stray.mp3"));
    for (const QString& file : filesBelow(volume))
        EXPECT_FALSE(QFileInfo(file).fileName().startsWith(".vesk-")) << file.toStdString();
}

// What a run that died left on the volume goes at the next run that is
// alone there: hidden temporaries are never visible to the removal pass, so
// nothing else would take them. A live run's temporary, and every hidden file
// that is not a run's, stays.
TEST_F(DeviceSyncTest, ARunAloneOnTheVolumeClearsWhatDeadRunsLeft)
{
    const QList<LibraryTrackRecord> tracks{
        syncRecord(source("one.mp3", "111"), "A", "B", "One", 1),
        syncRecord(source("two.mp3", "222"), "A", "B", "Two", 2),
    };
    const QString u = makeUuidString();
    // A leftover needs the right prefix, place, full UUID and ending together. Sync and conversion
    // names count at any depth below "Vesk Music", even in a hidden folder; playlist names only in
    // the volume root with "m3u8"; probe names only directly in "Vesk Music" and without a suffix.
    // The rows marked false each break one of these rules, such as a UUID cut to 35 characters.
    const struct {
        QString path; // below the volume
        bool leftover;
    } rows[] = {
        {"Vesk Music/A/B/.vesk-sync-" + u + ".wav", true},
        {"Vesk Music/Gone/Album/.vesk-sync-" + u.toLower() + ".mp3", true},
        {"Vesk Music/A/.vesk-conversion-" + u + ".m4a", true},
        {"Vesk Music/.hack/Live/.vesk-sync-" + u + ".flac", true},
        {".vesk-playlist-" + u + ".m3u8", true},
        {"Vesk Music/.vesk-probe-" + u, true},
        {"Vesk Music/.vesk-probe-" + u.toLower() + "-?", true},
        {"Vesk Music/A/B/.vesk-sync-notes.txt", false},
        {"Vesk Music/A/B/.vesk-sync-" + u.left(35) + ".mp3", false},
        {"Vesk Music/A/B/.hidden.mp3", false},
        {".vesk-sync-" + u + ".mp3", false},
        {"Vesk Music/.vesk-playlist-" + u + ".m3u8", false},
        {".vesk-playlist-" + u + ".txt", false},
        {"Other/.vesk-conversion-" + u + ".m4a", false},
        {"Vesk Music/.vesk-probe-" + u + ".mp3", false},
        {"Vesk Music/A/.vesk-probe-" + u, false},
        {".vesk-probe-" + u, false},
    };
    for (const auto& row : rows)
        writeSyncSource(volume + "/" + row.path, "cut off");
    // A link under a run's name is never followed or removed.
    const QString linked = music() + "/A/.vesk-sync-" + makeUuidString() + ".mp3";
    ASSERT_TRUE(QFile::link(library + "/one.mp3", linked));

    // While this run is live, a second run on the volume takes nothing, not
    // even the temporary the first run seems to have under way.
    const QString live = music() + "/A/B/.vesk-sync-" + makeUuidString() + ".mp3";
    bool inner = false;
    VeskFileSystemFaults::setAfterCommitRenameHook([&](const QString&) {
        // The flag is set before the nested run starts. That run's own renames fire this hook
        // again and return here; otherwise the runs would nest without end.
        if (std::exchange(inner, true))
            return;
        writeSyncSource(live, "being written");
        const VeskDeviceSyncReport second = sync(tracks);
        EXPECT_EQ(second.failed, 0);
        EXPECT_TRUE(QFile::exists(live));
    });
    const VeskDeviceSyncReport report = sync(tracks, true);
    VeskFileSystemFaults::reset();
    ASSERT_TRUE(inner);
    // The hook fires when the first track is in place, and the nested run then puts the second
    // there. Back in the outer run, that track is already current, which gives one copied and one
    // skipped.
    EXPECT_EQ(report.summary(), "Sync: 1 copied, 0 converted, 1 skipped, 0 removed, 0 failed")
        << "temporaries are no stray tracks";
    for (const auto& row : rows)
        EXPECT_EQ(QFile::exists(volume + "/" + row.path), !row.leftover) << row.path.toStdString();
    EXPECT_TRUE(QFileInfo(linked).isSymLink());
    EXPECT_EQ(readWholeFile(library + "/one.mp3"), "111");
    EXPECT_EQ(lines(), (QStringList{"#EXTM3U", "Vesk Music/A/B/01 - One.mp3", "Vesk Music/A/B/02 - Two.mp3"}));

    // Once no run is live, what the live run seemed to write is a leftover.
    EXPECT_TRUE(QFile::exists(live));
    // Runs without deletion, so the file can only go through the clearing of leftovers and not
    // through the removal pass.
    sync(tracks);
    EXPECT_FALSE(QFile::exists(live));
}

TEST_F(DeviceSyncTest, ConvertsThroughTheConverterAndSkipsCurrentConversions)
{
    const QString flac = library + "/tone.flac";
    ASSERT_TRUE(writeSine(flac));
    // Dates the source well in the past, so a fresh conversion is newer than it and the second run
    // may skip.
    setModificationTime(flac, kSourceTime);
    const QList<LibraryTrackRecord> tracks{syncRecord(flac, "A", "B", "Tone", 1)};
    struct Case {
        VeskDeviceSyncEncoding encoding;
        QString codec;
    } cases[] = {{VeskDeviceSyncEncoding::aac256, "aac"}, {VeskDeviceSyncEncoding::alac, "alac"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec.toStdString());
        // Both encodings write the same "m4a" path, and the check for a current conversion does
        // not look at the codec. Without this, the AAC file would pass as a finished ALAC one.
        QDir(music()).removeRecursively();
        const QString output = music() + "/A/B/01 - Tone.m4a";
        VeskDeviceSyncReport report = sync(tracks, true, c.encoding);
        EXPECT_EQ(report.summary(), "Sync: 0 copied, 1 converted, 0 skipped, 0 removed, 0 failed");
        EXPECT_EQ(probedCodec(output), c.codec);
        EXPECT_EQ(lines(), (QStringList{"#EXTM3U", "Vesk Music/A/B/01 - Tone.m4a"}));
        EXPECT_TRUE(filesBelow(music()) == QStringList{"A/B/01 - Tone.m4a"});

        report = sync(tracks, true, c.encoding);
        EXPECT_EQ(report.skipped, 1);
        EXPECT_EQ(report.converted, 0);

        // A source touched after its conversion is converted again.
        setModificationTime(flac, QFileInfo(output).lastModified().toSecsSinceEpoch() + 60.0);
        report = sync(tracks, true, c.encoding);
        EXPECT_EQ(report.converted, 1);
        // Moves the source back to the past. Otherwise the next encoding's new output could be
        // older than its source and would not be skipped on the second run.
        setModificationTime(flac, kSourceTime);
    }
}

TEST(VeskDeviceSynchronizerVolumesTest, OffersWritableVolumesThatAreRemovableOrEjectable)
{
    const QString sysfs = makeScratchFolder(QStringLiteral("sysfs"));
    // Builds the small part of a sysfs block tree that is read here: a folder per device with its
    // "removable" flag.
    const auto removable = [&](const char* name, const char* flag) {
        QDir().mkpath(sysfs + "/" + name);
        writeWholeFile(sysfs + "/" + name + "/removable", flag);
    };
    removable("sdq", "1");
    removable("sdr", "1");
    removable("sds", "0");
    VeskMountedVolumes::Sources sources;
    // No connection is registered under this name, so the bus cannot answer for a device and the
    // sysfs flags have to decide.
    sources.systemBus = QDBusConnection(QStringLiteral("no bus"));
    sources.sysfsBlockRoot = sysfs;
    sources.mounts = [] {
        // Only the first entry passes. LOCKED is removable but read-only, FIXED has the flag 0,
        // and UNKNOWN has no sysfs folder at all. The last one is the same stick mounted again
        // below /home, which must not be offered as well.
        return QList<VeskMountedVolumes::MountEntry>{
            {"/media/u/STICK", "/dev/sdq", "vfat", "STICK", false},
            {"/media/u/LOCKED", "/dev/sdr", "vfat", "LOCKED", true},
            {"/media/u/FIXED", "/dev/sds", "ext4", "FIXED", false},
            {"/media/u/UNKNOWN", "/dev/sdp", "ext4", "UNKNOWN", false},
            {"/home/u/STICK", "/dev/sdq", "vfat", "STICK", false},
        };
    };
    EXPECT_EQ(VeskDeviceSynchronizer::availableVolumes(sources), QStringList{"/media/u/STICK"});
}
