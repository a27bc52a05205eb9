/*
 * Checks how a radio server's answer becomes a verdict on the stream. The first test gives judge()
 * made-up responses, with no network involved; the second covers the text shown for a diagnosis
 * and the reading of a state from text. The last sends diagnose() to a loopback server that
 * chooses its answer by the request's path, so the request, the parsing of the answer and the
 * verdict are tested together.
 */
#include <radio/RadioStreamDiagnosticsService.h>

#include <support/LoopbackHttpServer.h>

#include <gtest/gtest.h>

using namespace vesk;
using State = RadioStreamDiagnosticState;

namespace {

VeskNetworkResponse answer(int status, QList<QPair<QByteArray, QByteArray>> headers)
{
    VeskNetworkResponse response;
    response.statusCode = status;
    response.headers = std::move(headers);
    return response;
}

} // namespace

TEST(RadioStreamDiagnostics, VerdictTable)
{
    struct Case {
        int status;
        QList<QPair<QByteArray, QByteArray>> headers;
        State state;
        std::optional<qint64> bitrate;
    };
    // An audio type, Ogg or a plain byte stream is healthy at 200, whatever the case of header
    // names and values. A web page is only reachable unless an icy header speaks for a stream:
    // "+96" counts as 96, while "0", "128,64", " 128" and a number too large for qint64 count as
    // no bitrate and leave the verdict alone. The status comes first for errors: 404 fails even
    // with audio/mpeg, but 405 and 501 still show a server that answers.
    const std::vector<Case> cases = {
        { 200, { { "Content-Type", "audio/mpeg" } }, State::healthy, {} },
        { 200, { { "Content-Type", "application/ogg" } }, State::healthy, {} },
        { 200, { { "content-type", "audio/aacp" } }, State::healthy, {} },
        { 200, { { "Content-Type", "Application/OCTET-STREAM" } }, State::healthy, {} },
        { 200, { { "Content-Type", "text/html" } }, State::reachable, {} },
        { 200, { { "Content-Type", "text/html" }, { "icy-br", "128" } }, State::healthy, 128 },
        { 200, { { "Content-Type", "text/html" }, { "icy-br", "+96" } }, State::healthy, 96 },
        { 200, { { "Content-Type", "text/html" }, { "icy-br", "0" } }, State::reachable, {} },
        { 200, { { "Content-Type", "text/html" }, { "icy-br", "128,64" } }, State::reachable, {} },
        { 200, { { "Content-Type", "text/html" }, { "icy-br", " 128" } }, State::reachable, {} },
        { 200, { { "Content-Type", "text/html" }, { "icy-br", "99999999999999999999" } }, State::reachable, {} },
        { 200, { { "Content-Type", "text/html" }, { "icy-name", "Jazz" } }, State::healthy, {} },
        { 302, { { "Content-Type", "audio/mpeg" } }, State::healthy, {} },
        { 405, {}, State::reachable, {} },
        { 501, { { "Content-Type", "text/html" } }, State::reachable, {} },
        { 404, { { "Content-Type", "audio/mpeg" } }, State::failed, {} },
        { 500, { { "Content-Type", "audio/mpeg" } }, State::failed, {} },
    };
    const QUrl stream(QStringLiteral("http://radio.example/live"));
    for (const Case& c : cases) {
        const auto d = RadioStreamDiagnosticsService::judge(answer(c.status, c.headers), stream);
        // value() gives an empty pair where the list is too short, so rows with one header or none
        // can be printed as well.
        EXPECT_EQ(d.state, c.state) << c.status << " " << c.headers.value(0).second.constData() << " "
                                    << c.headers.value(1).second.constData();
        EXPECT_EQ(d.icyBitrateKbps, c.bitrate) << c.headers.value(1).second.constData();
        // answer() fills in only a status and headers, so the final address expected is the one
        // passed to judge().
        EXPECT_EQ(d.finalURL, stream);
    }
}

TEST(RadioStreamDiagnostics, SummaryText)
{
    RadioStreamDiagnostic d;
    d.statusCode = 200;
    d.latencyMilliseconds = 85;
    d.contentType = QStringLiteral("audio/mpeg");
    EXPECT_EQ(d.summaryText(), QStringLiteral("HTTP 200 \u00B7 85 ms \u00B7 audio/mpeg"));
    // Missing parts are replaced by words, not left out: an empty type and a status of 0 each get
    // a text of their own, and the latency stays between them.
    d.contentType.clear();
    d.statusCode = 0;
    EXPECT_EQ(d.summaryText(), QStringLiteral("No HTTP status \u00B7 85 ms \u00B7 unknown content type"));
    EXPECT_EQ(radioStreamDiagnosticStateFromText(QStringLiteral("reachable")), State::reachable);
    EXPECT_FALSE(radioStreamDiagnosticStateFromText(QStringLiteral("Healthy")));
}

TEST(RadioStreamDiagnostics, ProbesLoopbackServers)
{
    QByteArray metaDataAsked;
    QByteArray method;
    test::LoopbackHttpServer server([&](test::LoopbackHttpServer::Connection& c) {
        const QByteArray target = c.request().target;
        method = c.request().method;
        if (target == "/icy") {
            metaDataAsked = c.request().header("Icy-MetaData");
            // The status line begins with ICY instead of an HTTP version, as Shoutcast servers
            // send it; the probe must still read status 200 and the headers after it.
            c.send("ICY 200 OK\r\nicy-name: Loopback FM\r\nicy-br: 128\r\nicy-metaint: 16000\r\n"
                   "Content-Type: audio/mpeg\r\n\r\n");
        } else if (target == "/http10") {
            c.send("HTTP/1.0 200 OK\r\nContent-Type: audio/aacp\r\nServer: Loopback\r\n\r\n");
        } else {
            // The path names the status to answer with: "/404" without its slash becomes 404.
            const int status = target.mid(1).toInt();
            c.send(test::LoopbackHttpServer::head(status, { { "Content-Length", "0" } }));
        }
    });
    const RadioStreamDiagnosticsService service;
    auto probe = [&](const QString& path) {
        auto station = InternetRadioStation::fromLiteral(QStringLiteral("s"), server.url(path).toString(), {}, {}, {}, {}, {});
        return service.diagnose(*station);
    };

    auto icy = probe(QStringLiteral("/icy"));
    ASSERT_TRUE(icy) << icy.error().message.toStdString();
    EXPECT_EQ(icy->state, State::healthy);
    EXPECT_EQ(icy->statusCode, 200);
    EXPECT_EQ(icy->icyName, QStringLiteral("Loopback FM"));
    EXPECT_EQ(icy->icyBitrateKbps, 128);
    EXPECT_EQ(metaDataAsked, "1");
    // The handler overwrites this at each request, so it holds the method of the last one made for
    // "/icy".
    EXPECT_EQ(method, "HEAD");
    EXPECT_GE(icy->latencyMilliseconds, 0);

    auto http10 = probe(QStringLiteral("/http10"));
    ASSERT_TRUE(http10);
    EXPECT_EQ(http10->state, State::healthy);
    EXPECT_EQ(http10->server, QStringLiteral("Loopback"));

    for (const auto& [path, state] : std::vector<std::pair<QString, State>> { { "/404", State::failed },
             { "/405", State::reachable }, { "/501", State::reachable }, { "/500", State::failed } }) {
        auto result = probe(path);
        // A bad status is a finding, not an error: even for "/404" diagnose() returns a diagnosis,
        // whose state is then failed.
        ASSERT_TRUE(result) << path.toStdString();
        EXPECT_EQ(result->state, state) << path.toStdString();
    }
}
