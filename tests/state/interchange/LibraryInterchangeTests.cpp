#include "state/StateTestTracks.h"

#include "state/interchange/LibraryInterchange.h"
#include "state/interchange/SerialExportQueue.h"

#include "library/JSONMusicLibraryRepository.h"
#include "library/MusicLibraryStore.h"

#include "support/TestSupport.h"
#include "library/MusicXMLPlaylistImport.h"
#include "library/MusicXMLTrackImport.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// The queue's owner as the interchange sees it: it records what it is told
// and keeps the scan's batch handler for the test to call.
class RecordingHost final : public LibraryInterchange::Host {
public:
    bool terminated = false;
    bool scanning = false;
    QStringList statuses;
    std::optional<QString> error;
    int releases = 0;
    QSet<QString> favorites;
    QList<Track> queue;
    QList<QUrl> scannedLocations;
    OpenScanBatchHandler onBatch;

    bool didPrepareForTermination() const override { return terminated; }
    bool isPlaylistOperationRunning() const override { return scanning; }
    bool isScanning() const override { return scanning; }
    void setScanning(bool value, const QString& status) override
    {
        scanning = value;
        statuses.append(status);
    }
    void setErrorMessage(const std::optional<QString>& message) override { error = message; }
    void releaseOpensWaitingForScan() override { ++releases; }
    const QSet<QString>& favoriteTrackIDs() const override { return favorites; }
    const QList<Track>& queueTracks() const override { return queue; }
    void scanLibraryImportFiles(const QList<QUrl>& locations, std::stop_token, OpenScanBatchHandler handler) override
    {
        scannedLocations = locations;
        onBatch = std::move(handler);
    }
};

OpenScanBatch batchOf(const QStringList& paths, bool isFinal)
{
    OpenScanBatch batch;
    for (const QString& path : paths)
        batch.tracks.append(stateTestTrack(path));
    batch.isFinal = isFinal;
    return batch;
}

class LibraryInterchangeWithHost : public testing::Test {
protected:
    QString folder = makeScratchFolder(QStringLiteral("interchange"));
    RecordingHost host;
    MusicLibraryStore library{
        std::make_shared<JSONMusicLibraryRepository>(folder + QStringLiteral("/library.json"), 1 << 20)};
    VeskOperationSlot read, import, libraryExport, playlistExport;
    LibraryInterchange interchange{host, library, {read, import, libraryExport, playlistExport}};

    QString path(const char* name) const { return folder + QLatin1Char('/') + QLatin1String(name); }
    bool hasPlaylist(const QString& name) const
    {
        for (const SavedPlaylist& playlist : library.playlists()) {
            if (playlist.name == name)
                return true;
        }
        return false;
    }
};

} // namespace

// The scan's batches land in the library with a running count; the final
// one applies the list's playlists (even when no file could be added) and
// lets the waiting opens go on, once.
TEST_F(LibraryInterchangeWithHost, BatchesFillTheLibraryAndTheFinalOneEndsTheImport)
{
    struct Case {
        const char* name;
        QList<QStringList> batches; // the last one is final
        QStringList statuses;
        std::optional<QString> error;
    };
    const QString importing = QStringLiteral("Importing Music library\u2026");
    const QList<Case> cases{
        {"two batches",
            {{path("a.flac"), path("b.flac")}, {path("c.flac")}},
            {importing, QStringLiteral("Imported 2 library tracks\u2026"), QStringLiteral("Imported 3 library tracks\u2026"),
                QString()},
            std::nullopt},
        {"nothing found", {QStringList{}}, {importing, QString()},
            QStringLiteral("No compatible local audio file was found in the selected Music/iTunes library.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host = RecordingHost{};
        const QString playlistName = QString::fromUtf8(c.name);
        const MusicXMLPlaylistImport playlist{playlistName, std::nullopt, playlistName, false, {}};
        ASSERT_TRUE(interchange.importMusicLibraryXML(
            {QUrl::fromLocalFile(path("a.flac")), QUrl(QStringLiteral("http://example.com/x.mp3"))}, {}, {playlist}));
        EXPECT_EQ(host.scannedLocations, QList<QUrl>{QUrl::fromLocalFile(path("a.flac"))});
        for (qsizetype i = 0; i < c.batches.size(); ++i)
            host.onBatch(batchOf(c.batches[i], i == c.batches.size() - 1));

        EXPECT_EQ(host.statuses, c.statuses);
        EXPECT_EQ(host.error, c.error);
        EXPECT_EQ(host.releases, 1);
        EXPECT_FALSE(import.isRunning());
        EXPECT_TRUE(hasPlaylist(playlistName));
    }
    EXPECT_TRUE(library.record(path("c.flac")));
}

// A batch of an import that a newer one replaced changes nothing, and a
// read that ends after termination says nothing.
TEST_F(LibraryInterchangeWithHost, SupersededAndLateResultsAreDropped)
{
    ASSERT_TRUE(interchange.importMusicLibraryXML({QUrl::fromLocalFile(path("old.flac"))}, {}, {}));
    const OpenScanBatchHandler superseded = host.onBatch;
    host.scanning = false;
    ASSERT_TRUE(interchange.importMusicLibraryXML({QUrl::fromLocalFile(path("new.flac"))}, {}, {}));
    superseded(batchOf({path("old.flac")}, true));
    EXPECT_FALSE(library.record(path("old.flac")));
    EXPECT_EQ(host.releases, 0);
    EXPECT_TRUE(import.isRunning());

    host = RecordingHost{};
    host.terminated = true;
    interchange.startMusicLibraryXMLRead(path("absent.xml"));
    // Long enough for the failed read to come back.
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(host.error, std::nullopt);
    EXPECT_EQ(host.releases, 0);
    EXPECT_EQ(host.statuses, QStringList{QStringLiteral("Reading Music library\u2026")});
}

// Exports of one kind run one at a time: one started meanwhile waits, and a
// later one replaces it before it began.
TEST(SerialExportQueue, ALaterExportReplacesTheWaitingOne)
{
    SerialExportQueue queue;
    QStringList ran;
    for (const char* name : {"first", "second", "third"})
        queue.run([&ran, name] { ran.append(QString::fromUtf8(name)); });
    EXPECT_EQ(ran, QStringList{QStringLiteral("first")});
    queue.finished();
    EXPECT_EQ(ran, (QStringList{QStringLiteral("first"), QStringLiteral("third")}));
    EXPECT_TRUE(queue.isRunning());
    queue.finished();
    EXPECT_FALSE(queue.isRunning());
}
