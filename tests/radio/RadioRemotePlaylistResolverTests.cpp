/*
 * Downloads playlists from servers on loopback through the resolver and checks which single stream
 * it picks or which error it returns. PlaylistServer maps each request path to a stored body, with
 * two fixed paths for oversized replies. A test stores its bodies first, then resolves addresses
 * on that server and compares the result. One test adds a second server on another loopback
 * address to tell remote playlists from local ones.
 */
#include <radio/RadioRemotePlaylistResolver.h>

#include <support/LoopbackHttpServer.h>

#include <QStringEncoder>

#include <gtest/gtest.h>

using namespace vesk;
using Connection = test::LoopbackHttpServer::Connection;

namespace {

// Answers every path with the body given for it, or 404.
struct PlaylistServer {
    QMap<QByteArray, QByteArray> bodies;
    // Overwritten by each request, so it has to be checked before the next resolve.
    QByteArray lastAccept;
    // Declared after the members its handler uses, so it is destroyed before them.
    test::LoopbackHttpServer server { [this](Connection& c) {
        lastAccept = c.request().header("Accept");
        const QByteArray target = c.request().target;
        if (target == "/huge-declared") {
            // 2 x 1024 x 1024 + 1 = 2,097,153, one byte over the limit. Only 1024 bytes follow, so
            // the refusal has to come from the declared length.
            c.send(test::LoopbackHttpServer::head(200, { { "Content-Length", "2097153" } }));
            c.send(QByteArray(1024, 'h'));
            return;
        }
        if (target == "/huge-chunked") {
            // No length is given, so the size shows only while reading. 32 pieces of 65,536 bytes
            // would be exactly 2,097,152; the 33rd goes over. The loop ends early once a send
            // fails.
            c.send(test::LoopbackHttpServer::head(200, { { "Connection", "close" } }));
            const QByteArray piece(64 * 1024, '\n');
            for (int i = 0; i < 33 && c.send(piece); ++i) { }
            return;
        }
        // Asks whether the path is known, not whether its body is empty: /empty.m3u has to get a
        // 200 with no content, not a 404.
        if (!bodies.contains(target)) {
            c.send(test::LoopbackHttpServer::head(404, { { "Content-Length", "0" } }));
            return;
        }
        const QByteArray body = bodies.value(target);
        c.send(test::LoopbackHttpServer::head(200, { { "Content-Length", QByteArray::number(body.size()) } }));
        c.send(body);
    } };
};

} // namespace

TEST(RadioRemotePlaylistResolver, ResolvesTheFirstUsableEntry)
{
    PlaylistServer s;
    s.bodies["/lists/a.pls"] = "[playlist]\nNumberOfEntries=2\nFile1=stream.mp3\nFile2=http://b.example/two\n";
    s.bodies["/lists/b.m3u"] = "#EXTM3U\n#EXTINF:-1,Named\nhttp://c.example/one\nhttp://c.example/two\n";
    s.bodies["/lists/live.m3u8"] = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:6\nseg1.ts\n";
    s.bodies["/lists/none.m3u"] = "ftp://x.example/\nnothing here\n";
    s.bodies["/lists/wide.pls"] = QStringEncoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom)
                                      .encode(QStringLiteral("[playlist]\r\nFile1=http://w.example/wide\r\n"));
    const RadioRemotePlaylistResolver resolver;

    auto pls = resolver.resolve(s.server.url(QStringLiteral("/lists/a.pls")));
    ASSERT_TRUE(pls) << pls.error().message.toStdString();
    // The first entry is relative and resolves against the playlist's own address, so it wins over
    // the absolute File2.
    EXPECT_EQ(pls->streamURL, s.server.url(QStringLiteral("/lists/stream.mp3")));
    EXPECT_EQ(s.lastAccept, "audio/x-mpegurl, audio/x-scpls, text/plain, */*;q=0.1");

    auto m3u = resolver.resolve(s.server.url(QStringLiteral("/lists/b.m3u")));
    ASSERT_TRUE(m3u);
    EXPECT_EQ(m3u->name, QStringLiteral("Named"));
    EXPECT_EQ(m3u->streamURL, QUrl(QStringLiteral("http://c.example/one")));

    auto wide = resolver.resolve(s.server.url(QStringLiteral("/lists/wide.pls")));
    ASSERT_TRUE(wide) << wide.error().message.toStdString();
    EXPECT_EQ(wide->streamURL, QUrl(QStringLiteral("http://w.example/wide")));

    auto hls = resolver.resolve(s.server.url(QStringLiteral("/lists/live.m3u8")));
    ASSERT_TRUE(hls);
    // For an HLS playlist the stream is the playlist's own address. Picking seg1.ts would play a
    // single segment.
    EXPECT_EQ(hls->streamURL, s.server.url(QStringLiteral("/lists/live.m3u8")));
}

// A playlist from the internet (a server on 127.0.0.2 stands in for one)
// may not hand the player a stream on this machine or the local network;
// the same playlist from this machine may.
TEST(RadioRemotePlaylistResolver, APlaylistFromTheInternetCannotNameThisMachine)
{
    // The three local addresses come before the public one, so the order alone would choose the
    // first of them.
    const QByteArray playlist = "#EXTM3U\nhttp://127.0.0.1:8000/admin\nhttp://localhost/x\n"
                                "http://192.168.1.1/setup\nhttp://radio.example/live\n";
    test::LoopbackHttpServer internet([&](Connection& c) {
        c.send(test::LoopbackHttpServer::head(200, {{"Content-Length", QByteArray::number(playlist.size())}}));
        c.send(playlist);
    }, 8, std::chrono::seconds(60), "127.0.0.2");
    ASSERT_TRUE(internet.isListening());
    RadioRemotePlaylistResolver resolver;
    resolver.addressesTakenAsPublic = {QStringLiteral("127.0.0.2")};
    auto fromInternet = resolver.resolve(internet.url(QStringLiteral("/list.m3u")));
    ASSERT_TRUE(fromInternet) << fromInternet.error().message.toStdString();
    EXPECT_EQ(fromInternet->streamURL, QUrl(QStringLiteral("http://radio.example/live")));

    PlaylistServer home;
    home.bodies["/list.m3u"] = playlist;
    auto fromHome = resolver.resolve(home.server.url(QStringLiteral("/list.m3u")));
    ASSERT_TRUE(fromHome) << fromHome.error().message.toStdString();
    // Same resolver and same text, but this server is not in the exception list, so the first
    // entry is taken as it stands.
    EXPECT_EQ(fromHome->streamURL, QUrl(QStringLiteral("http://127.0.0.1:8000/admin")));
}

TEST(RadioRemotePlaylistResolver, Failures)
{
    PlaylistServer s;
    s.bodies["/none.m3u"] = "ftp://x.example/\n";
    s.bodies["/empty.m3u"] = "";
    // Under the download limit, but one entity expands to gigabytes.
    s.bodies["/bomb.xspf"] = "<?xml version=\"1.0\"?><!DOCTYPE playlist [<!ENTITY a \"" + QByteArray(4000, 'A')
        + "\">]><playlist xmlns=\"http://xspf.org/ns/0/\"><trackList><track><location>http://x/"
        + QByteArray("&a;").repeated(666'000) + "</location></track></trackList></playlist>";
    const RadioRemotePlaylistResolver resolver;
    struct Case {
        const char* path;
        const char* message;
    };
    // The messages are compared word for word. The last one is the parser's own sentence, which
    // the resolver has to pass on instead of reporting that no stream was found.
    for (const Case& c : { Case { "/missing.pls", "The remote playlist returned HTTP 404." },
             Case { "/none.m3u", "The remote playlist contains no usable HTTP or HTTPS stream." },
             // An empty answer holds no stream; it is not over any limit.
             Case { "/empty.m3u", "The remote playlist contains no usable HTTP or HTTPS stream." },
             Case { "/huge-declared", "The remote playlist exceeded the 2 MB safety limit." },
             Case { "/huge-chunked", "The remote playlist exceeded the 2 MB safety limit." },
             Case { "/bomb.xspf",
                 "The XSPF playlist is not valid XML (line 1: XML entity declarations are not allowed)." } }) {
        auto result = resolver.resolve(s.server.url(QLatin1String(c.path)));
        ASSERT_FALSE(result) << c.path;
        EXPECT_EQ(result.error().message, QLatin1String(c.message)) << c.path;
    }
    auto notFound = resolver.resolve(s.server.url(QStringLiteral("/missing.pls")));
    // Checks the kind of failure as well, which callers can test without comparing text.
    EXPECT_TRUE(RadioRemotePlaylistResolver::is(notFound.error(), RadioRemotePlaylistResolver::Failure::serverStatus));
}
