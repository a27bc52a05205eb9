/*
 * Runs the artwork batch service on real files in a scratch folder, with a scripted artwork source
 * in place of lookups. Album writes the files, makes a record for each and hands the source to the
 * service, keeping a pointer through which a test changes covers or reads what was invalidated.
 * The tests then check both the counts the service returns and what is left on disk: covers, tags,
 * backups and permissions.
 */
#include "support/TestFiles.h"

#include "tags/VeskArtworkBatchService.h"
#include "tags/VeskID3v2Tag.h"

#include "core/VeskTaskContext.h"
#include "library/LibraryTrackRecord.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// Encodes the same blue square each time, so a test can call it again to get the bytes a saved
// cover should hold.
QByteArray image(const char* format)
{
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format);
    return bytes;
}

// Stands in for the artwork provider: a fixed answer per file path.
class FixedArtwork final : public VeskArtworkSource {
public:
    // Looked up by Track::id, which has to be the file path here: Album inserts covers by path,
    // not by record ids such as "r1".
    QHash<QString, QByteArray> covers;
    QSet<QString> invalidated;
    // Runs before the answer is given, so a test can act in the middle of a lookup.
    std::function<void()> onLookup;
    std::optional<QByteArray> artwork(const Track& track, bool) override
    {
        if (onLookup)
            onLookup();
        if (!covers.contains(track.id))
            return std::nullopt;
        return covers.value(track.id);
    }
    void invalidate(const QSet<QString>& keys) override { invalidated.unite(keys); }
    void cancelNetworkTransfers() override { }
};

// The tag holds a single title frame, whose leading 0x03 marks the text as UTF-8; filler bytes
// follow in place of audio.
QByteArray mp3WithTitle(const QByteArray& title)
{
    auto tag = VeskID3v2::serializeTag({VeskID3Frame{"TIT2", QByteArray(1, '\x03') + title}});
    return *tag + QByteArray("\xFF\xFB\x90\x64", 4) + QByteArray(800, 'a');
}

// The default title differs from the one in the file's tag, so a record's title written into a
// file would show.
LibraryTrackRecord record(const QString& path, const QString& id, const QString& title = QStringLiteral("Stale"))
{
    LibraryTrackRecord r;
    r.id = id;
    r.path = path;
    r.title = title;
    return r;
}

struct Album {
    QString folder = makeScratchFolder(QStringLiteral("album"));
    QList<LibraryTrackRecord> records;
    // Owned by `service`, so valid only as long as the service lives; the pointer is taken before
    // the source is moved away.
    FixedArtwork* provider = nullptr;
    std::unique_ptr<VeskArtworkBatchService> service;

    explicit Album(int tracks, const QByteArray& cover = image("PNG"))
    {
        auto source = std::make_unique<FixedArtwork>();
        provider = source.get();
        for (int i = 0; i < tracks; ++i) {
            const QString path = folder + QStringLiteral("/%1.mp3").arg(i + 1);
            writeWholeFile(path, mp3WithTitle("Own title"));
            records.append(record(path, QStringLiteral("r%1").arg(i + 1)));
            provider->covers.insert(path, cover);
        }
        service = std::make_unique<VeskArtworkBatchService>(std::move(source));
    }
};

} // namespace

TEST(VeskArtworkBatchService, savesOneCoverPerFolderAndEmbedsOnlyThePicture)
{
    // All ten files share one folder, hence one folder file but ten embedded pictures below.
    Album album(10);
    // A second library record of the first file, outside the selection.
    const QList<LibraryTrackRecord> library = album.records + QList{record(album.records.first().path, "dup")};
    QList<int> progress;
    const VeskArtworkBatchResult result = album.service->run(album.records, library, false, true, true, false,
        [&](int done, int total, const QString&) {
            EXPECT_EQ(total, 10);
            progress.append(done);
        });
    EXPECT_EQ(result.resolved, 10);
    EXPECT_EQ(result.folderFiles, 1);
    EXPECT_EQ(result.embedded, 10);
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(result.modifiedFolderPaths, QSet<QString>{album.folder});
    EXPECT_EQ(result.modifiedTrackPaths.size(), 10);
    // "dup" was not selected, but its file was changed through the first record, so artwork cached
    // under its key has to be dropped as well.
    EXPECT_TRUE(result.sourceArtworkCacheKeys.contains("dup"));
    EXPECT_TRUE(album.provider->invalidated.contains("dup"));
    EXPECT_EQ(progress.size(), 10);
    EXPECT_TRUE(QFileInfo::exists(album.folder + "/cover.png"));

    // The file's own title stays; the stale record's title is not written.
    auto tag = VeskID3v2::parse(readWholeFile(album.records.first().path));
    ASSERT_TRUE(tag.ok());
    QList<QByteArray> ids;
    for (const VeskID3Frame& frame : tag->frames)
        ids.append(frame.id);
    // The exact list also shows that no artist, album or track number frame was added from the
    // record.
    EXPECT_EQ(ids, (QList<QByteArray>{"TIT2", "APIC"}));
    EXPECT_EQ(tag->frames.first().payload, QByteArray("\x03Own title"));
}

TEST(VeskArtworkBatchService, onlyCountsWhenNothingIsToBeWritten)
{
    Album album(3);
    // The second track now has no cover, so it counts as failed while the other two resolve.
    album.provider->covers.remove(album.records.at(1).path);
    const QByteArray before = readWholeFile(album.records.first().path);
    const VeskArtworkBatchResult result = album.service->run(album.records, album.records, false, false, false, true, {});
    EXPECT_EQ(result.resolved, 2);
    EXPECT_EQ(result.failed, 1);
    EXPECT_TRUE(result.sourceArtworkCacheKeys.isEmpty());
    EXPECT_TRUE(album.provider->invalidated.isEmpty());
    EXPECT_EQ(readWholeFile(album.records.first().path), before);
    // Hidden files are listed too, so a leftover work file would raise the count above the three
    // tracks.
    EXPECT_EQ(QDir(album.folder).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST(VeskArtworkBatchService, aReplacedCoverIsBackedUpAndKeepsItsPermissions)
{
    for (const char* format : {"JPEG", "PNG"}) {
        Album album(1, image(format));
        // The cover's file name follows the image format, so the old file must bear the matching
        // name to be the one replaced.
        const QString cover = album.folder + (QByteArray(format) == "PNG" ? "/cover.png" : "/cover.jpg");
        writeWholeFile(cover, "old cover");
        // Set explicitly, so that the mode checked afterwards does not depend on the umask.
        QFile::setPermissions(cover, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        const VeskArtworkBatchResult result = album.service->run(album.records, album.records, false, false, true, true, {});
        EXPECT_EQ(result.folderFiles, 1) << format;
        EXPECT_EQ(readWholeFile(cover), image(format)) << format;
        EXPECT_EQ(permissionBits(cover), 0644u) << format;
        const QStringList backups = QDir(album.folder + "/.Vesk Tag Backups").entryList(QDir::Files);
        ASSERT_EQ(backups.size(), 1) << format;
        EXPECT_EQ(readWholeFile(album.folder + "/.Vesk Tag Backups/" + backups.first()), "old cover");
        EXPECT_TRUE(hiddenStagingNames(album.folder).isEmpty());
    }
}

TEST(VeskArtworkBatchService, stopsAfterTheRecordDuringWhichItWasCancelled)
{
    Album album(5);
    std::stop_source stop;
    int lookups = 0;
    album.provider->onLookup = [&] {
        // The fourth lookup still returns its cover, but the stop came during it, so that record
        // counts as neither resolved nor failed: three resolved, none failed.
        if (++lookups == 4)
            stop.request_stop();
    };
    // run takes no stop token; it is passed through this scope, which must stay alive during the
    // call.
    VeskTaskContext::Scope scope(stop.get_token());
    const VeskArtworkBatchResult result = album.service->run(album.records, album.records, false, false, false, false, {});
    EXPECT_EQ(result.resolved, 3);
    EXPECT_EQ(result.failed, 0);
}
