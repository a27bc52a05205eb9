/*
 * Drives an ArtworkProvider against a loopback HTTP server and checks which requests arrive, which
 * images come back and what is remembered. A test sets answers with setReply(), asks for artwork
 * and reads the arrival log, while serve() picks the answer and writes the log, so both are shared
 * under one mutex. Answers name image addresses on the same server, so a search leads back to
 * serve() for the picture. Where requests must overlap, replies are delayed and the test waits for
 * an arrival or a subscriber count before it acts.
 */
#include "ArtworkTestImages.h"

#include "artwork/ArtworkOnlineSearch.h"
#include "artwork/ArtworkProvider.h"
#include "artwork/ArtworkSearchCandidate.h"
#include "core/VeskBoundedNetworkSession.h"
#include "artwork/PersistentArtworkCache.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using vesk::ArtworkFuture;
using vesk::ArtworkProvider;
using vesk::ArtworkSearchGate;
using vesk::PersistentArtworkCache;
using vesk::Track;
using vesk::test::LoopbackHttpServer;
using Clock = std::chrono::steady_clock;

// A loopback server in the place of the song search and its image host. The
// answer to "/search" and to each image path is set by the test; every
// request is logged with the time it arrived.
class ArtworkOnlineSearchTest : public ::testing::Test {
protected:
    struct Reply {
        int status = 200;
        QByteArray body;
        std::chrono::milliseconds delay{0};
    };
    struct Arrival {
        QByteArray target;
        Clock::time_point at;
    };

    void SetUp() override
    {
        music = vesk::test::makeScratchFolder(QStringLiteral("music"));
        cache = vesk::test::makeScratchFolder(QStringLiteral("cache"));
        image = vesk::test::encodedTestImage("JPEG", 60, 60);
        server = std::make_unique<LoopbackHttpServer>(
            [this](LoopbackHttpServer::Connection& connection) { serve(connection); }, 64, 120s);
        ASSERT_TRUE(server->isListening());
        provider = makeProvider(gate);
    }

    // The provider goes first because it sends requests to the server, then the server because its
    // handler reaches into this fixture. Left to the destructor, the mutex and the log would go
    // before the server, as members are destroyed in reverse order. The final wait keeps work on
    // the global pool from running on into the next test.
    void TearDown() override
    {
        provider.reset();
        server.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    // Providers made here share the cache folder, the pool and the server, and differ in the gate
    // alone. A second one starts with empty memory but finds what the first left on disk.
    std::unique_ptr<ArtworkProvider> makeProvider(ArtworkSearchGate& turns)
    {
        return std::make_unique<ArtworkProvider>(cache, QThreadPool::globalInstance(), server->url(QString()), turns);
    }

    void serve(LoopbackHttpServer::Connection& connection)
    {
        const QByteArray target = connection.request().target;
        // A path without a set reply gets 404 and an empty body, so a test sets only the addresses
        // that should work.
        Reply reply{404, {}, 0ms};
        {
            // The block ends before the delay, so setReply() and log() are not held up while an
            // answer waits. The reply is copied here, and a later setReply() does not change an
            // answer already on its way.
            std::lock_guard guard(lock);
            arrivals.push_back({target, Clock::now()});
            // Replies are keyed by path alone: /search?term=tide%20line is looked up as /search,
            // while the log keeps the full target.
            const QByteArray path = target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
            if (replies.contains(path))
                reply = replies.value(path);
        }
        if (reply.delay > 0ms && !connection.pause(reply.delay))
            return;
        connection.send(LoopbackHttpServer::head(reply.status, {{"Content-Length", QByteArray::number(reply.body.size())}}));
        connection.send(reply.body);
    }

    void setReply(const QByteArray& path, Reply reply)
    {
        std::lock_guard guard(lock);
        replies.insert(path, std::move(reply));
    }
    std::vector<Arrival> log()
    {
        std::lock_guard guard(lock);
        return arrivals;
    }
    // Matches by prefix: /a/ counts the requests for all images below it, and /search counts
    // searches whatever their query. It takes the mutex through log(), so it must not be called
    // with lock held, as std::mutex is not recursive.
    int requestsFor(const QByteArray& path)
    {
        int count = 0;
        for (const Arrival& arrival : log())
            count += arrival.target.startsWith(path);
        return count;
    }

    QString imageURL(const QString& path) const { return server->url(path).toString(); }

    // An audio file without pictures or covers, in "<artist>/<album>/".
    Track track(const QString& title, const QString& artist = QStringLiteral("Blue Harbor"),
        const QString& album = QStringLiteral("Night Songs"))
    {
        const QString folder = music + QLatin1Char('/') + artist + QLatin1Char('/') + album;
        QDir().mkpath(folder);
        Track made;
        made.id = folder + QLatin1Char('/') + title + QStringLiteral(".mp3");
        QFile file(made.id);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(512, 'x'));
        made.url = QUrl::fromLocalFile(made.id);
        made.title = title;
        // The album stays out of the term. Tracks with the same title and artist in different
        // albums thus have different ids but one term, which lets the tests tell sharing by term
        // from sharing by track.
        made.artworkSearchTerm = title + QLatin1Char(' ') + artist;
        return made;
    }

    static QByteArray answer(const QJsonArray& results)
    {
        return QJsonDocument(QJsonObject{{"resultCount", results.size()}, {"results", results}}).toJson();
    }
    // Artist and album are fixed, so the track name decides whether a result fits. An empty
    // address leaves its key out, because the response decoder refuses a whole answer that holds
    // an empty address.
    QJsonObject song(const QString& name, const QString& url100, const QString& url60 = {}) const
    {
        QJsonObject result{{"trackName", name}, {"artistName", "Blue Harbor"}, {"collectionName", "Night Songs"}};
        if (!url100.isEmpty())
            result.insert("artworkUrl100", url100);
        if (!url60.isEmpty())
            result.insert("artworkUrl60", url60);
        return result;
    }

    QString music;
    QString cache;
    QByteArray image;
    ArtworkSearchGate gate{0.05};
    std::unique_ptr<LoopbackHttpServer> server;
    std::unique_ptr<ArtworkProvider> provider;

    std::mutex lock;
    std::vector<Arrival> arrivals;
    QHash<QByteArray, Reply> replies;
};

TEST_F(ArtworkOnlineSearchTest, FoundImageIsKeptForTheTrackAndTheTerm)
{
    // The answer names the 100x100 address, but only the 600x600 one is set to succeed, so the
    // image can arrive only if the address was enlarged.
    setReply("/search", {200, answer({song("Tide Line", imageURL("/a/100x100bb.jpg"))})});
    setReply("/a/600x600bb.jpg", {200, image});
    const Track first = track(QStringLiteral("Tide Line"));
    EXPECT_EQ(provider->artwork(first, true).wait(), image);

    const auto searches = log();
    ASSERT_EQ(searches.size(), 2u);
    const QUrl asked = server->url(QString::fromUtf8(searches[0].target));
    EXPECT_EQ(asked.path(), QStringLiteral("/search"));
    // The term is Tide Line plus Blue Harbor, folded to lower case. Comparing the fully encoded
    // query shows that spaces go out as %20 and not as plus signs.
    EXPECT_EQ(asked.query(QUrl::FullyEncoded), QStringLiteral("term=tide%20line%20blue%20harbor&media=music&entity=song&limit=12"));
    EXPECT_EQ(searches[1].target, QByteArray("/a/600x600bb.jpg"));
    for (const QString& key : {QStringLiteral("search:tide line blue harbor"), QStringLiteral("track:") + first.id})
        EXPECT_TRUE(QFile::exists(cache + QLatin1Char('/') + PersistentArtworkCache::fileName(key))) << key.toStdString();

    // Another track with the same term: from memory; a new provider: from disk.
    Track twin = track(QStringLiteral("Tide Line"), QStringLiteral("Blue Harbor"), QStringLiteral("Other Album"));
    EXPECT_EQ(provider->artwork(twin, true).wait(), image);
    provider = makeProvider(gate);
    // The changed id rules out an entry under this track's own key, leaving the one kept for the
    // term.
    twin.id += QStringLiteral("#cue=1");
    EXPECT_EQ(provider->artwork(twin, true).wait(), image);
    EXPECT_EQ(log().size(), 2u);
}

// A search answer from the internet (a server on 127.0.0.2 stands in for
// the search service) may not send Vesk to this machine for its images;
// the same answer from this machine may.
TEST_F(ArtworkOnlineSearchTest, ImagesNamedByAnAnswerFromTheInternetStayOnTheInternet)
{
    const QByteArray found = answer({song("Tide Line", imageURL("/a/100x100bb.jpg"))});
    setReply("/search", {200, found});
    setReply("/a/600x600bb.jpg", {200, image});
    // Gives the same answer to whatever it is asked. The answer is captured by reference and has
    // to outlive this server, so it is declared first.
    LoopbackHttpServer internet([&](LoopbackHttpServer::Connection& connection) {
        connection.send(LoopbackHttpServer::head(200, {{"Content-Length", QByteArray::number(found.size())}}) + found);
    }, 8, 60s, "127.0.0.2");
    ASSERT_TRUE(internet.isListening());
    vesk::VeskNetworkConfiguration configuration = vesk::VeskBoundedNetworkSession::makeConfiguration(10.0, 20.0);
    // Makes the session treat this loopback address as a public one; without it both servers would
    // count as this machine and the two runs below could not differ.
    configuration.addressesTakenAsPublic = {QStringLiteral("127.0.0.2")};
    vesk::VeskBoundedNetworkSession session(configuration);
    const auto candidate = vesk::ArtworkSearchCandidate::make(track(QStringLiteral("Tide Line")));
    ASSERT_TRUE(candidate.has_value());

    const vesk::ArtworkSearchOutcome refused
        = vesk::ArtworkOnlineSearch::run(session, internet.url(QStringLiteral("/search")), *candidate);
    EXPECT_EQ(refused.kind, vesk::ArtworkSearchOutcome::Kind::transientFailure);
    EXPECT_EQ(requestsFor("/a/"), 0);

    const vesk::ArtworkSearchOutcome local
        = vesk::ArtworkOnlineSearch::run(session, server->url(QStringLiteral("/search")), *candidate);
    EXPECT_EQ(local.kind, vesk::ArtworkSearchOutcome::Kind::artwork);
    EXPECT_EQ(local.bytes, image);
}

TEST_F(ArtworkOnlineSearchTest, FailuresAreForgottenAndNoMatchIsRemembered)
{
    const Track tide = track(QStringLiteral("Tide Line"));
    // The body holds a fitting result in both cases, so it is the status alone that turns the
    // answer down.
    for (const int status : {404, 503}) {
        setReply("/search", {status, answer({song("Tide Line", imageURL("/a/100x100bb.jpg"))})});
        EXPECT_EQ(provider->artwork(tide, true).wait(), std::nullopt) << status;
    }
    // Too many results, too long an answer, not JSON.
    QJsonArray many;
    for (int i = 0; i < 33; ++i)
        many.append(song("Tide Line", imageURL("/a/100x100bb.jpg")));
    QByteArray padded = answer({song("Tide Line", imageURL("/a/100x100bb.jpg"))});
    // Trailing spaces leave the JSON valid, so the length is the only reason to refuse: 1,000,001
    // bytes is one too many.
    padded.append(QByteArray(1'000'001 - padded.size(), ' '));
    for (const QByteArray& body : {answer(many), padded, QByteArray("{\"results\": [")}) {
        setReply("/search", {200, body});
        EXPECT_EQ(provider->artwork(tide, true).wait(), std::nullopt);
    }
    EXPECT_EQ(requestsFor("/search"), 5) << "nothing was remembered";
    EXPECT_EQ(requestsFor("/a/"), 0);

    // Exactly 1,000,000 bytes is an answer.
    padded.chop(1);
    setReply("/search", {200, padded});
    setReply("/a/600x600bb.jpg", {200, image});
    EXPECT_EQ(provider->artwork(tide, true).wait(), image);

    // No match: the term and the track are marked, and asked no more.
    setReply("/search", {200, answer({song("Completely Different", imageURL("/a/100x100bb.jpg"))})});
    const Track gull = track(QStringLiteral("Gull Song"));
    EXPECT_EQ(provider->artwork(gull, true).wait(), std::nullopt);
    Track gullAgain = track(QStringLiteral("Gull Song"), QStringLiteral("Blue Harbor"), QStringLiteral("Live"));
    EXPECT_EQ(provider->artwork(gullAgain, true).wait(), std::nullopt);
    EXPECT_EQ(provider->artwork(gull, false).wait(), std::nullopt);
    // Five failures, the accepted answer and one search for Gull Song make seven. The second Gull
    // Song track was answered by the mark on the shared term, the repeat without network by no
    // search at all.
    EXPECT_EQ(requestsFor("/search"), 7);
    provider->inspect([&](const ArtworkProvider& p) { EXPECT_TRUE(p.missingArtwork().contains(gull.id)); });

    // Until the track is forgotten.
    provider->invalidate(gull);
    // Asking again needs the mark on the term gone as well as the one on the track, since the
    // term's mark alone stopped the search above.
    EXPECT_EQ(provider->artwork(gull, true).wait(), std::nullopt);
    EXPECT_EQ(requestsFor("/search"), 8);
}

TEST_F(ArtworkOnlineSearchTest, ImageTriesStopAtSixAndSkipOtherSchemes)
{
    // Three matches of three addresses each, all missing: six tries, then no
    // more. The ftp address of the first never counts.
    QJsonArray results;
    // Each result offers its 100x100 and 60x60 addresses and the 600x600 form made from them, nine
    // addresses in all. With six tries the search stops after y, and z is not asked.
    for (const char* album : {"x", "y", "z"}) {
        const QString base = QStringLiteral("/%1/").arg(QLatin1String(album));
        results.append(song("Tide Line", imageURL(base + "100x100bb.jpg"), imageURL(base + "60x60bb.jpg")));
    }
    results.prepend(song("Tide Line", QStringLiteral("ftp://127.0.0.1/f/100x100bb.jpg")));
    setReply("/search", {200, answer(results)});
    const Track tide = track(QStringLiteral("Tide Line"));
    EXPECT_EQ(provider->artwork(tide, true).wait(), std::nullopt);
    std::vector<QByteArray> images;
    for (const auto& arrival : log()) {
        if (!arrival.target.startsWith("/search"))
            images.push_back(arrival.target);
    }
    EXPECT_EQ(images, (std::vector<QByteArray>{"/x/600x600bb.jpg", "/x/100x100bb.jpg", "/x/60x60bb.jpg",
                          "/y/600x600bb.jpg", "/y/100x100bb.jpg", "/y/60x60bb.jpg"}));
    // A match whose images fail is not the same as no match. The track is not marked as missing,
    // so the request below searches again.
    provider->inspect([&](const ArtworkProvider& p) { EXPECT_FALSE(p.missingArtwork().contains(tide.id)); });

    // An undecodable image is passed over for the next address.
    setReply("/x/600x600bb.jpg", {200, QByteArray(2000, 'j')});
    setReply("/x/100x100bb.jpg", {200, image});
    EXPECT_EQ(provider->artwork(tide, true).wait(), image);
}

TEST_F(ArtworkOnlineSearchTest, TracksWithOneTermShareASearchThatOnlyTheLastWithdrawalStops)
{
    setReply("/search", {200, answer({song("Tide Line", imageURL("/a/100x100bb.jpg"))}), 1500ms});
    setReply("/a/600x600bb.jpg", {200, image});
    const Track first = track(QStringLiteral("Tide Line"));
    const Track second = track(QStringLiteral("Tide Line"), QStringLiteral("Blue Harbor"), QStringLiteral("Other"));
    const ArtworkFuture withdrawn = provider->artwork(first, true);
    const ArtworkFuture kept = provider->artwork(second, true);
    // Cancelling before both have joined would leave nothing shared to test, so the count is
    // awaited first.
    ASSERT_TRUE(vesk::test::waitUntil([&] {
        int waiting = 0;
        provider->inspect([&](const ArtworkProvider& p) { waiting = p.searchSubscriberCount(); });
        return waiting == 2;
    }));
    withdrawn.cancel();
    EXPECT_EQ(kept.wait(), image);
    EXPECT_EQ(withdrawn.wait(), std::nullopt);
    EXPECT_EQ(requestsFor("/search"), 1);
    provider->inspect([&](const ArtworkProvider& p) {
        EXPECT_EQ(p.runningSearchCount(), 0);
        EXPECT_FALSE(p.memoryCache().contains(first.id));
    });

    // The only waiter withdraws: the search stops, nothing is kept.
    setReply("/search", {200, answer({song("Gull Song", imageURL("/a/100x100bb.jpg"))}), 3000ms});
    const Track gull = track(QStringLiteral("Gull Song"));
    const ArtworkFuture alone = provider->artwork(gull, true);
    ASSERT_TRUE(vesk::test::waitUntil([&] { return requestsFor("/search") == 2; }));
    const auto cancelledAt = Clock::now();
    alone.cancel();
    EXPECT_EQ(alone.wait(), std::nullopt);
    // The reply is held for 3,000 ms, so a wait that ended within 2,500 ms cannot have sat it out.
    EXPECT_LT(Clock::now() - cancelledAt, 2500ms) << "the transfer ended with the cancellation";
    EXPECT_EQ(requestsFor("/a/"), 1);
    provider->inspect([&](const ArtworkProvider& p) {
        EXPECT_EQ(p.runningSearchCount(), 0);
        // The mark is kept under the folded term without a search: prefix. A cancelled search says
        // nothing about whether a match exists, so it must not set one.
        EXPECT_FALSE(p.missingSearches().contains(QStringLiteral("gull song blue harbor")));
    });

    // Forgetting the track mid-search ends its lookup; the next one asks again.
    const ArtworkFuture forgotten = provider->artwork(gull, true);
    ASSERT_TRUE(vesk::test::waitUntil([&] { return requestsFor("/search") == 3; }));
    provider->invalidate(gull);
    EXPECT_EQ(forgotten.wait(), std::nullopt);
    setReply("/search", {200, answer({song("Gull Song", imageURL("/a/100x100bb.jpg"))})});
    EXPECT_EQ(provider->artwork(gull, true).wait(), image);
    EXPECT_EQ(requestsFor("/search"), 4);
}

TEST_F(ArtworkOnlineSearchTest, EveryProviderOfTheProcessKeepsOneGapBetweenRequestStarts)
{
    // No results means no image requests, so the log holds searches only.
    setReply("/search", {200, answer({}), 0ms});
    auto other = makeProvider(ArtworkSearchGate::shared());
    provider = makeProvider(ArtworkSearchGate::shared());
    const ArtworkFuture first = provider->artwork(track(QStringLiteral("Tide Line")), true);
    ASSERT_TRUE(vesk::test::waitUntil([&] { return requestsFor("/search") == 1; }));
    // The second provider asks a second after the first search arrived. Were the gap counted from
    // that moment, the starts would lie a second further apart.
    std::this_thread::sleep_for(1000ms);
    const ArtworkFuture second = other->artwork(track(QStringLiteral("Gull Song")), true);
    EXPECT_EQ(first.wait(), std::nullopt);
    EXPECT_EQ(second.wait(), std::nullopt);
    const auto searches = log();
    ASSERT_EQ(searches.size(), 2u);
    // The gate lets a request go before it reaches the server, so allow a
    // little for the first one's way there.
    EXPECT_GE(searches[1].at - searches[0].at, 3000ms);
    EXPECT_LT(searches[1].at - searches[0].at, 4500ms) << "timed from the first start, not its end";
}

} // namespace
