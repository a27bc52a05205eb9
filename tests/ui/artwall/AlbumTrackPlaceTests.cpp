// One album, numbered by one rule wherever a number names or orders its
// files: organizing, device sync and the album art wall agree, and
// organizing the album keeps the order it plays in.

#include "ui/artwall/AlbumWallDetailPane.h"
#include "ui/artwall/VeskAlbumArtWallImageCache.h"
#include "ui/artwall/VeskAlbumArtWallModel.h"

#include "ui/library/LibraryWindowTestSupport.h"
#include "ui/UiTestSupport.h"

#include "core/TrackTitleText.h"
#include "devicesync/VeskDeviceSynchronizer.h"
#include "organize/VeskLibraryOrganizer.h"
#include "organize/VeskOrganizationTemplate.h"
#include "support/FfmpegTool.h"
#include "support/TestSupport.h"
#include "support/ToolProcess.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::makeLibrary;
using test::makeRecord;

struct Place {
    const char* file;             // base name; ".flac" follows
    std::optional<qint64> own;    // the record's own number
    qint64 cue;                   // a CUE track's number, 0 for a whole file
    const char* tag;              // the file's TRACKNUMBER tag, or none
    qint64 number;                // what every place numbers it by
    const char* name;             // what organizing and sync name it
};

// In play order: by number, then by title.
const Place kAlbum[] = {
    {"Zed", {}, 0, nullptr, 0, "00 - Zed"},
    {"2 Thaw", {}, 0, nullptr, 2, "02 - 2 Thaw"},
    {"02.Frost", {}, 0, nullptr, 2, "02 - Frost"},
    {"3-x", {}, 0, nullptr, 3, "03 - x"},
    {"Zenith", 3, 0, "8", 3, "03 - Zenith"},
    {"4_y", {}, 0, nullptr, 4, "04 - 4 y"},
    {"5 Noon", {}, 0, "9", 5, "05 - 5 Noon"},
    // A CUE image keeps the name its sheet gives it.
    {"Live", {}, 6, nullptr, 6, "Live"},
    {"Dawn", {}, 0, "7/12", 7, "07 - Dawn"},
    {"10 Bloom", {}, 0, nullptr, 10, "10 - 10 Bloom"},
    {"2024 Live", {}, 0, nullptr, 2024, "2024 - 2024 Live"},
};

QStringList titlesOf(const QList<LibraryTrackRecord>& records)
{
    QStringList titles;
    for (const LibraryTrackRecord& record : records)
        titles.append(record.title);
    return titles;
}

// The art wall's single album, once the tags it needs are read.
QList<LibraryTrackRecord> wallOrder(const QList<LibraryTrackRecord>& records, QStringList* numbers = nullptr)
{
    std::unique_ptr<MusicLibraryStore> library = makeLibrary(records);
    VeskAlbumArtWallImageCache cache;
    VeskAlbumArtWallModel model(*library, cache);
    QSignalSpy ordered(&model, &VeskAlbumArtWallModel::albumOrdered);
    model.wallDidAppear();
    if (!test::waitUntil([&] { return model.albums().size() == 1; }))
        return {};
    if (model.orderAlbum(model.albums().front().key) && !test::waitUntil([&] { return ordered.count() == 1; }))
        return {};
    if (numbers)
        for (const LibraryTrackRecord& record : model.albums().front().records)
            numbers->append(AlbumWallDetailPane::trackNumberText(record, model.tagNumbers()));
    return model.albums().front().records;
}

TEST(AlbumTrackPlace, OrganizeSyncAndTheArtWallNumberAndOrderAlike)
{
    const QString scratch = test::makeScratchFolder(QStringLiteral("album-place"));
    const QString folder = scratch + QStringLiteral("/in");
    QDir().mkpath(folder);
    const QString sine = scratch + QStringLiteral("/sine.flac");
    ASSERT_TRUE(test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=0.1:sample_rate=44100", "-c:a", "flac",
        sine}));

    // The library lists the album backwards, so that no place can pass by
    // keeping the list's order.
    QList<LibraryTrackRecord> records;
    QStringList playOrder;
    QStringList numbers;
    QStringList names;
    for (const Place& place : kAlbum) {
        const QString path = folder + QLatin1Char('/') + QString::fromUtf8(place.file) + QStringLiteral(".flac");
        ASSERT_TRUE(QFile::copy(sine, path));
        if (place.tag) {
            ASSERT_EQ(test::runTool("metaflac", {QStringLiteral("--set-tag=TRACKNUMBER=") + place.tag, path}), 0);
        }
        LibraryTrackRecord record = makeRecord(path, TrackTitleText::displayTitleOfPath(path), QStringLiteral("Yan"),
            QStringLiteral("Seasons"));
        record.trackNumber = place.own;
        if (place.cue)
            record.id = path + QStringLiteral("#cue=%1:0.000").arg(place.cue);
        records.prepend(record);
        playOrder.append(record.title);
        numbers.append(QStringLiteral("%1").arg(place.number, 2, 10, QLatin1Char('0')));
        names.append(QStringLiteral("Yan/Seasons/") + QString::fromUtf8(place.name) + QStringLiteral(".flac"));
    }
    std::reverse(names.begin(), names.end());

    QStringList wallNumbers;
    EXPECT_EQ(titlesOf(wallOrder(records, &wallNumbers)), playOrder);
    EXPECT_EQ(wallNumbers, numbers);

    // Sync names each file as organizing does, and lists it in the
    // playlist in the library's order.
    const QString volume = scratch + QStringLiteral("/volume");
    QDir().mkpath(volume);
    const VeskDeviceSyncReport synced = VeskDeviceSynchronizer().synchronize(
        records, volume, false, true, QStringLiteral("All"), VeskDeviceSyncEncoding::original);
    EXPECT_EQ(synced.copied, qint64(std::size(kAlbum)));
    QFile playlist(volume + QStringLiteral("/All.m3u8"));
    ASSERT_TRUE(playlist.open(QIODevice::ReadOnly));
    QStringList listed;
    for (const QByteArray& line : playlist.readAll().split('\n'))
        if (line.startsWith("Vesk Music/"))
            listed.append(QString::fromUtf8(line.mid(11)));
    EXPECT_EQ(listed, names);

    // Organizing names them alike; moved, the album plays as before.
    const QString root = scratch + QStringLiteral("/root");
    QDir().mkpath(root);
    const QString pattern = QString::fromLatin1(kDefaultOrganizationPattern);
    const VeskResult<VeskOrganizationPreview> plan = VeskLibraryOrganizer().preview(records, root, pattern, true, false);
    ASSERT_TRUE(plan.ok());
    EXPECT_EQ(plan->sampleDestinations, names.mid(0, plan->sampleDestinations.size()));
    VeskOrganizationOptions options;
    options.pointerFolder = scratch + QStringLiteral("/pointers");
    const VeskOrganizationRunResult organized
        = VeskLibraryOrganizer().organize(records, root, pattern, true, false, {}, options);
    ASSERT_TRUE(organized.ok()) << organized.error->message.toStdString();
    ASSERT_EQ(organized.files.size(), records.size());
    QStringList organizedNames;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QString destination = organized.files.at(i).destination;
        organizedNames.append(QDir(root).relativeFilePath(destination));
        records[i].id.replace(records[i].path, destination);
        records[i].path = destination;
    }
    EXPECT_EQ(organizedNames, names);
    EXPECT_EQ(titlesOf(wallOrder(records)), playOrder);
}

} // namespace
} // namespace vesk
