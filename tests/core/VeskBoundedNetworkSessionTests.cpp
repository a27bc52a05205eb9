/*
 * Runs the bounded download session against HTTP servers on the loopback interface, whose handlers
 * decide byte by byte what the client sees. A successful download yields a response and a
 * temporary file that the caller must delete; a failed one yields an error and leaves no file.
 * Small tables of cases cover size limits, malformed heads, time-outs, redirects and local
 * addresses, and larger tests run many transfers at once to check the connection limit and the
 * order of waiting. In those, handlers and callbacks share counters and lists under atomics or a
 * mutex. The end covers address classification and text formatting without any network.
 */
#include "core/VeskAppFolders.h"
#include "core/VeskBoundedNetworkSession.h"
#include "core/VeskNetworkAddressScope.h"
#include "core/VeskNetworkError.h"
#include "core/VeskTaskContext.h"
#include "core/VeskUserAgent.h"
#include "core/VeskUuid.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>

using namespace vesk;
using namespace std::chrono_literals;
using Connection = test::LoopbackHttpServer::Connection;

namespace {

// Gives an empty string when the private folder cannot be had.
QString temporaryFolder()
{
    return VeskAppFolders::privateTemporaryDirectory().valueOr(QString());
}

// Every download file the session has left in the temporary folder.
QStringList downloadFiles()
{
    return QDir(temporaryFolder()).entryList({QStringLiteral("VeskNetwork-*")}, QDir::Files | QDir::Hidden);
}

// The listing holds bare names, so the folder is put in front of each. Tests poll this sum to
// learn when body data has reached the disk.
qint64 bytesInDownloadFiles()
{
    qint64 total = 0;
    for (const QString& name : downloadFiles())
        total += QFileInfo(temporaryFolder() + QLatin1Char('/') + name).size();
    return total;
}

QByteArray patternBytes(qsizetype size)
{
    // The buffer starts uninitialised, so the loop has to write every byte. The pattern repeats
    // every 251 bytes, which does not line up with blocks of a power of two: the byte at 65,536 is
    // 25, not 0, so a lost or repeated block shows up in a comparison.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i % 251);
    return bytes;
}

VeskNetworkRequest requestFor(const QUrl& url, VeskHttpMethod method = VeskHttpMethod::get)
{
    VeskNetworkRequest request;
    request.url = url;
    request.method = method;
    request.headers.append({"User-Agent", veskUserAgent().toUtf8()});
    return request;
}

// Tests put a case index at the end of the path and the handler takes it back out: "/body/3" gives
// 3. A last part that is no number gives 0.
int pathNumber(const QByteArray& target)
{
    return target.mid(target.lastIndexOf('/') + 1).toInt();
}

enum class Framing {
    contentLength,
    chunked,
    closeDelimited, // no length: the body ends when the connection closes
    announceOnly,   // announces the length, then sends nothing until the client leaves
};

// Every head says that the connection closes after the answer, so a further request needs a new
// connection. The body is passed in for each framing, but announceOnly uses nothing of it except
// its size.
void sendResponse(Connection& connection, int status, Framing framing, const QByteArray& body)
{
    switch (framing) {
    case Framing::contentLength:
        connection.send(test::LoopbackHttpServer::head(status,
            {{"Content-Length", QByteArray::number(body.size())}, {"Connection", "close"}}));
        connection.send(body);
        return;
    case Framing::chunked: {
        connection.send(test::LoopbackHttpServer::head(status,
            {{"Transfer-Encoding", "chunked"}, {"Connection", "close"}}));
        // Each piece is preceded by its length in hexadecimal: 700 is sent as 2bc. A body of
        // 100,000 bytes makes 142 full pieces and one of 600. An empty body skips the loop and
        // sends the closing zero chunk alone.
        for (qsizetype offset = 0; offset < body.size(); offset += 700) {
            const QByteArray piece = body.mid(offset, 700);
            connection.send(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
        }
        connection.send("0\r\n\r\n");
        return;
    }
    case Framing::closeDelimited:
        connection.send(test::LoopbackHttpServer::head(status, {{"Connection", "close"}}));
        connection.send(body);
        return;
    case Framing::announceOnly:
        connection.send(test::LoopbackHttpServer::head(status,
            {{"Content-Length", QByteArray::number(body.size())}, {"Connection", "close"}}));
        // Keeps the connection open, so the client gets neither a body nor an end of stream to
        // react to.
        connection.waitForClientClose(20s);
        return;
    }
}

// Connections a loopback server has open now, and the most it had at once.
struct OpenConnections {
    std::atomic<int> now = 0;
    std::atomic<int> most = 0;

    void opened()
    {
        // Raises the peak without a lock. A failed exchange reloads seen, and the loop ends once
        // another handler has recorded the same or a higher number: with a count of 3 and a peak
        // meanwhile raised to 4, nothing is written.
        const int count = ++now;
        int seen = most.load();
        while (count > seen && !most.compare_exchange_weak(seen, count)) {
        }
    }
    void closing() { --now; }
};

class VeskBoundedNetworkSessionTest : public ::testing::Test {
protected:
    // Starting from no download files lets the tests count files and blame the running test for
    // what is left at the end. Each test therefore has to remove the file of every download that
    // succeeds.
    void SetUp() override { ASSERT_EQ(downloadFiles(), QStringList()); }
    void TearDown() override { EXPECT_EQ(downloadFiles(), QStringList()) << "a download file was left behind"; }

    static VeskNetworkConfiguration quickConfiguration()
    {
        // The first number limits idle time and the second the whole transfer, both in seconds.
        return VeskBoundedNetworkSession::makeConfiguration(10.0, 20.0);
    }
};

TEST_F(VeskBoundedNetworkSessionTest, refusesABodyOverItsLimitHoweverItIsFramed)
{
    struct Case {
        const char* name;
        Framing framing;
        qsizetype bodySize;
        qint64 limit;
        bool passes;
        int status = 200;
    };
    // Limits are inclusive, with pairs one byte apart. An announced length over the limit is
    // refused from the head alone: the announceOnly server sends no body, so waiting for it would
    // end in a time-out instead. Without a length, only counting the received bytes can stop the
    // transfer. A 404 is still a successful download and carries its status.
    const std::vector<Case> cases = {
        {"exactly the limit, announced", Framing::contentLength, 100000, 100000, true},
        {"one byte over, announced", Framing::contentLength, 100001, 100000, false},
        {"exactly the limit, chunked", Framing::chunked, 100000, 100000, true},
        {"one byte over, chunked", Framing::chunked, 100001, 100000, false},
        {"exactly the limit, until close", Framing::closeDelimited, 100000, 100000, true},
        {"far over, until close", Framing::closeDelimited, 3000000, 65536, false},
        {"announced but never sent", Framing::announceOnly, 10000000, 2097152, false},
        {"empty body, zero limit", Framing::contentLength, 0, 0, true},
        {"one byte, zero limit", Framing::chunked, 1, 0, false},
        {"an error status is not judged", Framing::contentLength, 10, 100, true, 404},
    };
    test::LoopbackHttpServer server([&](Connection& connection) {
        const Case& c = cases.at(size_t(pathNumber(connection.request().target)));
        sendResponse(connection, c.status, c.framing, patternBytes(c.bodySize));
    }, int(cases.size()));
    ASSERT_TRUE(server.isListening());
    VeskBoundedNetworkSession session(quickConfiguration());

    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        auto result = session.download(requestFor(server.url(QStringLiteral("/body/%1").arg(i))), c.limit);
        if (!c.passes) {
            ASSERT_FALSE(result.ok());
            // The error has to be the size error in particular; a time-out or a broken connection
            // would also leave the result not ok.
            EXPECT_TRUE(VeskNetworkError::is(result.error(), VeskBoundedNetworkDownloadError::responseTooLarge))
                << result.error().message.toStdString();
            EXPECT_EQ(result.error().message, QStringLiteral("The download exceeded the %1 safety limit.")
                                                  .arg(VeskNetworkError::limitText(c.limit)));
            EXPECT_EQ(downloadFiles(), QStringList());
            continue;
        }
        ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
        EXPECT_EQ(result->response.statusCode, c.status);
        const QString path = result->temporaryPath;
        const QFileInfo info(path);
        EXPECT_EQ(info.absolutePath(), temporaryFolder());
        EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("VeskNetwork-")));
        // The prefix "VeskNetwork-" is 12 characters long and a UUID in text form 36, so this
        // slice is exactly the part between the prefix and ".tmp".
        EXPECT_TRUE(isUuidString(QStringView(info.fileName()).sliced(12, 36)));
        EXPECT_TRUE(info.fileName().endsWith(QStringLiteral(".tmp")));
        struct stat status {};
        // lstat does not follow links, so the mode is that of the entry itself. 0600 means that
        // only the owner can read or write the download.
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), patternBytes(c.bodySize));
        QFile::remove(path);
    }
}

TEST_F(VeskBoundedNetworkSessionTest, aHeadRequestIsNotRefusedForTheLengthItAnnounces)
{
    QByteArray method;
    QByteArray userAgent;
    // The handler fills method and userAgent before it answers, and the test reads them only after
    // the download has returned.
    test::LoopbackHttpServer server([&](Connection& connection) {
        method = connection.request().method;
        userAgent = connection.request().header("User-Agent");
        connection.send(test::LoopbackHttpServer::head(200,
            {{"Content-Length", "8589934592"}, {"Content-Type", "audio/mpeg"}, {"Connection", "close"}}));
    }, 1);
    VeskBoundedNetworkSession session(quickConfiguration());

    // The limit is zero while the head announces 8,589,934,592 bytes. An answer to HEAD has no
    // body, so the announced length must not be held against the limit. The length also needs more
    // than 32 bits to be reported correctly.
    auto result = session.download(requestFor(server.url(QStringLiteral("/episode.mp3")), VeskHttpMethod::head), 0);

    ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
    EXPECT_EQ(method, "HEAD");
    EXPECT_EQ(userAgent, veskUserAgent().toUtf8());
    EXPECT_EQ(result->response.statusCode, 200);
    EXPECT_EQ(result->response.expectedContentLength, 8589934592);
    // The server wrote the name with capitals; looking it up in lower case must still find it.
    EXPECT_EQ(result->response.headerValue("content-type"), "audio/mpeg");
    // A file is created even though there is no body, so it needs removing like any other.
    EXPECT_EQ(QFileInfo(result->temporaryPath).size(), 0);
    QFile::remove(result->temporaryPath);
}

// A head made of `lines` header lines of `lineBytes` bytes each (CRLF included).
QByteArray headWithLines(int lines, qsizetype lineBytes, const QByteArray& body)
{
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n";
    // Counting starts at 2 because Content-Length and Connection are already header lines. The
    // status line is not counted: 200 lines means these two and 198 fillers.
    for (int i = 2; i < lines; ++i) {
        QByteArray line = "X-Filler-" + QByteArray::number(i) + ": ";
        // The two bytes taken off are the line end. For 100 bytes, "X-Filler-2: " takes 12,
        // leaving 86 filler characters. At least one is written, so the repeat count never drops
        // to zero or below.
        line += QByteArray(std::max<qsizetype>(1, lineBytes - line.size() - 2), 'v') + "\r\n";
        head += line;
    }
    return head + "\r\n" + body;
}

TEST_F(VeskBoundedNetworkSessionTest, refusesAHeadThatIsInvalidOrOversizedAsUnreadable)
{
    struct Case {
        const char* name;
        QByteArray response;
        bool passes;
    };
    const QByteArray body = "hello";
    // Equal lengths repeated are accepted, and different ones are refused even when chunking alone
    // would delimit the body. The line cases lie on both sides of 200 lines and of 65,536 bytes
    // per line, line end included. "many long lines" breaks neither rule, but its 148 fillers of
    // 4,000 bytes make 592,000 bytes, so the head as a whole must be bounded too.
    const std::vector<Case> cases = {
        {"conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 3\r\nConnection: close\r\n\r\n" + body, false},
        {"conflicting lengths in one field", "HTTP/1.1 200 OK\r\nContent-Length: 5, 3\r\nConnection: close\r\n\r\n" + body, false},
        {"conflicting lengths beside chunking",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\nContent-Length: 9\r\n"
            "Connection: close\r\n\r\n5\r\nhello\r\n0\r\n\r\n", false},
        {"a repeated length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5, 5\r\nConnection: close\r\n\r\n" + body, true},
        {"200 lines", headWithLines(200, 100, body), true},
        {"201 lines", headWithLines(201, 100, body), false},
        {"a 64 KiB line", headWithLines(3, 64 * 1024, body), true},
        {"a line over 64 KiB", headWithLines(3, 64 * 1024 + 1, body), false},
        {"a line over libcurl's own limit", headWithLines(3, 200 * 1024, body), false},
        {"many long lines", headWithLines(150, 4000, body), false},
        {"a line that never ends", "HTTP/1.1 200 OK\r\nX-Endless: " + QByteArray(400 * 1024, 'v'), false},
    };
    test::LoopbackHttpServer server([&](Connection& connection) {
        connection.send(cases.at(size_t(pathNumber(connection.request().target))).response);
        // Holding the connection for a moment means the refusal has to come from what was received
        // and not from an early close.
        connection.waitForClientClose(2s);
    }, int(cases.size()));
    VeskBoundedNetworkSession session(quickConfiguration());

    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // The limit of 1,000 is far above the five-byte body, so a refusal here is about the head
        // and not about the size.
        auto result = session.download(requestFor(server.url(QStringLiteral("/head/%1").arg(i))), 1000);
        if (c.passes) {
            ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
            QFile file(result->temporaryPath);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), body);
            QFile::remove(result->temporaryPath);
            continue;
        }
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(VeskNetworkError::is(result.error(), VeskNetworkErrorCode::badServerResponse));
        EXPECT_EQ(result.error().message, QStringLiteral("The server's response could not be read."));
        EXPECT_EQ(downloadFiles(), QStringList());
    }
}

TEST_F(VeskBoundedNetworkSessionTest, aServerThatStallsOrTricklesTimesOut)
{
    struct Case {
        const char* name;
        std::function<void(Connection&)> serve;
    };
    const std::vector<Case> cases = {
        {"stalls before answering", [](Connection& connection) { connection.waitForClientClose(20s); }},
        {"stalls in the body", [](Connection& connection) {
             // Seven of 1,000 announced bytes arrive and then nothing, so the idle limit has to
             // work in the middle of a body as well.
             connection.send(test::LoopbackHttpServer::head(200, {{"Content-Length", "1000"}}) + "partial");
             connection.waitForClientClose(20s);
         }},
        // Fast enough for the idle time-out, never done within the total one.
        {"trickles", [](Connection& connection) {
             if (!connection.send(test::LoopbackHttpServer::head(200, {{"Content-Length", "100000"}})))
                 return;
             // At one byte every 50 ms the announced 100,000 bytes would take over an hour. The
             // loop ends when sending or pausing reports that it cannot go on.
             while (connection.send("x") && connection.pause(50ms)) {
             }
         }},
    };
    test::LoopbackHttpServer server([&](Connection& connection) {
        cases.at(size_t(pathNumber(connection.request().target))).serve(connection);
    }, int(cases.size()));
    // One second of idle time and two seconds in total, short enough that the server's 20-second
    // waits never decide the outcome.
    VeskBoundedNetworkSession session(VeskBoundedNetworkSession::makeConfiguration(1.0, 2.0));

    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto result = session.download(requestFor(server.url(QStringLiteral("/slow/%1").arg(i))), 1000000);
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(VeskNetworkError::is(result.error(), VeskNetworkErrorCode::timedOut))
            << result.error().message.toStdString();
        EXPECT_EQ(downloadFiles(), QStringList());
    }
}

TEST_F(VeskBoundedNetworkSessionTest, followsRedirectsOnlyToTheWebAndNotForever)
{
    // The file exists and can be read, so following the file redirect would succeed and be
    // noticed.
    QString secret = test::makeScratchFolder(QStringLiteral("redirect")) + QStringLiteral("/secret.txt");
    {
        QFile file(secret);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not for the network");
    }
    // The handler needs the server's port, which is known only once the server exists. The pointer
    // is set before the first request is made, so the handler never sees it null.
    test::LoopbackHttpServer* self = nullptr;
    test::LoopbackHttpServer server([&](Connection& connection) {
        const QByteArray target = connection.request().target;
        QByteArray location;
        if (target == "/final") {
            sendResponse(connection, 200, Framing::contentLength, "arrived");
            return;
        }
        if (target == "/to-http")
            location = "/final";
        else if (target == "/to-file")
            location = "file://" + QFile::encodeName(secret);
        else if (target == "/to-ftp")
            location = "ftp://127.0.0.1:" + QByteArray::number(self->port()) + "/final";
        else
            location = "/loop";
        // Paths not named above lead to "/loop", which redirects to itself without end. The
        // "/final" and "/loop" locations are relative and must be resolved against the address
        // that was asked.
        connection.send(test::LoopbackHttpServer::head(302,
            {{"Location", location}, {"Content-Length", "0"}, {"Connection", "close"}}));
    }, 40);
    self = &server;
    VeskBoundedNetworkSession session(quickConfiguration());

    auto followed = session.download(requestFor(server.url(QStringLiteral("/to-http"))), 100);
    ASSERT_TRUE(followed.ok()) << followed.error().message.toStdString();
    // The response reports the address that finally answered, not the one requested.
    EXPECT_EQ(followed->response.url, server.url(QStringLiteral("/final")));
    QFile arrived(followed->temporaryPath);
    ASSERT_TRUE(arrived.open(QIODevice::ReadOnly));
    EXPECT_EQ(arrived.readAll(), "arrived");
    QFile::remove(followed->temporaryPath);

    // A file address is refused alike when it is asked for directly and when a redirect leads to
    // it. Only the loop fails for its number of redirects.
    const struct {
        QUrl url;
        VeskNetworkErrorCode expected;
    } refused[] = {
        {server.url(QStringLiteral("/to-file")), VeskNetworkErrorCode::unsupportedURL},
        {server.url(QStringLiteral("/to-ftp")), VeskNetworkErrorCode::unsupportedURL},
        {QUrl::fromLocalFile(secret), VeskNetworkErrorCode::unsupportedURL},
        {server.url(QStringLiteral("/loop")), VeskNetworkErrorCode::tooManyRedirects},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.url.toString().toStdString());
        auto result = session.download(requestFor(c.url), 1000);
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(VeskNetworkError::is(result.error(), c.expected)) << result.error().message.toStdString();
        EXPECT_EQ(downloadFiles(), QStringList());
    }
}

// Headers go along a redirect, but credentials only to the host they were
// given for.
TEST_F(VeskBoundedNetworkSessionTest, aRedirectCarriesNoCredentialsToAnotherHost)
{
    struct Seen {
        QByteArray authorization;
        QByteArray cookie;
        QByteArray kept;
    };
    // Handlers of both servers append to the list and the test reads it, so each access takes this
    // lock.
    std::mutex mutex;
    std::vector<Seen> arrived;
    const auto record = [&](Connection& connection) {
        {
            std::lock_guard lock(mutex);
            arrived.push_back({connection.request().header("Authorization"), connection.request().header("Cookie"),
                connection.request().header("X-Kept")});
        }
        sendResponse(connection, 200, Framing::contentLength, "final");
    };
    test::LoopbackHttpServer other(record, 4);
    test::LoopbackHttpServer* self = nullptr;
    test::LoopbackHttpServer server([&](Connection& connection) {
        const QByteArray target = connection.request().target;
        if (target == "/final")
            return record(connection);
        // The two servers differ only in their port, so the same address on another port already
        // counts as another host for credentials.
        const QByteArray location = target == "/to-other" ? other.url(QStringLiteral("/final")).toEncoded()
                                                          : self->url(QStringLiteral("/final")).toEncoded();
        connection.send(test::LoopbackHttpServer::head(302,
            {{"Location", location}, {"Content-Length", "0"}, {"Connection", "close"}}));
    }, 8);
    self = &server;
    VeskBoundedNetworkSession session(quickConfiguration());

    const struct {
        const char* path;
        bool credentialsKept;
    } cases[] = {{"/to-self", true}, {"/to-other", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        VeskNetworkRequest request = requestFor(server.url(QString::fromLatin1(c.path)));
        request.headers.append({"Authorization", QByteArrayLiteral("Bearer secret")});
        request.headers.append({"Cookie", QByteArrayLiteral("session=secret")});
        request.headers.append({"X-Kept", QByteArrayLiteral("kept")});
        auto result = session.download(request, 100);
        ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
        QFile::remove(result->temporaryPath);
        std::lock_guard lock(mutex);
        ASSERT_FALSE(arrived.empty());
        // Downloads run one after another, so the last entry belongs to this case. Both paths end
        // at a "/final" that records what arrived.
        const Seen seen = arrived.back();
        // An empty value stands for a header that did not arrive. X-Kept must arrive in both
        // cases, which shows that the credentials were singled out and the headers not simply
        // dropped.
        EXPECT_EQ(seen.authorization, c.credentialsKept ? QByteArray("Bearer secret") : QByteArray());
        EXPECT_EQ(seen.cookie, c.credentialsKept ? QByteArray("session=secret") : QByteArray());
        EXPECT_EQ(seen.kept, "kept");
    }
}

// A server on 127.0.0.2 stands in for one on the internet; the service on
// 127.0.0.1 is this machine's own. Addresses named by the internet server,
// in a document or a redirect, may not lead to it; the user's own may.
TEST_F(VeskBoundedNetworkSessionTest, addressesNamedFromTheInternetMayNotLeadToThisMachine)
{
    std::atomic<int> localRequests = 0;
    test::LoopbackHttpServer local([&](Connection& connection) {
        ++localRequests;
        // Lets the local service redirect to itself, which has to keep working for an address the
        // user typed.
        if (connection.request().target == "/hop") {
            connection.send(test::LoopbackHttpServer::head(302,
                {{"Location", "/secret"}, {"Content-Length", "0"}, {"Connection", "close"}}));
            return;
        }
        sendResponse(connection, 200, Framing::contentLength, "secret");
    });
    ASSERT_TRUE(local.isListening());
    test::LoopbackHttpServer internet([&](Connection& connection) {
        const QByteArray target = connection.request().target;
        QByteArray location;
        if (target == "/to-address")
            location = local.url(QStringLiteral("/secret")).toEncoded();
        else if (target == "/to-name")
            location = "http://localhost:" + QByteArray::number(local.port()) + "/secret";
        else if (target == "/to-itself")
            location = "/document";
        // An empty location means there is nowhere to redirect to, and the request is answered
        // with the document.
        if (!location.isEmpty()) {
            connection.send(test::LoopbackHttpServer::head(302,
                {{"Location", location}, {"Content-Length", "0"}, {"Connection", "close"}}));
            return;
        }
        sendResponse(connection, 200, Framing::contentLength, "document");
    }, 32, 60s, "127.0.0.2");
    ASSERT_TRUE(internet.isListening()) << "127.0.0.2 is not usable here";
    VeskNetworkConfiguration configuration = quickConfiguration();
    // Both servers run on loopback addresses, which otherwise count as local. This exception makes
    // one of them pass for the internet, so the two sides can be told apart on a single machine.
    configuration.addressesTakenAsPublic = {QStringLiteral("127.0.0.2")};
    VeskBoundedNetworkSession session(configuration);

    // This first download supplies a real response, whose peer address then serves to build the
    // origin of addresses found in the document.
    auto document = session.download(requestFor(internet.url(QStringLiteral("/document"))), 100);
    ASSERT_TRUE(document.ok()) << document.error().message.toStdString();
    QFile::remove(document->temporaryPath);
    EXPECT_EQ(document->response.peerAddress, QStringLiteral("127.0.0.2"));
    // One origin comes from a response just received and the other from a stored address alone.
    // The cases use both ways for the internet server, and both must be refused.
    const VeskNetworkOrigin fromInternet = VeskNetworkOrigin::namedByDocumentFrom(document->response);
    const VeskNetworkOrigin fromHome = VeskNetworkOrigin::namedByDocumentAt(local.url(QStringLiteral("/feed")));

    const struct {
        const char* what;
        QUrl url;
        VeskNetworkOrigin origin;
        const char* body; // nullptr: refused
    } cases[] = {
        {"typed by the user", local.url(QStringLiteral("/secret")), VeskNetworkOrigin::user(), "secret"},
        {"named by an internet document", local.url(QStringLiteral("/secret")), fromInternet, nullptr},
        {"named by a stored internet document",  local.url(QStringLiteral("/secret")),
            VeskNetworkOrigin::namedByDocumentAt(internet.url(QStringLiteral("/feed"))), nullptr},
        {"by name, from an internet document",
            QUrl(QStringLiteral("http://localhost:%1/secret").arg(local.port())), fromInternet, nullptr},
        {"redirected there by an internet server", internet.url(QStringLiteral("/to-address")),
            VeskNetworkOrigin::user(), nullptr},
        {"redirected to its name", internet.url(QStringLiteral("/to-name")), VeskNetworkOrigin::user(), nullptr},
        {"named by a home server's document", local.url(QStringLiteral("/secret")), fromHome, "secret"},
        {"redirected by the home server itself", local.url(QStringLiteral("/hop")), VeskNetworkOrigin::user(),
            "secret"},
        {"an internet document names the internet", internet.url(QStringLiteral("/to-itself")), fromInternet,
            "document"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A refusal is not enough: the count must also stay the same, since a request that reached
        // the local service could have had its effect before the error was returned.
        const int before = localRequests.load();
        VeskNetworkRequest request = requestFor(c.url);
        request.origin = c.origin;
        auto result = session.download(request, 100);
        if (c.body) {
            ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
            QFile file(result->temporaryPath);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray(c.body));
            QFile::remove(result->temporaryPath);
            continue;
        }
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(VeskNetworkError::is(result.error(), VeskNetworkErrorCode::localAddressRefused))
            << result.error().message.toStdString();
        EXPECT_EQ(localRequests.load(), before) << "the local service was reached";
        EXPECT_EQ(downloadFiles(), QStringList());
    }
}

TEST_F(VeskBoundedNetworkSessionTest, opensAtMostFourConnectionsToOneHost)
{
    // Twice the four connections allowed, so that half of the downloads have to wait.
    constexpr int kDownloads = 8;
    OpenConnections open;
    test::LoopbackHttpServer server([&](Connection& connection) {
        open.opened();
        // Hold every answer until four connections were open at once, and a
        // little longer, so that a fifth would show up if it were allowed.
        for (int i = 0; i < 1000 && open.most.load() < 4; ++i)
            connection.pause(10ms);
        // The loop above gives up after about ten seconds, so a session that opens fewer than four
        // connections fails the test instead of hanging it.
        connection.pause(200ms);
        open.closing(); // before answering: the client may reuse the slot right after
        sendResponse(connection, 200, Framing::contentLength, "done");
    }, kDownloads);
    VeskBoundedNetworkSession session(quickConfiguration());

    std::mutex mutex;
    std::vector<VeskResult<VeskNetworkDownload>> results;
    for (int i = 0; i < kDownloads; ++i) {
        // This form of download returns at once and hands its result to the callback, so all eight
        // are under way together.
        session.download(requestFor(server.url(QStringLiteral("/parallel/%1").arg(i))), 100, {},
            [&](VeskResult<VeskNetworkDownload> result) {
                std::lock_guard lock(mutex);
                results.push_back(std::move(result));
            });
    }
    // Only a transfer whose request went out has a file: the four waiting
    // for a connection have none.
    ASSERT_TRUE(test::waitUntil([&] { return open.most.load() == 4; }, 20s));
    // Can be checked without waiting again because the handlers hold their answers for another 200
    // ms after the fourth connection opened.
    EXPECT_EQ(downloadFiles().size(), 4);
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard lock(mutex);
        return results.size() == kDownloads;
    }, 60s));

    // Looked at once more after all downloads are done, since a fifth connection could also have
    // opened while the later ones ran.
    EXPECT_EQ(open.most.load(), 4);
    for (const auto& result : results) {
        ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
        QFile::remove(result->temporaryPath);
    }
}

// Transfers for a host whose connections are all taken by bodies that never
// end wait for that host alone: another host's transfers, asked for after
// them, all go through at their own pace, four at a time. A waiting
// transfer that is cancelled ends at once, without a request.
TEST_F(VeskBoundedNetworkSessionTest, aHostWhoseConnectionsAreAllBusyHoldsUpNoOtherHost)
{
    constexpr int kNeverEnding = 12;
    constexpr int kShort = 40;
    test::LoopbackHttpServer busy([](Connection& connection) {
        // A byte every 0.2 s keeps the transfer above the idle limit.
        connection.send(test::LoopbackHttpServer::head(200, {{"Content-Length", "10000000"}}));
        // At five bytes a second the announced ten million bytes never complete, so these four
        // connections stay taken for the whole test.
        while (connection.send("x") && connection.pause(200ms)) {
        }
    }, kNeverEnding);
    OpenConnections open;
    // Another port of the same address: libcurl counts connections by host
    // name and port.
    test::LoopbackHttpServer quick([&](Connection& connection) {
        open.opened();
        connection.pause(20ms);
        open.closing();
        sendResponse(connection, 200, Framing::contentLength, "short");
    }, kShort);
    std::mutex mutex;
    // Keyed by the number of the transfer, because the test must know which ones ended and not
    // just how many.
    std::map<int, VeskResult<VeskNetworkDownload>> busyResults;
    std::vector<VeskResult<VeskNetworkDownload>> quickResults;
    std::stop_source stops[kNeverEnding];
    // The 300-second total keeps the endless transfers from timing out during the test. The
    // session is declared after the servers, the mutex and the results, so it is destroyed before
    // them and a late callback still finds them alive.
    VeskBoundedNetworkSession session(VeskBoundedNetworkSession::makeConfiguration(10.0, 300.0));
    for (int i = 0; i < kNeverEnding; ++i) {
        session.download(requestFor(busy.url(QStringLiteral("/never/%1").arg(i))), 10000000, stops[i].get_token(),
            [&, i](VeskResult<VeskNetworkDownload> result) {
                std::lock_guard lock(mutex);
                busyResults.emplace(i, std::move(result));
            });
    }
    // The busy host's connections must all be taken before the other host is asked, or the short
    // transfers might get through without having been held up by anything.
    ASSERT_TRUE(test::waitUntil([&] { return busy.connectionCount() == 4; }, 20s));
    for (int i = 0; i < kShort; ++i) {
        session.download(requestFor(quick.url(QStringLiteral("/short/%1").arg(i))), 100, {},
            [&](VeskResult<VeskNetworkDownload> result) {
                std::lock_guard lock(mutex);
                quickResults.push_back(std::move(result));
            });
    }
    // Takes the mutex itself, so it must not be called while the caller holds it. That is why the
    // results are inspected in a block of their own below, and the final lock comes after the last
    // call.
    const auto count = [&](const auto& results) {
        std::lock_guard lock(mutex);
        return results.size();
    };
    EXPECT_TRUE(test::waitUntil([&] { return count(quickResults) == kShort; }, 30s))
        << count(quickResults) << " of " << kShort << " arrived";
    EXPECT_EQ(count(busyResults), 0);
    EXPECT_EQ(busy.connectionCount(), 4);
    // An upper bound and not an equality: the short answers may finish so quickly that four are
    // never open together.
    EXPECT_LE(open.most.load(), 4);
    {
        std::lock_guard lock(mutex);
        for (const auto& result : quickResults) {
            ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
            QFile::remove(result->temporaryPath);
        }
    }

    // The first four hold the connections; the rest wait.
    for (int i = 4; i < kNeverEnding; ++i)
        stops[i].request_stop();
    // Eight of the twelve were stopped, and these eight must report back although no connection
    // has become free.
    ASSERT_TRUE(test::waitUntil([&] { return count(busyResults) == kNeverEnding - 4; }, 20s));
    std::lock_guard lock(mutex);
    // The keys prove that only waiting transfers ended. The connection count, still 4 afterwards,
    // shows that none of them made a request on its way out.
    for (const auto& [i, result] : busyResults) {
        EXPECT_GE(i, 4);
        ASSERT_FALSE(result.ok()) << i;
        EXPECT_TRUE(VeskNetworkError::is(result.error(), VeskNetworkErrorCode::cancelled))
            << result.error().message.toStdString();
    }
    EXPECT_EQ(busy.connectionCount(), 4);
}

// Enclosures that redirect to a host whose connections are all held: each
// redirected transfer gives its place at the first host back and waits in
// the line of the host it now asks, so the first host's own transfers go
// through, and the busy host never has more than four connections, those of
// the redirected transfers included. Waiting there, a transfer holds no file
// and a cancellation ends it at once.
TEST_F(VeskBoundedNetworkSessionTest, aRedirectToABusyHostHoldsNoPlaceAtTheHostThatRedirected)
{
    constexpr int kHolders = 4;
    constexpr int kRedirected = 8;
    constexpr int kShort = 40;
    std::atomic<bool> holdersMayEnd = false;
    OpenConnections open;
    test::LoopbackHttpServer busy([&](Connection& connection) {
        open.opened();
        // Announces two bytes and sends one, so the transfer is running and has its file but
        // cannot finish before the second byte.
        connection.send(test::LoopbackHttpServer::head(200, {{"Content-Length", "2"}, {"Connection", "close"}}) + "x");
        const bool holder = connection.request().target.startsWith("/holder/");
        // Holders leave the loop once they are allowed to end. The redirected transfers leave only
        // when pausing fails, so they hold their connections until they are cancelled.
        while (!(holder && holdersMayEnd.load()) && connection.pause(20ms)) {
        }
        open.closing(); // before the body ends: the client may reuse the slot right after
        connection.send("x");
    }, kHolders + kRedirected);
    std::atomic<int> redirectsSent = 0;
    test::LoopbackHttpServer first([&](Connection& connection) {
        const QByteArray target = connection.request().target;
        if (target.startsWith("/redirect/")) {
            ++redirectsSent;
            connection.send(test::LoopbackHttpServer::head(302,
                {{"Location", busy.url(QStringLiteral("/held/%1").arg(pathNumber(target))).toEncoded()},
                    {"Content-Length", "0"}, {"Connection", "close"}}));
            return;
        }
        connection.pause(20ms);
        sendResponse(connection, 200, Framing::contentLength, "short");
    }, kRedirected + kShort);
    ASSERT_TRUE(busy.isListening() && first.isListening());

    std::mutex mutex;
    std::vector<VeskResult<VeskNetworkDownload>> holderResults;
    std::vector<VeskResult<VeskNetworkDownload>> redirectedResults;
    std::vector<VeskResult<VeskNetworkDownload>> shortResults;
    // Makes a callback for one of the three lists. The callback keeps a reference, so the lists
    // are declared before the session and outlive it.
    const auto collectInto = [&](std::vector<VeskResult<VeskNetworkDownload>>& results) {
        return [&](VeskResult<VeskNetworkDownload> result) {
            std::lock_guard lock(mutex);
            results.push_back(std::move(result));
        };
    };
    const auto count = [&](const std::vector<VeskResult<VeskNetworkDownload>>& results) {
        std::lock_guard lock(mutex);
        return results.size();
    };
    // One source for all redirected transfers, so a single request cancels those that are running
    // and those still waiting.
    std::stop_source redirectedStop;
    // The held bodies send nothing while they wait, so the idle limit is a full minute here; a
    // short one would end the holders in the middle of the test.
    VeskBoundedNetworkSession session(VeskBoundedNetworkSession::makeConfiguration(60.0, 300.0));
    for (int i = 0; i < kHolders; ++i) {
        session.download(requestFor(busy.url(QStringLiteral("/holder/%1").arg(i))), 100, {},
            collectInto(holderResults));
    }
    ASSERT_TRUE(test::waitUntil([&] { return busy.connectionCount() == kHolders; }, 20s));
    // The redirected transfers are asked for before the short ones. If they kept their places at
    // the first host, its four connections would be used up and the short transfers would never
    // finish.
    for (int i = 0; i < kRedirected; ++i) {
        session.download(requestFor(first.url(QStringLiteral("/redirect/%1").arg(i))), 100,
            redirectedStop.get_token(), collectInto(redirectedResults));
    }
    for (int i = 0; i < kShort; ++i) {
        session.download(requestFor(first.url(QStringLiteral("/short/%1").arg(i))), 100, {},
            collectInto(shortResults));
    }

    EXPECT_TRUE(test::waitUntil([&] { return count(shortResults) == kShort; }, 30s))
        << count(shortResults) << " of " << kShort << " arrived";
    {
        std::lock_guard lock(mutex);
        for (const auto& result : shortResults) {
            ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
            QFile::remove(result->temporaryPath);
        }
    }
    // The check that follows means something only after every redirect has gone out: then all
    // eight want the busy host, and it must still have seen only the four holders.
    ASSERT_TRUE(test::waitUntil([&] { return redirectsSent.load() == kRedirected; }, 20s));
    EXPECT_EQ(busy.connectionCount(), kHolders);
    EXPECT_TRUE(test::waitUntil([&] { return downloadFiles().size() == size_t(kHolders); }, 20s))
        << "only the transfers that hold a connection have a file: " << downloadFiles().size();

    // Once the holders end, the redirected transfers take the busy host's
    // connections, still four at a time.
    holdersMayEnd = true;
    ASSERT_TRUE(test::waitUntil([&] { return count(holderResults) == kHolders; }, 20s));
    // connectionCount includes connections that have since closed: four holders and four
    // redirected transfers make 8, while the peak stays at 4. The other four are still waiting.
    ASSERT_TRUE(test::waitUntil([&] { return busy.connectionCount() == kHolders + 4; }, 20s));
    EXPECT_EQ(open.most.load(), 4);
    // Their bodies never end by themselves, so none may have finished before the cancellation.
    EXPECT_EQ(count(redirectedResults), 0);

    redirectedStop.request_stop();
    ASSERT_TRUE(test::waitUntil([&] { return count(redirectedResults) == kRedirected; }, 20s));
    std::lock_guard lock(mutex);
    for (const auto& result : holderResults) {
        ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
        QFile::remove(result->temporaryPath);
    }
    for (const auto& result : redirectedResults) {
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(VeskNetworkError::is(result.error(), VeskNetworkErrorCode::cancelled))
            << result.error().message.toStdString();
    }
}

// A transfer redirected within its own host keeps its turn there: it goes on
// at once, ahead of the transfers that were waiting for a connection.
TEST_F(VeskBoundedNetworkSessionTest, aRedirectWithinAHostKeepsItsTurn)
{
    // Equal to the number of connections allowed to one host, so the redirected transfers take
    // them all and the eight others must wait.
    constexpr int kRedirected = 4;
    constexpr int kWaiting = 8;
    std::mutex mutex;
    // Records the requests in the order they reach the server, which is what the test judges in
    // the end.
    QList<QByteArray> served;
    test::LoopbackHttpServer server([&](Connection& connection) {
        const QByteArray target = connection.request().target;
        {
            std::lock_guard lock(mutex);
            served.append(target);
        }
        if (target.startsWith("/moved/")) {
            // Answered once every transfer was asked for: the others wait.
            connection.pause(300ms);
            // "/moved/" has seven characters, so mid(7) leaves the number and "/moved/2" leads to
            // "/here/2".
            connection.send(test::LoopbackHttpServer::head(302,
                {{"Location", "/here/" + target.mid(7)}, {"Content-Length", "0"}, {"Connection", "close"}}));
            return;
        }
        if (target.startsWith("/here/")) {
            // Answered once every redirected transfer came back: until then
            // no connection frees up for a waiting transfer, however far
            // apart a loaded machine answered the redirects.
            const auto cameBack = [&] {
                std::lock_guard lock(mutex);
                return std::count_if(served.cbegin(), served.cend(),
                    [](const QByteArray& t) { return t.startsWith("/here/"); });
            };
            // Looks at most 2,000 times with 5 ms between, about ten seconds, so a transfer that
            // never comes back makes the test fail and not hang. The lock is taken anew for each
            // look, so other handlers can still record their requests.
            for (int look = 0; look < 2000 && cameBack() < kRedirected && connection.pause(5ms); ++look) {
            }
        }
        connection.pause(50ms);
        sendResponse(connection, 200, Framing::contentLength, "done");
    }, 2 * kRedirected + kWaiting);
    VeskBoundedNetworkSession session(quickConfiguration());

    std::vector<VeskResult<VeskNetworkDownload>> results;
    const auto collect = [&](VeskResult<VeskNetworkDownload> result) {
        std::lock_guard lock(mutex);
        results.push_back(std::move(result));
    };
    // The redirected transfers are asked for first, so they get the four connections and the
    // others queue behind them.
    for (int i = 0; i < kRedirected; ++i)
        session.download(requestFor(server.url(QStringLiteral("/moved/%1").arg(i))), 100, {}, collect);
    for (int i = 0; i < kWaiting; ++i)
        session.download(requestFor(server.url(QStringLiteral("/waiting/%1").arg(i))), 100, {}, collect);
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard lock(mutex);
        return results.size() == kRedirected + kWaiting;
    }, 60s));

    std::lock_guard lock(mutex);
    for (const auto& result : results) {
        ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
        QFile::remove(result->temporaryPath);
    }
    // Each redirected transfer makes two requests and each waiting one makes one: 2 * 4 + 8 = 16.
    ASSERT_EQ(served.size(), 2 * kRedirected + kWaiting);
    // Positions 0 to 3 must be the original requests and 4 to 7 the redirected ones. The order
    // within each group is left open, since the four run side by side.
    for (int i = 0; i < 2 * kRedirected; ++i)
        EXPECT_TRUE(served[i].startsWith(i < kRedirected ? "/moved/" : "/here/")) << i << ": " << served[i].toStdString();
}

TEST_F(VeskBoundedNetworkSessionTest, cancellingTheTaskMidBodyEndsTheDownloadAndDropsTheConnection)
{
    std::atomic<bool> clientLeft = false;
    test::LoopbackHttpServer server([&](Connection& connection) {
        connection.send(test::LoopbackHttpServer::head(200, {{"Content-Length", "10000000"}}));
        // 65,536 of ten million bytes arrive, so the transfer is in the middle of its body when it
        // is cancelled.
        connection.send(patternBytes(65536));
        clientLeft = connection.waitForClientClose(20s);
    }, 1);
    VeskBoundedNetworkSession session(quickConfiguration());

    std::stop_source task;
    std::optional<VeskResult<VeskNetworkDownload>> result;
    std::thread worker([&] {
        // The scope is opened inside the worker because the blocking download runs on that thread
        // and has to find the token there.
        VeskTaskContext::Scope scope(task.get_token());
        result = session.download(requestFor(server.url(QStringLiteral("/long"))), 10000000);
    });
    // Cancelling only after bytes are on disk makes this a cancellation during the body and not
    // before the start. The outcome is kept and checked after the join, since leaving the test
    // with a running thread would end the process.
    const bool bodyArrived = test::waitUntil([] { return bytesInDownloadFiles() > 0; }, 20s);
    task.request_stop();
    worker.join();

    ASSERT_TRUE(bodyArrived);
    ASSERT_TRUE(result && !result->ok());
    EXPECT_TRUE(VeskNetworkError::is(result->error(), VeskNetworkErrorCode::cancelled))
        << result->error().message.toStdString();
    // The server notices the closed connection a little later than the client returns, so this
    // waits for it.
    EXPECT_TRUE(test::waitUntil([&] { return clientLeft.load(); }));
}

TEST_F(VeskBoundedNetworkSessionTest, refusesAtOnceWhatCannotStart)
{
    test::LoopbackHttpServer server([](Connection& connection) {
        sendResponse(connection, 200, Framing::contentLength, "body");
    }, 4);
    VeskBoundedNetworkSession session(quickConfiguration());
    const VeskNetworkRequest request = requestFor(server.url(QStringLiteral("/any")));

    // A negative limit gets an error of its own and is not treated as a body that is too large.
    auto negative = session.download(request, -1);
    ASSERT_FALSE(negative.ok());
    EXPECT_TRUE(VeskNetworkError::is(negative.error(), VeskBoundedNetworkDownloadError::invalidMaximumBytes));

    // A session without a usable total time limit runs nothing, rather than
    // running for as long as a server cares to trickle.
    for (const double total : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        // Infinity and NaN are tried beside zero and a negative number because NaN fails every
        // ordering comparison, so a plain test for "zero or less" would let it through.
        VeskBoundedNetworkSession unbounded(VeskBoundedNetworkSession::makeConfiguration(10.0, total));
        auto refused = unbounded.download(request, 100);
        ASSERT_FALSE(refused.ok()) << total;
        EXPECT_TRUE(VeskNetworkError::is(refused.error(), VeskNetworkErrorCode::transportFailed)) << total;
    }

    std::stop_source task;
    task.request_stop();
    // Comes last because the stopped token would cancel every later download in this test as well.
    VeskTaskContext::Scope scope(task.get_token());
    auto cancelled = session.download(request, 100);
    ASSERT_FALSE(cancelled.ok());
    EXPECT_TRUE(cancelled.error().isCancelled());

    // None of the refusals above may have opened a connection, so they were all decided before any
    // network activity.
    EXPECT_EQ(server.connectionCount(), 0);
}

TEST_F(VeskBoundedNetworkSessionTest, discardingTheSessionEndsEveryRunningDownload)
{
    test::LoopbackHttpServer server([](Connection& connection) {
        connection.send(test::LoopbackHttpServer::head(200, {{"Content-Length", "10000000"}}));
        connection.send(patternBytes(1000));
        connection.waitForClientClose(20s);
    }, 3);
    // Held by pointer so that it can be destroyed while the three workers are still inside
    // download.
    auto session = std::make_unique<VeskBoundedNetworkSession>(quickConfiguration());

    // Each worker writes only to its own element, and the test reads them after joining, so no
    // lock is needed.
    std::optional<VeskResult<VeskNetworkDownload>> results[3];
    std::vector<std::thread> workers;
    for (auto& result : results) {
        workers.emplace_back([running = session.get(), &server, &result] {
            result = running->download(requestFor(server.url(QStringLiteral("/stream"))), 10000000);
        });
    }
    // Three files with 1,000 bytes each mean that every transfer has received all that the server
    // sends and is now waiting for more.
    const bool allRunning = test::waitUntil([] { return downloadFiles().size() == 3 && bytesInDownloadFiles() == 3000; }, 20s);
    // Destroying the session has to wake the blocked calls; otherwise the joins below would wait
    // for the time limits.
    session.reset();
    for (auto& worker : workers)
        worker.join();

    ASSERT_TRUE(allRunning);
    for (const auto& result : results) {
        ASSERT_TRUE(result && !result->ok());
        EXPECT_TRUE(VeskNetworkError::is(result->error(), VeskNetworkErrorCode::cancelled))
            << result->error().message.toStdString();
    }

    VeskBoundedNetworkSession invalidated(quickConfiguration());
    // Invalidating leaves the object usable: a later download is answered with a cancellation
    // instead of being started.
    invalidated.invalidate();
    auto late = invalidated.download(requestFor(server.url(QStringLiteral("/late"))), 100);
    ASSERT_FALSE(late.ok());
    EXPECT_TRUE(VeskNetworkError::is(late.error(), VeskNetworkErrorCode::cancelled));
}

TEST(VeskNetworkAddressScope, tellsThisMachineAndTheLocalNetworkFromTheInternet)
{
    // Pairs lie on both sides of range ends: 172.16 to 172.31 is private and 172.32 is not, and
    // 100.64 is shared address space while 100.128 lies beyond it. An IPv4 address wrapped in IPv6
    // is judged by the IPv4 part. Brackets and a zone suffix are accepted, and text that is no
    // address counts as local, so doubt leads to refusal.
    const struct {
        const char* address;
        bool local;
    } addresses[] = {
        {"127.0.0.1", true}, {"127.8.9.10", true}, {"0.0.0.0", true}, {"10.1.2.3", true}, {"172.16.0.1", true},
        {"172.31.255.255", true}, {"192.168.1.20", true}, {"169.254.169.254", true}, {"100.64.0.1", true},
        {"::1", true}, {"::", true}, {"fe80::1%eth0", true}, {"fd12:3456::1", true}, {"::ffff:127.0.0.1", true},
        {"[::1]", true}, {"not an address", true},
        {"8.8.8.8", false}, {"172.32.0.1", false}, {"192.169.0.1", false}, {"100.128.0.1", false},
        {"2001:4860:4860::8888", false}, {"::ffff:8.8.8.8", false},
    };
    for (const auto& a : addresses)
        EXPECT_EQ(veskIsLocalNetworkAddress(QString::fromLatin1(a.address)), a.local) << a.address;
    // An address in the list given as second argument counts as public although its range is
    // local; the redirect tests above depend on this.
    EXPECT_FALSE(veskIsLocalNetworkAddress(QStringLiteral("127.0.0.2"), {QStringLiteral("127.0.0.2")}));

    // Names are compared without regard to case or a final dot. A name with a single label counts
    // as local, and a local suffix has to be at the end: "local.example.org" merely begins with
    // the word and is public.
    const struct {
        const char* host;
        bool local;
    } hosts[] = {
        {"localhost", true}, {"LOCALHOST.", true}, {"api.localhost", true}, {"nas.local", true}, {"router.lan", true},
        {"media.home.arpa", true}, {"box.internal", true}, {"homeserver", true}, {"192.168.0.5", true},
        {"[fd00::5]", true}, {"podcasts.example.com", false}, {"203.0.113.9", false}, {"local.example.org", false},
    };
    for (const auto& h : hosts)
        EXPECT_EQ(veskHostNameIsLocal(QString::fromLatin1(h.host)), h.local) << h.host;
}

TEST(VeskNetworkText, userAgentAndLimits)
{
    // Surrounding white space is trimmed from the build number, so a value that ends in a line
    // break cannot put one into a request header.
    EXPECT_EQ(makeVeskUserAgent(QStringLiteral("2.4"), QStringLiteral(" 118\n")),
        QStringLiteral("Vesk/2.4 (build 118; Linux)"));
    // A version that is blank after trimming becomes "development", and an empty build number
    // becomes "unknown".
    EXPECT_EQ(makeVeskUserAgent(QStringLiteral(" "), QString()),
        QStringLiteral("Vesk/development (build unknown; Linux)"));
    EXPECT_EQ(veskUserAgent(), makeVeskUserAgent(QStringLiteral(VESK_VERSION), QStringLiteral(VESK_BUILD_NUMBER)));

    // Units are steps of 1,024: 1,536 gives 1.5 KB, while 1,000 is below the first step and stays
    // in bytes. Only 1 takes the singular.
    const std::pair<qint64, const char*> limits[] = {
        {2097152, "2 MB"}, {65536, "64 KB"}, {8589934592, "8 GB"}, {1536, "1.5 KB"}, {1000, "1000 bytes"},
        {1, "1 byte"}, {0, "0 bytes"},
    };
    for (const auto& [bytes, text] : limits)
        EXPECT_EQ(VeskNetworkError::limitText(bytes), QString::fromLatin1(text)) << bytes;
    EXPECT_EQ(VeskNetworkError::responseTooLarge(2097152).message,
        QStringLiteral("The download exceeded the 2 MB safety limit."));
}

} // namespace
