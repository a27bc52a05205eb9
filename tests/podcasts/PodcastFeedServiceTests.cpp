/*
 * Drives the feed service against a loopback HTTP server whose handler picks its reply by request
 * path. One fetch goes through a redirect and ends in a parsed feed, then a table of paths
 * provokes failures and compares their exact messages. The same service object is used throughout,
 * so a failed fetch must not spoil the next. The last steps look for leftover temporary files and
 * then invalidate the service, which has to come last because fetches fail from then on.
 */
#include <podcasts/PodcastFeedService.h>

#include <core/VeskAppFolders.h>

#include <QDir>

#include "support/LoopbackHttpServer.h"
#include "support/QtTestPrinters.h"

#include <gtest/gtest.h>

using namespace vesk;
using Connection = test::LoopbackHttpServer::Connection;

namespace {

const QByteArray kFeed = "<rss><channel><title>Loop</title><item><title>One</title>"
                         "<enclosure url=\"media/1.mp3\" type=\"audio/mpeg\"/></item></channel></rss>";

void respond(Connection& connection, int status, const QByteArray& body,
    QList<QPair<QByteArray, QByteArray>> headers = {})
{
    // The length is taken from the body, so callers pass other headers but not this one. The list
    // is a by-value parameter, and appending leaves the caller's copy alone.
    headers.append({"Content-Length", QByteArray::number(body.size())});
    connection.send(test::LoopbackHttpServer::head(status, headers) + body);
}

// A temporary folder that cannot be had gives an empty list, the same answer as a folder without
// matching files.
QStringList leftoverDownloads()
{
    const VeskResult<QString> folder = VeskAppFolders::privateTemporaryDirectory();
    return folder ? QDir(*folder).entryList({QStringLiteral("VeskNetwork-*")}, QDir::Files) : QStringList();
}

} // namespace

TEST(PodcastFeedService, FetchesOverLoopback)
{
    QByteArray accept;
    // The handler writes to accept by reference. The server is declared after accept and is
    // therefore destroyed first.
    test::LoopbackHttpServer server([&](Connection& connection) {
        const QByteArray target = connection.request().target;
        if (target == "/old") {
            connection.send(test::LoopbackHttpServer::head(
                301, {{"Location", "/shows/new/feed.xml"}, {"Content-Length", "0"}}));
        } else if (target == "/shows/new/feed.xml") {
            accept = connection.request().header("Accept");
            respond(connection, 200, kFeed, {{"Content-Type", "application/rss+xml; charset=utf-8"}});
        } else if (target == "/missing") {
            respond(connection, 404, "not here");
        } else if (target == "/huge") {
            // Just the head is sent, announcing 20,000,000 bytes. With no body to count, the limit
            // has to be judged from the announced length.
            connection.send(test::LoopbackHttpServer::head(200, {{"Content-Length", "20000000"}}));
        } else if (target == "/empty") {
            respond(connection, 200, "");
        } else if (target == "/nothing-playable") {
            respond(connection, 200, "<rss><channel><item><title>x</title></item></channel></rss>");
        } else {
            respond(connection, 200, "<rss><channel><item>");
        }
    });
    ASSERT_TRUE(server.isListening());
    PodcastFeedService service;

    // A relative enclosure resolves against the address after the redirect.
    const VeskResult<ParsedPodcastFeed> feed = service.fetchFeed(server.url(QStringLiteral("/old")));
    ASSERT_TRUE(feed) << feed.error().message.toStdString();
    EXPECT_EQ(accept, "application/rss+xml, application/atom+xml, application/xml, text/xml, */*;q=0.5");
    ASSERT_EQ(feed->episodes.size(), 1);
    // Resolved against /old, the enclosure would become /media/1.mp3; the directory /shows/new/
    // shows that the final address was the base.
    EXPECT_EQ(feed->episodes[0].mediaURL, server.url(QStringLiteral("/shows/new/media/1.mp3")));

    const struct {
        const char* path;
        const char* message;
    } failures[] = {
        {"/missing", "The podcast server returned HTTP 404."},
        {"/huge", "The podcast feed exceeded the safety limit."},
        {"/empty", "No playable podcast episode was found in this RSS or Atom feed."},
        {"/nothing-playable", "No playable podcast episode was found in this RSS or Atom feed."},
        {"/broken", "The podcast feed is not valid XML (line 1: Premature end of document)."},
    };
    for (const auto& f : failures) {
        const VeskResult<ParsedPodcastFeed> failed = service.fetchFeed(server.url(QString::fromLatin1(f.path)));
        // The assertion comes before error() is read, because a fetch that succeeded has no error
        // to compare.
        ASSERT_FALSE(failed) << f.path;
        EXPECT_EQ(failed.error().message, QString::fromLatin1(f.message)) << f.path;
    }
    EXPECT_EQ(leftoverDownloads(), QStringList());

    service.invalidate();
    // This address was fetched successfully above, so the refusal comes from the invalidation and
    // not from the server's reply.
    EXPECT_FALSE(service.fetchFeed(server.url(QStringLiteral("/old"))));
}
