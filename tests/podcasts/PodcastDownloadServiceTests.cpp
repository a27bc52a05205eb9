/*
 * Runs a podcast download service against small loopback HTTP servers and checks both the returned
 * result and what stays on disk. A test scripts the server's answers, builds the service on the
 * fixture's downloads path and calls the fixture's download(), which turns the asynchronous
 * callback into a blocking result. Afterwards filesBelow() lists what was committed under the
 * subscription folder, and leftoverNetworkFiles() shows whether a partial transfer stayed in the
 * temporary folder. Server handlers run on other threads than the test body, so the counters and
 * lists they write are atomic or locked.
 */
#include <podcasts/PodcastDownloadService.h>

#include <core/VeskAppFolders.h>
#include <core/VeskNetworkError.h>
#include <core/VeskUuid.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "support/LoopbackHttpServer.h"
#include "support/QtTestPrinters.h"
#include "support/TestSupport.h"
#include "support/ToolProcess.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

using namespace vesk;
using Connection = test::LoopbackHttpServer::Connection;

namespace {

// A short MP3 made by ffmpeg, once per process.
const QByteArray& episodeAudio()
{
    // The function-local static is filled on the first call and shared by later ones. Four seconds
    // at 64 kbit/s give about 32,000 bytes, well above the 10,000 the resume test asks for. If
    // ffmpeg or the read fails the array is empty, and that size check stops the resume test.
    static const QByteArray audio = [] {
        const QString path = test::makeScratchFolder(QStringLiteral("mp3")) + QStringLiteral("/tone.mp3");
        if (test::runTool(QStringLiteral("ffmpeg"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                    QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=4"), QStringLiteral("-b:a"),
                    QStringLiteral("64k"), path})
            != 0)
            return QByteArray();
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return audio;
}

// Matches by name prefix in the private temporary folder. Besides the final checks, the cancelling
// test polls this list: a first entry is its sign that a transfer is under way.
QStringList leftoverNetworkFiles()
{
    const VeskResult<QString> folder = VeskAppFolders::privateTemporaryDirectory();
    return folder ? QDir(*folder).entryList({QStringLiteral("VeskNetwork-*")}, QDir::Files) : QStringList();
}

// Every file below `folder`, hidden ones included, relative to it.
QStringList filesBelow(const QString& folder)
{
    // Goes down exactly one level, which fits the layout of downloads, then subscription folder,
    // then file. Both listings need the Hidden flag, because entryList() otherwise leaves out dot
    // files and dot folders.
    QStringList files;
    QDir root(folder);
    for (const QString& sub : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        for (const QString& name : QDir(folder + QLatin1Char('/') + sub).entryList(QDir::Files | QDir::Hidden))
            files.append(sub + QLatin1Char('/') + name);
    }
    return files;
}

class DownloadServiceTest : public ::testing::Test {
protected:
    // Only the parent folder is made here; the last component must not exist yet, because
    // LinkedFoldersAreRefused puts a symbolic link at this very path. GoogleTest builds a new
    // fixture for each test, so path and subscription are not carried over.
    QString downloads = test::makeScratchFolder(QStringLiteral("downloads")) + QStringLiteral("/Podcast Downloads");
    QUuid subscriptionID = QUuid::createUuid();

    // Blocks until the service answers. The default origin is the user, which lets the tests fetch
    // from a loopback address; AFeedFromTheInternetCannotSendTheDownloadToThisMachine passes other
    // origins to show when that is refused.
    VeskResult<QString> download(PodcastDownloadService& service, const QUrl& url,
        const QString& title = QStringLiteral("Episode"), std::stop_token stop = {},
        const VeskNetworkOrigin& origin = VeskNetworkOrigin::user())
    {
        // The guid is derived from the URL's path alone, so two calls with the same path stand for
        // the same episode. The tests that download twice and expect the same file name rely on
        // this.
        const PodcastEpisode episode = PodcastEpisode::make(
            QStringLiteral("guid-") + url.path(), title, url, std::nullopt, std::nullopt, QString(), false, std::nullopt);
        // The promise is shared with the callback because this function can return after 30
        // seconds while the download still runs. A late answer then sets a promise that is still
        // alive instead of a dead local. The callback may run only once, since a second
        // set_value() throws.
        auto promise = std::make_shared<std::promise<VeskResult<QString>>>();
        std::future<VeskResult<QString>> future = promise->get_future();
        service.downloadEpisode(episode, subscriptionID, stop,
            [promise](VeskResult<QString> result) { promise->set_value(std::move(result)); }, origin);
        if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            return VeskError::generic(QStringLiteral("no answer"));
        return future.get();
    }
};

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// A transfer cut at 60 % is continued with a range request and the file is
// the source byte for byte; a server that ignores the range starts over.
TEST_F(DownloadServiceTest, BrokenTransfersResumeOrStartOver)
{
    const QByteArray audio = episodeAudio();
    ASSERT_GT(audio.size(), 10000);
    const qsizetype cut = audio.size() * 6 / 10;
    // The state used by the handler is declared before the server, so it is destroyed after it and
    // outlives the handler's use of it.
    std::mutex mutex;
    QList<QByteArray> ranges;
    std::atomic<int> ignoredRequests = 0;
    test::LoopbackHttpServer server([&](Connection& connection) {
        const QByteArray range = connection.request().header("Range");
        {
            std::lock_guard lock(mutex);
            ranges.append(range);
        }
        const bool ignoresRanges = connection.request().target == "/ignores.mp3";
        // Decides whether this request gets the broken answer. For /ignores.mp3 requests are
        // counted, so just the first one is cut; for other paths a request without a Range header
        // counts as a fresh start. Downloading /cut.mp3 a second time therefore goes through the
        // break and the resume again.
        const bool first = ignoresRanges ? ignoredRequests++ == 0 : range.isEmpty();
        QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "audio/mpeg"}, {"ETag", "\"v1\""}};
        if (first) {
            headers.append({"Content-Length", QByteArray::number(audio.size())});
            connection.send(test::LoopbackHttpServer::head(200, headers) + audio.first(cut));
            return; // the connection closes short of the length
        }
        // Answers 200 with the whole body, whatever range was asked for. A client that appended
        // this to the 60 % it already had would end up with 160 % of the file, which the byte
        // comparison below would catch.
        if (ignoresRanges) {
            headers.append({"Content-Length", QByteArray::number(audio.size())});
            connection.send(test::LoopbackHttpServer::head(200, headers) + audio);
            return;
        }
        // Takes the number out of "bytes=19200-": six characters of prefix are skipped and the
        // closing dash is dropped, so a length of 12 leaves 5 digits.
        const qsizetype from = range.mid(6, range.size() - 7).toLongLong();
        // The ETag of the first answer has to come back here. It ties the range to that version of
        // the file, so that parts of two versions cannot be joined.
        EXPECT_EQ(connection.request().header("If-Range"), "\"v1\"");
        // In a 206 the length counts the part alone, and the end in Content-Range is inclusive.
        // For 32,000 bytes resumed at 19,200 this gives length 12,800 and "bytes
        // 19200-31999/32000".
        headers.append({"Content-Length", QByteArray::number(audio.size() - from)});
        headers.append({"Content-Range", "bytes " + QByteArray::number(from) + '-'
                + QByteArray::number(audio.size() - 1) + '/' + QByteArray::number(audio.size())});
        connection.send(test::LoopbackHttpServer::head(206, headers) + audio.mid(from));
    });
    ASSERT_TRUE(server.isListening());
    PodcastDownloadService service(downloads);

    const VeskResult<QString> resumed = download(service, server.url(QStringLiteral("/cut.mp3")), QStringLiteral("News/Part:2"));
    ASSERT_TRUE(resumed) << resumed.error().message.toStdString();
    EXPECT_EQ(fileBytes(*resumed), audio);
    // The slash and the colon of the title each become a space in the file name. What follows the
    // last dash is taken from the result itself, so this pins the folder and the cleaned title but
    // leaves the suffix open.
    EXPECT_EQ(*resumed, downloads + QLatin1Char('/') + uuidString(subscriptionID) + QStringLiteral("/News Part 2-")
            + QString(*resumed).section(QLatin1Char('-'), -1));
    EXPECT_TRUE(resumed->endsWith(QStringLiteral(".mp3")));
    // Exactly two requests: one without a range, then one starting at the first missing byte. This
    // is read before the later downloads add their own entries.
    EXPECT_EQ(ranges, (QList<QByteArray>{QByteArray(), "bytes=" + QByteArray::number(cut) + '-'}));

    const VeskResult<QString> restarted = download(service, server.url(QStringLiteral("/ignores.mp3")));
    ASSERT_TRUE(restarted) << restarted.error().message.toStdString();
    EXPECT_EQ(fileBytes(*restarted), audio);

    // Downloading again replaces the file of the same name.
    const VeskResult<QString> again = download(service, server.url(QStringLiteral("/cut.mp3")), QStringLiteral("News/Part:2"));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *resumed);
    // Three downloads but two files, because the repeated one kept its path.
    EXPECT_EQ(filesBelow(downloads).size(), 2);
    EXPECT_EQ(leftoverNetworkFiles(), QStringList());
}

// An episode's file replaced outside by a symbolic link is downloaded
// again: the link gives way to the real file, and the file it pointed at,
// elsewhere or another episode's download beside it, keeps its bytes.
TEST_F(DownloadServiceTest, ALinkAtTheEpisodesNameGivesWayToTheFile)
{
    test::LoopbackHttpServer server([](Connection& connection) {
        // The body names the requested path, so the files of different episodes can be told apart
        // by their bytes.
        const QByteArray body = "episode " + connection.request().target;
        connection.send(test::LoopbackHttpServer::head(200, {{"Content-Length", QByteArray::number(body.size())}}) + body);
    });
    ASSERT_TRUE(server.isListening());
    PodcastDownloadService service(downloads);
    // Belongs to the same subscription as the episode below, so its file lies in the same folder
    // and can serve as a link target inside the service's own tree.
    const VeskResult<QString> other = download(service, server.url(QStringLiteral("/other.mp3")), QStringLiteral("Other"));
    ASSERT_TRUE(other);
    const QString elsewhere = test::makeScratchFolder(QStringLiteral("elsewhere")) + QStringLiteral("/kept.mp3");
    QFile kept(elsewhere);
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write("kept");
    kept.close();

    for (const QString& target : {elsewhere, *other}) {
        SCOPED_TRACE(target.toStdString());
        const VeskResult<QString> first = download(service, server.url(QStringLiteral("/e.mp3")));
        ASSERT_TRUE(first) << first.error().message.toStdString();
        // Recorded before the link exists, so that a write going through the link would show up as
        // a difference.
        const QByteArray targetBytes = fileBytes(target);
        // QFile::link() does not replace an existing name, so the downloaded file has to go first.
        ASSERT_TRUE(QFile::remove(*first));
        ASSERT_TRUE(QFile::link(target, *first));

        const VeskResult<QString> again = download(service, server.url(QStringLiteral("/e.mp3")));
        ASSERT_TRUE(again) << again.error().message.toStdString();
        EXPECT_EQ(*again, *first);
        // Needed beside the isFile() check, because QFileInfo follows links and a link to a
        // regular file also counts as a file.
        EXPECT_FALSE(QFileInfo(*again).isSymLink());
        EXPECT_TRUE(QFileInfo(*again).isFile());
        EXPECT_EQ(fileBytes(*again), "episode /e.mp3");
        EXPECT_EQ(fileBytes(target), targetBytes);
        EXPECT_FALSE(QFileInfo(target).isSymLink());
    }
    // Both rounds reuse the name of /e.mp3, so only that file and the one of /other.mp3 remain;
    // kept.mp3 lies outside this tree.
    EXPECT_EQ(filesBelow(downloads).size(), 2);
    EXPECT_EQ(leftoverNetworkFiles(), QStringList());
}

// Sends one service through a series of answers that must each fail, then checks the disk once at
// the end, so a file left by any of them would show.
TEST_F(DownloadServiceTest, RefusalsLeaveNothingBehind)
{
    test::LoopbackHttpServer server([](Connection& connection) {
        const QByteArray target = connection.request().target;
        if (target == "/missing.mp3") {
            connection.send(test::LoopbackHttpServer::head(404, {{"Content-Length", "4"}}) + "gone");
        } else if (target == "/empty.mp3") {
            connection.send(test::LoopbackHttpServer::head(200, {{"Content-Length", "0"}}));
        } else if (target == "/huge.mp3") {
            // One byte more than 8 × 1024³ = 8589934592. No body follows, so the message about the
            // limit can only come from the announced length.
            connection.send(test::LoopbackHttpServer::head(200, {{"Content-Length", "8589934593"}}));
        } else if (target == "/page.mp3") {
            // The status is 200, so the refusal has to come from something other than the status
            // code. Sign-in pages of this kind are what a captive network typically returns in
            // place of the file.
            const QByteArray page = "<html><body>Sign in</body></html>";
            connection.send(test::LoopbackHttpServer::head(200,
                                {{"Content-Type", "text/html; charset=utf-8"},
                                    {"Content-Length", QByteArray::number(page.size())}})
                + page);
        } else if (target == "/short.mp3") {
            // Always short of its length, with no way to ask for the rest.
            connection.send(test::LoopbackHttpServer::head(200, {{"Content-Length", "1000"}}) + QByteArray(400, 'x'));
        } else if (target == "/part.mp3") {
            // A part nobody asked for, announced as the whole body's second half.
            connection.send(test::LoopbackHttpServer::head(206,
                                {{"Content-Type", "audio/mpeg"}, {"Content-Length", "100000"},
                                    {"Content-Range", "bytes 100000-199999/200000"}})
                + QByteArray(100000, 'x'));
        } else if (target == "/status199.mp3" || target == "/status300.mp3") {
            // Takes the status out of the path: the three characters after "/status", so
            // "/status300.mp3" answers with 300.
            connection.send(test::LoopbackHttpServer::head(target.mid(7, 3).toInt(), {{"Content-Length", "1"}}) + "x");
        }
    });
    ASSERT_TRUE(server.isListening());
    PodcastDownloadService service(downloads);
    // A null message means that the download has to fail but the wording is left open.
    const struct {
        const char* path;
        const char* message;
    } refusals[] = {
        {"/missing.mp3", "The podcast server returned HTTP 404."},
        {"/empty.mp3", "The downloaded podcast file is empty."},
        {"/huge.mp3", "The podcast episode exceeds the 8 GB safety limit."},
        {"/page.mp3", "The podcast server returned a web page instead of the episode."},
        {"/status300.mp3", "The podcast server returned HTTP 300."},
        {"/part.mp3", "The podcast server returned an invalid response."},
        {"/short.mp3", nullptr},
    };
    for (const auto& refusal : refusals) {
        const VeskResult<QString> result = download(service, server.url(QString::fromLatin1(refusal.path)));
        ASSERT_FALSE(result) << refusal.path;
        if (refusal.message) {
            EXPECT_EQ(result.error().message, QString::fromUtf8(refusal.message)) << refusal.path;
        }
    }
    EXPECT_EQ(filesBelow(downloads), QStringList());
    EXPECT_EQ(leftoverNetworkFiles(), QStringList());
}

// A feed from the internet (a server on 127.0.0.2 stands in for one) whose
// episode lies on this machine: the service there is never reached and
// nothing is committed. A feed from the home server itself may name it.
TEST_F(DownloadServiceTest, AFeedFromTheInternetCannotSendTheDownloadToThisMachine)
{
    std::atomic<int> reached = 0;
    test::LoopbackHttpServer local([&](Connection& connection) {
        ++reached;
        connection.send(test::LoopbackHttpServer::head(200, {{"Content-Length", "6"}}) + "secret");
    });
    ASSERT_TRUE(local.isListening());
    VeskNetworkConfiguration configuration = VeskBoundedNetworkSession::makeConfiguration(10.0, 20.0);
    // Makes one loopback address count as a public one, so a feed from the internet can be played
    // without leaving the machine. The episode's own server is not in the list and stays local.
    configuration.addressesTakenAsPublic = {QStringLiteral("127.0.0.2")};
    PodcastDownloadService service(downloads, std::make_unique<VeskBoundedNetworkSession>(configuration));
    const QUrl episode = local.url(QStringLiteral("/episode.mp3"));

    // One feed is named by an IP address and the other by a host name; both must lead to the same
    // refusal.
    for (const char* feed : {"http://127.0.0.2:8080/feed.xml", "https://podcasts.example.com/feed.xml"}) {
        const VeskResult<QString> refused = download(service, episode, QStringLiteral("Episode"), {},
            VeskNetworkOrigin::namedByDocumentAt(QUrl(QString::fromLatin1(feed))));
        ASSERT_FALSE(refused) << feed;
        // The exact code matters: a failed connection or a timeout would also be an error, but
        // would not show that the address was refused.
        EXPECT_TRUE(VeskNetworkError::is(refused.error(), VeskNetworkErrorCode::localAddressRefused))
            << feed << ": " << refused.error().message.toStdString();
    }
    // Has to be read before the permitted download below, which does reach the server.
    EXPECT_EQ(reached.load(), 0);
    EXPECT_EQ(filesBelow(downloads), QStringList());
    EXPECT_EQ(leftoverNetworkFiles(), QStringList());

    // Same service and same episode address as before; only the origin differs, so the refusal
    // above depends on where the feed came from and not on the address alone.
    const VeskResult<QString> home = download(service, episode, QStringLiteral("Episode"), {},
        VeskNetworkOrigin::namedByDocumentAt(local.url(QStringLiteral("/feed.xml"))));
    ASSERT_TRUE(home) << home.error().message.toStdString();
    EXPECT_EQ(fileBytes(*home), "secret");
}

TEST_F(DownloadServiceTest, CancellingLeavesNoFile)
{
    const QByteArray audio = episodeAudio();
    test::LoopbackHttpServer server([&](Connection& connection) {
        connection.send(test::LoopbackHttpServer::head(200, {{"Content-Length", QByteArray::number(audio.size())}})
            + audio.first(audio.size() / 2));
        // Keeps the connection open after half the body, so the transfer neither finishes nor
        // breaks before the stop request arrives.
        connection.pause(std::chrono::seconds(20));
    });
    ASSERT_TRUE(server.isListening());
    PodcastDownloadService service(downloads);
    std::stop_source stop;
    std::thread canceller([&] {
        // Waits for the temporary file so that the stop hits a running transfer and not one that
        // has yet to begin; the short sleep afterwards gives it time to receive data.
        test::waitUntil([&] { return !leftoverNetworkFiles().isEmpty(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
    const VeskResult<QString> result = download(service, server.url(QStringLiteral("/slow.mp3")), QStringLiteral("x"),
        stop.get_token());
    // Has to come before the assertion. A failing ASSERT returns from the test at once, and
    // destroying a thread that is still joinable ends the whole process.
    canceller.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(filesBelow(downloads), QStringList());
    EXPECT_EQ(leftoverNetworkFiles(), QStringList());
}

// Covers the two folder levels in turn: first the downloads folder is itself a symbolic link, then
// the subscription folder's name is taken by a plain file.
TEST_F(DownloadServiceTest, LinkedFoldersAreRefused)
{
    test::LoopbackHttpServer server([](Connection& connection) {
        connection.send(test::LoopbackHttpServer::head(200, {{"Content-Length", "3"}}) + "abc");
    });
    ASSERT_TRUE(server.isListening());
    const QString elsewhere = test::makeScratchFolder(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QFile::link(elsewhere, downloads));
    PodcastDownloadService linked(downloads);
    EXPECT_FALSE(download(linked, server.url(QStringLiteral("/a.mp3"))));
    // Nothing may have been written through the link, not even a hidden file or an empty
    // subscription folder.
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());

    // A subscription folder that is a file.
    ASSERT_TRUE(QFile::remove(downloads));
    // The line above removed the link and not the folder it points to, so a real folder can now
    // take the same path.
    ASSERT_TRUE(QDir().mkpath(downloads));
    QFile blocker(downloads + QLatin1Char('/') + uuidString(subscriptionID));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    PodcastDownloadService service(downloads);
    EXPECT_FALSE(download(service, server.url(QStringLiteral("/a.mp3"))));
    EXPECT_EQ(leftoverNetworkFiles(), QStringList());
}
