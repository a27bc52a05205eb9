#pragma once

// What the radio window's tests share: the window over an application state
// whose station file lies in a data folder of its own, with network services
// pointed at loopback servers; and a station directory on loopback whose
// answers each search text decides.

#include "ui/radio/InternetRadioView.h"
#include "ui/radio/InternetRadioViewState.h"
#include "ui/radio/RadioWindowServices.h"

#include "radio/InternetRadioStore.h"
#include "radio/RadioStationFile.h"

#include "state/AppStateTestSupport.h"

#include "support/LoopbackHttpServer.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>
#include <QUrlQuery>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>

namespace vesk::test {

// A stream nobody answers: its port on the loopback address is closed.
inline const QString kSilentStream = QStringLiteral("http://127.0.0.1:9/live");

// A station of its own stream (on the silent port, its path named after it)
// unless `url` is given.
inline InternetRadioStation radioStation(const QString& name, const QString& url = {},
    const QStringList& tags = {}, std::optional<QUrl> homepage = std::nullopt)
{
    const QUrl stream = url.isEmpty() ? QUrl(kSilentStream + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(name)))
                                      : QUrl(url);
    return InternetRadioStation::make(QUuid::createUuid(), name, stream, homepage, std::nullopt, QString(), tags,
        QStringLiteral("MP3"), 128, std::nullopt, false, QDateTime::currentDateTimeUtc());
}

// Points the data folder (where the station file lives) at a folder of its
// own for the life of the scope.
class ScratchDataHome {
public:
    ScratchDataHome()
        : m_previous(qgetenv("XDG_DATA_HOME"))
    {
        setenv("XDG_DATA_HOME", QFile::encodeName(makeScratchFolder(QStringLiteral("radio-data"))).constData(), 1);
    }
    ~ScratchDataHome() { setenv("XDG_DATA_HOME", m_previous.constData(), 1); }

private:
    QByteArray m_previous;
};

// The public station directory on loopback. A search for a text that has an
// answer gets it (after its delay, with its status); any other text finds
// nothing.
class LoopbackDirectory {
public:
    struct Answer {
        QJsonArray stations;
        int status = 200;
        std::chrono::milliseconds delay{0};
    };

    void setAnswer(const QString& text, Answer answer)
    {
        std::lock_guard lock(m_mutex);
        m_answers[text] = std::move(answer);
    }
    QUrl baseURL() const { return m_server.url(QString()); }

    static QJsonObject entry(const QString& name, const QString& url, int votes, const QString& country = {})
    {
        return QJsonObject{{"name", name}, {"url_resolved", url}, {"votes", votes}, {"country", country},
            {"stationuuid", QStringLiteral("id-") + name}, {"codec", "MP3"}, {"bitrate", 128}};
    }

private:
    void serve(LoopbackHttpServer::Connection& c)
    {
        const QUrlQuery query(QUrl(QString::fromLatin1(c.request().target)));
        QString text;
        for (const char* field : {"name", "country", "tag"}) {
            if (query.hasQueryItem(QLatin1String(field)))
                text = query.queryItemValue(QLatin1String(field), QUrl::FullyDecoded);
        }
        Answer answer;
        {
            std::lock_guard lock(m_mutex);
            const auto found = m_answers.find(text);
            if (found != m_answers.end())
                answer = found->second;
        }
        if (answer.delay.count() > 0 && !c.pause(answer.delay))
            return;
        // Every field gets the same stations; the service merges them.
        const QByteArray body = answer.status == 200 ? QJsonDocument(answer.stations).toJson() : QByteArray();
        c.send(LoopbackHttpServer::head(answer.status, {{"Content-Length", QByteArray::number(body.size())}}));
        c.send(body);
    }

    std::mutex m_mutex;
    std::map<QString, Answer> m_answers;
    LoopbackHttpServer m_server{[this](LoopbackHttpServer::Connection& c) { serve(c); }, 64};
};

// Writes `stations` as the station file of the data folder in force, for
// a store made after it; nothing for none.
inline bool writeSavedStations(const QList<InternetRadioStation>& stations)
{
    if (stations.isEmpty())
        return true;
    const QString file = RadioStationFile::defaultPath();
    return QDir().mkpath(QFileInfo(file).absolutePath()) && RadioStationFile::write(stations, file);
}

// A saved list long enough for the store to read it in the background.
inline QList<InternetRadioStation> longStationList(int count = 1500)
{
    QList<InternetRadioStation> stations;
    for (int i = 0; i < count; ++i)
        stations << radioStation(QStringLiteral("Station %1 of the long list").arg(i));
    return stations;
}

// The radio window over a state of its own, its directory at `directory`;
// the station file holds `saved` when it is given.
struct RadioWindowHarness {
    explicit RadioWindowHarness(
        QUrl directory = QUrl(QStringLiteral("http://127.0.0.1:9")), const QList<InternetRadioStation>& saved = {})
        : wroteSaved(writeSavedStations(saved))
        , services{RadioDirectoryService(std::move(directory)), {}, {}}
    {
        // Stopping the radio puts the queue back, as in the program.
        state.sessionServices->restoresQueue = true;
        openWindow();
    }
    ~RadioWindowHarness()
    {
        view.reset();
        // The services of a task still running live here.
        QThreadPool::globalInstance()->waitForDone();
    }

    // Builds the window anew, as after it was closed and opened again.
    void openWindow()
    {
        view.reset();
        view = std::make_unique<InternetRadioView>(*state.state, state.sessionStores(), state.globalHotKeys(), services);
        view->resize(900, 600);
        view->state().openURL = [this](const QUrl& url) { openedURLs.append(url); };
    }

    AppState& appState() { return *state.state; }
    InternetRadioViewState& window() { return view->state(); }
    InternetRadioStore& store() { return state.sessionStores().radio(); }

    // The saved stations become `stations` (the store sorts them).
    void replaceStations(const QList<InternetRadioStation>& stations)
    {
        QSet<QUuid> ids;
        for (const InternetRadioStation& s : store().stations())
            ids.insert(s.id);
        store().removeStations(ids);
        for (const InternetRadioStation& s : stations)
            store().add(s);
    }
    QStringList stationNames()
    {
        QStringList names;
        for (const InternetRadioStation& s : store().stations())
            names << s.name;
        return names;
    }

    ScratchDataHome dataHome;
    bool wroteSaved = false;
    StateHarness state;
    RadioWindowServices services;
    std::unique_ptr<InternetRadioView> view;
    QList<QUrl> openedURLs;
};

} // namespace vesk::test
