/*
 * Runs a podcast store against a loopback HTTP server and checks how feeds enter its list, are
 * refreshed, merged, removed or refused. The fixture prepares the preferences first and then
 * builds the store on a scratch folder; its helpers turn the callback-based calls into blocking
 * ones by waiting until the callback has filled a local optional. The tests then compare the list,
 * the status text and the counts handed to the callback. Merging is tested without the server, by
 * passing parsed feeds straight to the store. Calls that must act before any reply arrives are
 * checked right after they return, with no wait in between.
 */
#include <podcasts/PodcastDefaultFeeds.h>
#include <podcasts/PodcastStore.h>

#include <platform/VeskPreferences.h>

#include <QFile>

#include "support/LoopbackHttpServer.h"
#include "support/QtTestPrinters.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace vesk;
using Connection = test::LoopbackHttpServer::Connection;
using test::waitUntil;

namespace {

// A feed of `count` episodes whose ids and titles carry `tag`.
QByteArray feedDocument(const QByteArray& title, int count, const QByteArray& tag = "e")
{
    QByteArray items;
    for (int i = 0; i < count; ++i) {
        // Used for both the id and the title: with the default tag, a count of 2 gives e0 and e1.
        const QByteArray n = tag + QByteArray::number(i);
        // The texts are pasted in unescaped, so titles and tags passed here must hold no XML
        // markup characters.
        items += "<item><guid>" + n + "</guid><title>" + n + "</title><enclosure url=\"http://media.example/" + n
            + ".mp3\" type=\"audio/mpeg\"/></item>";
    }
    return "<rss><channel><title>" + title + "</title>" + items + "</channel></rss>";
}

// Serves "/feed/<name>" as a feed titled <name>; names starting with "bad"
// answer 404; "/slow/<name>" answers after `slowMilliseconds`.
class FeedServer {
public:
    // Declared before the server, so it is initialised before a request can read it and is
    // destroyed after the server.
    std::atomic<int> slowMilliseconds = 600;
    test::LoopbackHttpServer server{[this](Connection& connection) { serve(connection); }, 200};

    QUrl feed(const QString& name) const { return server.url(QStringLiteral("/feed/") + name); }

private:
    void serve(Connection& connection)
    {
        const QByteArray target = connection.request().target;
        // The feed name is whatever follows the last slash, so "/feed/One" and "/slow/One" both
        // serve a feed titled "One".
        const QByteArray name = target.mid(target.lastIndexOf('/') + 1);
        if (target.startsWith("/slow/"))
            connection.pause(std::chrono::milliseconds(slowMilliseconds.load()));
        // The check looks at the name alone, so a "bad" name under "/slow/" waits first and then
        // answers 404.
        if (name.startsWith("bad")) {
            connection.send(test::LoopbackHttpServer::head(404, {{"Content-Length", "0"}}));
            return;
        }
        // The body is built before the head because Content-Length needs its size. Each feed has
        // two episodes, which is the count the subscribing test expects.
        const QByteArray body = feedDocument(name, 2);
        connection.send(test::LoopbackHttpServer::head(200, {{"Content-Length", QByteArray::number(body.size())}})
            + body);
    }
};

// Gives each test its own folder, preferences, store and server. Members are destroyed in reverse
// order, so the store goes before the preferences and the folder name it was built from.
class FeedFlowTest : public ::testing::Test {
protected:
    QString folder = test::makeScratchFolder(QStringLiteral("podcast-flow"));
    VeskPreferences preferences{folder + QStringLiteral("/preferences.json")};
    // Held by pointer because the store may only be built in SetUp, after the preference has been
    // written.
    std::unique_ptr<PodcastStore> store;
    FeedServer feeds;

    void SetUp() override
    {
        ASSERT_TRUE(feeds.server.isListening());
        // Must come before the store is built: the tests count subscriptions from an empty list,
        // for example exactly one after the first subscribe.
        preferences.setInteger(QString::fromLatin1(PodcastDefaultFeeds::kSeedVersionPreferenceKey), 2);
        store = std::make_unique<PodcastStore>(folder, preferences);
    }

    // Subscribes and waits for the answer. If none arrives in time, the expectation fails and an
    // error is returned, so a caller that asserts success stops as well.
    VeskStatus subscribe(const QUrl& url)
    {
        std::optional<VeskStatus> outcome;
        store->subscribe(url, [&](VeskStatus status) { outcome = std::move(status); });
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }));
        return outcome.value_or(VeskError::generic(QStringLiteral("no answer")));
    }

    // Returns the imported and failed counts of an import. A timeout gives -1 and -1, which no
    // expected result can equal; the longer wait leaves room for lists with many feeds.
    std::pair<int, int> import(const QStringList& files)
    {
        std::optional<std::pair<int, int>> counts;
        store->importOPML(files, [&](const PodcastOpmlImportOutcome& o) { counts = {o.imported, o.failed}; });
        EXPECT_TRUE(waitUntil([&] { return counts.has_value(); }, std::chrono::seconds(60)));
        return counts.value_or(std::pair(-1, -1));
    }

    // Uses EXPECT rather than ASSERT because the ASSERT macros need a function returning void. The
    // file is closed when the QFile goes out of scope, so its content is in place before a test
    // imports it.
    QString writeFile(const QString& name, const QByteArray& content)
    {
        const QString path = folder + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // `count` subscriptions to feeds of another host.
    void fill(int count)
    {
        // The list replaces what the store held, so fill(0) empties it. The addresses are never
        // requested by the tests that only need the list to have a certain length.
        QList<PodcastSubscription> list;
        for (int i = 0; i < count; ++i)
            list.append(*PodcastDefaultFeeds::defaultSubscription(
                QStringLiteral("https://other.example/%1").arg(i), QStringLiteral("s%1").arg(i)));
        store->setSubscriptions(list);
    }
};

} // namespace

TEST_F(FeedFlowTest, SubscribingAddsOrRefreshesByAddressKey)
{
    std::optional<VeskStatus> outcome;
    // Called directly instead of through the helper, because the loading text has to be read
    // before the answer arrives.
    store->subscribe(feeds.feed(QStringLiteral("One")), [&](VeskStatus status) { outcome = status; });
    EXPECT_EQ(store->statusText(), QStringLiteral("Loading 127.0.0.1\u2026"));
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(*outcome);
    EXPECT_EQ(store->statusText(), QString());
    ASSERT_EQ(store->subscriptions().size(), 1);
    EXPECT_EQ(store->subscriptions()[0].title, QStringLiteral("One"));
    EXPECT_EQ(store->subscriptions()[0].episodes.size(), 2);

    // The same feed spelled with an upper-case scheme and a fragment.
    QUrl same = feeds.feed(QStringLiteral("One"));
    // Scheme case and fragment do not make a different feed, so the subscription is refreshed in
    // place and the count stays at one.
    same.setScheme(QStringLiteral("HTTP"));
    same.setFragment(QStringLiteral("top"));
    ASSERT_TRUE(subscribe(same));
    ASSERT_EQ(store->subscriptions().size(), 1);
    // The stored address takes the newest spelling, even though the match ignored the fragment.
    EXPECT_EQ(store->subscriptions()[0].feedURL.fragment(), QStringLiteral("top"));

    const struct {
        QUrl url;
        const char* message;
    } failures[] = {
        {QUrl(QStringLiteral("ftp://127.0.0.1/feed")), "Enter a valid HTTP or HTTPS podcast feed URL."},
        {feeds.feed(QStringLiteral("bad")), "The podcast server returned HTTP 404."},
    };
    // The first address is refused for its scheme, the second by the server's answer. Neither may
    // leave an entry behind, so the count is still one after the loop.
    for (const auto& failure : failures) {
        const VeskStatus status = subscribe(failure.url);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().message, QString::fromUtf8(failure.message));
    }
    EXPECT_EQ(store->subscriptions().size(), 1);
}

TEST_F(FeedFlowTest, LimitAndRemovalWhileLoading)
{
    // One short of the limit of 1000: "Last" takes the final place and "Extra" is the first feed
    // too many.
    fill(999);
    ASSERT_TRUE(subscribe(feeds.feed(QStringLiteral("Last"))));
    const int requests = feeds.server.connectionCount();
    const VeskStatus refused = subscribe(feeds.feed(QStringLiteral("Extra")));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, QStringLiteral("The podcast subscription limit was reached."));
    EXPECT_EQ(feeds.server.connectionCount(), requests); // refused before any request
    // A feed already in the list is still refreshed.
    EXPECT_TRUE(subscribe(feeds.feed(QStringLiteral("Last"))));

    fill(0);
    // The first subscribe waits until the feed is in the list. The second call is then a refresh
    // that the server holds back for 600 ms, which leaves time to remove the subscription while it
    // is loading.
    ASSERT_TRUE(subscribe(feeds.server.url(QStringLiteral("/slow/Gone"))));
    std::optional<VeskStatus> outcome;
    store->subscribe(feeds.server.url(QStringLiteral("/slow/Gone")), [&](VeskStatus status) { outcome = status; });
    store->removeSubscriptions({store->subscriptions()[0].id});
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    // The late answer counts as a success but must not bring the removed feed back.
    EXPECT_TRUE(*outcome);
    EXPECT_TRUE(store->subscriptions().isEmpty());
}

TEST_F(FeedFlowTest, RefreshCountsFailures)
{
    // Covers the plural, the singular and the empty status text; the number of failing feeds is
    // also the index into the expected texts below.
    for (const int failing : {2, 1, 0}) {
        fill(0);
        for (int i = 0; i < 12; ++i)
            ASSERT_TRUE(subscribe(feeds.feed(QStringLiteral("f%1").arg(i))));
        // Feeds that now fail to load.
        QList<PodcastSubscription> list = store->subscriptions();
        // The feeds are subscribed with working addresses first, since a failing one would never
        // be added. Only then are the addresses in this copy of the list changed and the copy
        // handed back to the store.
        for (int i = 0; i < failing; ++i)
            list[i].feedURL = feeds.feed(QStringLiteral("bad%1").arg(i));
        store->setSubscriptions(list);

        store->refreshAll();
        EXPECT_TRUE(store->isRefreshing());
        // Starts at -1 so that the zeros below prove the callback ran. It has to run before
        // importOPML returns, because the result is compared without waiting.
        std::pair<int, int> blocked{-1, -1};
        store->importOPML({}, [&](const PodcastOpmlImportOutcome& o) { blocked = {o.imported, o.failed}; });
        EXPECT_EQ(blocked, std::pair(0, 0));
        ASSERT_TRUE(waitUntil([&] { return !store->isRefreshing(); }));
        const char* expected[] = {"", "1 feed could not be refreshed.", "2 feeds could not be refreshed."};
        EXPECT_EQ(store->statusText(), QString::fromUtf8(expected[failing]));
    }
}

TEST_F(FeedFlowTest, MergeKeepsWhatTheUserDid)
{
    const QUrl url(QStringLiteral("https://feeds.example/show"));
    ParsedPodcastFeed first;
    first.title = QStringLiteral("Show");
    for (const char* id : {"a", "b"})
        first.episodes.append(PodcastEpisode::make(QString::fromLatin1(id), QString::fromLatin1(id),
            QUrl(QStringLiteral("https://media.example/") + QString::fromLatin1(id)), std::nullopt, std::nullopt,
            QString(), false, std::nullopt));
    // An address that is not in the list yet adds a subscription; the later call with the same
    // address merges into it.
    store->applyParsedFeed(first, url);
    const QUuid id = store->subscriptions()[0].id;
    // Marks both episodes, so the merge has a user's change to preserve on one that stays in the
    // feed and on one that leaves it.
    store->updateEpisode(id, QStringLiteral("a"), true);
    store->updateEpisode(id, QStringLiteral("b"), true);

    // "b" left the feed, "a" came back with a new title; the title is empty.
    ParsedPodcastFeed second;
    second.episodes.append(PodcastEpisode::make(QStringLiteral("a"), QStringLiteral("A again"),
        QUrl(QStringLiteral("https://media.example/a")), std::nullopt, std::nullopt, QString(), false, std::nullopt));
    store->applyParsedFeed(second, url);
    const PodcastSubscription merged = store->subscriptions()[0];
    // An empty title in the new document does not overwrite the known one.
    EXPECT_EQ(merged.title, QStringLiteral("Show"));
    ASSERT_EQ(merged.episodes.size(), 2);
    for (const PodcastEpisode& episode : merged.episodes) {
        // Both marks survive, although the parsed "a" came in with false: the feed supplies the
        // title, the store keeps the played state.
        EXPECT_TRUE(episode.isPlayed) << episode.id.toStdString();
        if (episode.id == QLatin1String("a")) {
            EXPECT_EQ(episode.title, QStringLiteral("A again"));
        }
    }

    // 1990 stored and 100 new episodes keep the first 2000.
    ParsedPodcastFeed many;
    // 1990 + 100 makes 2090, so 90 episodes have to go. Only the resulting count is checked here,
    // not which ones remain.
    for (int i = 0; i < 1990; ++i)
        many.episodes.append(PodcastEpisode::make(QStringLiteral("old%1").arg(i), QStringLiteral("old"),
            QUrl(QStringLiteral("https://media.example/o%1").arg(i)), std::nullopt, std::nullopt, QString(), false,
            std::nullopt));
    store->applyParsedFeed(many, QUrl(QStringLiteral("https://feeds.example/many")));
    ParsedPodcastFeed more;
    for (int i = 0; i < 100; ++i)
        more.episodes.append(PodcastEpisode::make(QStringLiteral("new%1").arg(i), QStringLiteral("new"),
            QUrl(QStringLiteral("https://media.example/n%1").arg(i)), std::nullopt, std::nullopt, QString(), false,
            std::nullopt));
    store->applyParsedFeed(more, QUrl(QStringLiteral("https://feeds.example/many")));
    for (const PodcastSubscription& subscription : store->subscriptions()) {
        // Found by its path, as the "Show" subscription is in the list too and the order is not
        // assumed.
        if (subscription.feedURL.path() == QLatin1String("/many")) {
            EXPECT_EQ(subscription.episodes.size(), 2000);
        }
    }
}

TEST_F(FeedFlowTest, OpmlImportSubscribesEachFeedOnce)
{
    const QByteArray one = feeds.feed(QStringLiteral("One")).toEncoded();
    QByteArray upper = one;
    // Replaced in the encoded bytes, because QUrl would turn the scheme back into lower case.
    upper.replace("http://", "HTTP://");
    // Three spellings of "One", one of them with a fragment, sit in a nested outline. "Two"
    // appears here and in the second list, and the last outline has a scheme that is not accepted.
    const QString first = writeFile(QStringLiteral("a.opml"),
        "<opml><body><outline text=\"x\"><outline xmlUrl=\"" + one + "\"/><outline xmlUrl=\"" + upper
            + "\"/><outline xmlUrl=\"" + one + "#frag\"/></outline><outline xmlurl=\""
            + feeds.feed(QStringLiteral("Two")).toEncoded() + "\"/><outline XMLURL=\""
            + feeds.feed(QStringLiteral("Three")).toEncoded() + "\"/><outline xmlUrl=\"ftp://127.0.0.1/x\"/></body></opml>");
    const QString second = writeFile(QStringLiteral("b.opml"),
        "<opml><body><outline xmlUrl=\"" + feeds.feed(QStringLiteral("Two")).toEncoded() + "\"/></body></opml>");
    // Two is "One" plus "Two". The outline spelled XMLURL, the ftp address and the missing file
    // add nothing to either count.
    EXPECT_EQ(import({first, second, folder + QStringLiteral("/missing.opml")}), std::pair(2, 0));
    EXPECT_EQ(store->subscriptions().size(), 2);
    EXPECT_EQ(store->statusText(), QString());
    EXPECT_FALSE(store->isImportingOPML());

    // Already subscribed: refreshed, counted neither way.
    EXPECT_EQ(import({second}), std::pair(0, 0));

    // With 990 subscriptions, 20 new feeds: 10 fit, 10 fail.
    fill(990);
    QByteArray outlines;
    for (int i = 0; i < 20; ++i)
        outlines += "<outline xmlUrl=\"" + feeds.feed(QStringLiteral("n%1").arg(i)).toEncoded() + "\"/>";
    const QString twenty = writeFile(QStringLiteral("c.opml"), "<opml><body>" + outlines + "</body></opml>");
    EXPECT_EQ(import({twenty}), std::pair(10, 10));
    EXPECT_EQ(store->subscriptions().size(), 1000);
    // A refresh cannot start while an import runs.
    fill(1);
    // Both calls happen without waiting in between, so the import is still running when the
    // refresh is asked for and ignored. The final wait lets it finish before the fixture goes
    // away.
    store->importOPML({twenty});
    store->refreshAll();
    EXPECT_FALSE(store->isRefreshing());
    ASSERT_TRUE(waitUntil([&] { return !store->isImportingOPML(); }, std::chrono::seconds(60)));
}

// A refused list reaches the caller with its reason, as a feed's failure
// does; the other lists are imported all the same.
TEST_F(FeedFlowTest, OpmlImportTellsWhyAListWasRefused)
{
    // The feed address is reachable only through the entity, so importing anything from this list
    // would mean the entity had been expanded.
    const QString refused = writeFile(QStringLiteral("entity.opml"),
        "<?xml version=\"1.0\"?><!DOCTYPE opml [<!ENTITY x \"" + feeds.feed(QStringLiteral("X")).toEncoded()
            + "\">]><opml><body><outline xmlUrl=\"&x;\"/></body></opml>");
    const QString good = writeFile(QStringLiteral("good.opml"),
        "<opml><body><outline xmlUrl=\"" + feeds.feed(QStringLiteral("One")).toEncoded() + "\"/></body></opml>");
    // The refused list runs alone first and imports nothing, so "One" is still new when the second
    // round adds the good list.
    for (const QStringList& files : {QStringList {refused}, QStringList {refused, good}}) {
        std::optional<PodcastOpmlImportOutcome> outcome;
        store->importOPML(files, [&](const PodcastOpmlImportOutcome& o) { outcome = o; });
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, std::chrono::seconds(60)));
        // One file in each round is refused and every other brings one new feed: 0 for one file, 1
        // for two.
        EXPECT_EQ(outcome->imported, files.size() - 1);
        // A refused list is not a failed feed; it shows up only among the refusals, once, with its
        // file name and the reason.
        EXPECT_EQ(outcome->failed, 0);
        EXPECT_EQ(outcome->refusals,
            QStringList {QStringLiteral("The subscription list \u201Centity.opml\u201D is not valid XML "
                                        "(line 1: XML entity declarations are not allowed).")});
    }
}
