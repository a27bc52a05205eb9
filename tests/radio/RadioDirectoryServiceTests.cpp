/*
 * Runs directory searches against an HTTP server on loopback and checks the merged station list,
 * the queries sent and the errors returned. Each test fills the answers and statuses of a
 * Directory and then searches through a service built on its address. The server's handler chooses
 * the reply by the search field found in the request and records the query. Replies have to be set
 * before the search that needs them, because the handler reads both maps without taking the lock.
 */
#include <radio/RadioDirectoryService.h>

#include <support/LoopbackHttpServer.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace vesk;
using Failure = RadioDirectoryService::Failure;

namespace {

// The id is built from the name, so two entries with different names differ in id even when they
// share a stream. Merging "Shared" with "Shared better" therefore has to rest on the address.
QJsonObject entry(const char* name, const char* url, int votes, int clicks = 0)
{
    return QJsonObject { { "name", name }, { "url_resolved", url }, { "votes", votes }, { "clickcount", clicks },
        { "stationuuid", QStringLiteral("id-") + QLatin1String(name) } };
}

// The directory on loopback: one answer per search field.
struct Directory {
    // A field without an answer gets "[]", a valid empty list, so a test sets only the fields it
    // cares about.
    QMap<QString, QByteArray> answers; // field -> body
    QMap<QString, int> statuses;
    QMutex lock;
    QList<QUrlQuery> queries;
    // Declared last on purpose: members are destroyed in reverse order, so the server goes before
    // the maps, lock and list its handler uses through this.
    test::LoopbackHttpServer server { [this](test::LoopbackHttpServer::Connection& c) {
        const QUrl target(QString::fromLatin1(c.request().target));
        const QUrlQuery query(target);
        QString field;
        for (const char* f : { "name", "country", "tag" }) {
            if (query.hasQueryItem(QLatin1String(f)))
                field = QLatin1String(f);
        }
        {
            // Held for the append alone, so the lock is free again before the reply is sent.
            QMutexLocker locker(&lock);
            queries.append(query);
        }
        const int status = statuses.value(field, 200);
        const QByteArray body = answers.value(field, "[]");
        c.send(test::LoopbackHttpServer::head(status, { { "Content-Length", QByteArray::number(body.size()) } }));
        c.send(body);
    } };
    RadioDirectoryService service() { return RadioDirectoryService(server.url(QString())); }
};

QByteArray json(const QJsonArray& array)
{
    return QJsonDocument(array).toJson();
}

QStringList names(const QList<RadioDirectoryResult>& results)
{
    QStringList list;
    for (const auto& r : results)
        list << r.station.name;
    return list;
}

} // namespace

TEST(RadioDirectoryService, MergesThreeAnswersWithoutRepeatedStreams)
{
    Directory d;
    QJsonObject noCheck = entry("NoCheck", "http://s.example/nocheck", 1);
    noCheck.remove(QStringLiteral("stationuuid"));
    QJsonObject broken = entry("Broken", "http://s.example/broken", 99);
    // A failed last check keeps the station out, even though its 99 votes would have put it first.
    broken.insert(QStringLiteral("lastcheckok"), 0);
    QJsonObject tagged = entry("Tagged", "http://s.example/tagged", 2);
    tagged.insert(QStringLiteral("tags"), QStringLiteral("jazz,,blues,"));
    tagged.insert(QStringLiteral("bitrate"), 0);
    // Replaces the 2 votes given above. A negative count is read as 0, which sorts Tagged behind
    // NoCheck with its 1 vote.
    tagged.insert(QStringLiteral("votes"), -4);
    // Dup's address equals b-equal's apart from host case and fragment, so it must not appear as a
    // second station.
    d.answers[QStringLiteral("name")] = json({ entry("Shared", "http://s.example/shared", 5), noCheck, broken,
        entry("Ftp", "ftp://s.example/x", 50), entry("NoHost", "http:///x", 50), entry("b-equal", "http://s.example/b", 3, 7),
        entry("Dup", "http://S.EXAMPLE/b#frag", 40) });
    d.answers[QStringLiteral("country")] = json({ entry("A-equal", "http://s.example/a", 3, 7), tagged });
    d.answers[QStringLiteral("tag")] = json({ entry("Shared better", "http://s.example/shared", 8) });

    auto results = d.service().search(QStringLiteral("  jazz & blues=1 "), 1000);
    ASSERT_TRUE(results) << results.error().message.toStdString();
    // Votes decide first: 8, 3, 3, 1, 0. A-equal and b-equal tie on 3 votes and 7 clicks, and A
    // comes before b.
    EXPECT_EQ(names(*results), (QStringList { "Shared better", "A-equal", "b-equal", "NoCheck", "Tagged" }));
    const auto& noCheckResult = (*results)[3];
    // Without a stationuuid the stream address serves as the id.
    EXPECT_EQ(noCheckResult.id, QStringLiteral("http://s.example/nocheck"));
    const auto& taggedResult = (*results)[4];
    EXPECT_EQ(taggedResult.votes, 0);
    // A bitrate of 0 means unknown and leaves the value unset.
    EXPECT_FALSE(taggedResult.station.bitrateKbps);
    EXPECT_EQ(taggedResult.station.tags, (QStringList { "blues", "jazz" }));

    ASSERT_EQ(d.queries.size(), 3);
    for (const QUrlQuery& q : d.queries) {
        // The caller asked for 1000, but each request is held to 250.
        EXPECT_EQ(q.queryItemValue(QStringLiteral("limit")), QStringLiteral("250"));
        EXPECT_EQ(q.queryItemValue(QStringLiteral("order")), QStringLiteral("votes"));
        // The text's "&" and "=" stay inside its own value.
        EXPECT_EQ(q.queryItems().size(), 5);
        EXPECT_EQ(q.queryItems(QUrl::FullyDecoded).first().second, QStringLiteral("jazz & blues=1"));
    }

    // A limit of 0 is raised to 1: several stations are on offer and exactly one comes back.
    auto one = d.service().search(QStringLiteral("jazz"), 0);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->size(), 1);
}

TEST(RadioDirectoryService, Failures)
{
    {
        Directory d;
        EXPECT_TRUE(RadioDirectoryService::is(d.service().search(QStringLiteral(" \n "), 10).error(), Failure::invalidQuery));
        EXPECT_TRUE(RadioDirectoryService::is(d.service().search(QString(257, QLatin1Char('q')), 10).error(),
            Failure::invalidQuery));
        // Both refusals happen before any request goes out. This has to be checked ahead of the
        // 256-letter search below, the longest text accepted, which does reach the server.
        EXPECT_TRUE(d.queries.isEmpty());
        EXPECT_TRUE(d.service().search(QString(256, QLatin1Char('q')), 10));
    }
    {
        Directory d;
        // One failing field fails the whole search, although the name field has a usable station
        // to offer.
        d.statuses[QStringLiteral("country")] = 503;
        d.answers[QStringLiteral("name")] = json({ entry("Fine", "http://s.example/fine", 1) });
        auto result = d.service().search(QStringLiteral("x"), 10);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, QStringLiteral("The radio directory returned HTTP 503."));
    }
    {
        Directory d;
        QJsonArray many;
        // 251 records with distinct addresses are one more than was asked for. The answer is
        // refused, not cut down to 250.
        for (int i = 0; i < 251; ++i)
            many.append(entry("s", QStringLiteral("http://s.example/%1").arg(i).toLatin1().constData(), 1));
        d.answers[QStringLiteral("tag")] = json(many);
        auto result = d.service().search(QStringLiteral("x"), 10);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, QStringLiteral("The radio directory returned more than 250 stations."));
    }
    {
        Directory d;
        // Valid JSON with a number where the address text belongs counts as an invalid response,
        // just like the unparsable body below.
        d.answers[QStringLiteral("name")] = json({ QJsonObject { { "url_resolved", 5 } } });
        EXPECT_TRUE(RadioDirectoryService::is(d.service().search(QStringLiteral("x"), 10).error(), Failure::invalidResponse));
        d.answers[QStringLiteral("name")] = "{not json";
        EXPECT_TRUE(RadioDirectoryService::is(d.service().search(QStringLiteral("x"), 10).error(), Failure::invalidResponse));
    }
}
