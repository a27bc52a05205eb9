#pragma once

// What the podcasts window's tests share: the window, or its state object
// alone, over an application state whose data folder is its own, the
// desktop services it calls recorded, and subscriptions made to order.

#include "ui/podcasts/PodcastsView.h"
#include "ui/podcasts/PodcastsViewState.h"

#include "podcasts/PodcastDefaultFeeds.h"
#include "podcasts/PodcastStore.h"
#include "state/AppStateTestSupport.h"

#include <QFile>
#include <QTest>

#include <memory>

namespace vesk::test {

inline PodcastEpisode podcastEpisode(const QString& id, const QString& title, bool played = false,
    const QString& summary = QString(), std::optional<QString> downloaded = std::nullopt,
    const QString& media = QString())
{
    return PodcastEpisode::make(id, title,
        QUrl(media.isEmpty() ? QStringLiteral("https://media.example/") + id + QStringLiteral(".mp3") : media),
        QDateTime(QDate(2025, 4, 1), QTime(9, 30), Qt::UTC), 1830, summary, played, std::move(downloaded));
}

inline PodcastSubscription podcastSubscription(const QString& title, const QString& feed, QList<PodcastEpisode> episodes,
    const QString& author = QString())
{
    return PodcastSubscription::make(QUuid::createUuid(), QUrl(feed), title, author, std::nullopt, std::move(episodes),
        QDateTime(QDate(2025, 1, 1), QTime(8, 0), Qt::UTC), QDateTime(QDate(2025, 4, 2), QTime(7, 15), Qt::UTC));
}

// A file of `bytes` bytes at `path`.
inline QString writeFile(const QString& path, int bytes = 5)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray(bytes, 'a'));
    return path;
}

// An application state whose data folder (and so whose podcast store) is
// its own; without `seedDefaults` the store starts empty.
class PodcastsHome {
public:
    explicit PodcastsHome(bool seedDefaults)
        : m_savedDataHome(qgetenv("XDG_DATA_HOME"))
        , dataHome(makeSubFolder())
    {
        if (!seedDefaults)
            state.preferences->setInteger(QString::fromLatin1(PodcastDefaultFeeds::kSeedVersionPreferenceKey),
                PodcastDefaultFeeds::kCurrentSeedVersion);
    }
    ~PodcastsHome() { qputenv("XDG_DATA_HOME", m_savedDataHome); }

    AppState& appState() { return *state.state; }

private:
    QByteArray m_savedDataHome;
    static QString makeSubFolder()
    {
        const QString folder = makeScratchFolder(QStringLiteral("podcasts-home"));
        qputenv("XDG_DATA_HOME", folder.toLocal8Bit());
        return folder;
    }

public:
    QString dataHome;
    StateHarness state;
};

// The window's state object alone, no widget; the desktop services it calls
// recorded.
class PodcastsStateHarness : public PodcastsHome {
public:
    PodcastsStateHarness()
        : PodcastsHome(false)
    {
        PodcastsViewState::Services services;
        services.revealFile = [this](const QString& path) { revealed.append(path); };
        services.openURL = [this](const QUrl& url) { opened.append(url); };
        window = std::make_unique<PodcastsViewState>(state.state->sessions(), state.sessionStores(), std::move(services));
    }
    ~PodcastsStateHarness() { window.reset(); }

    PodcastStore& store() { return window->store(); }

    std::unique_ptr<PodcastsViewState> window;
    QStringList revealed;
    QList<QUrl> opened;
};

class PodcastsHarness : public PodcastsHome {
public:
    explicit PodcastsHarness(bool seedDefaults = false)
        : PodcastsHome(seedDefaults)
    {
        PodcastsView::Services services;
        services.closeWindow = [this] { ++closes; };
        services.chooseFiles = [this](const FilePanelSettings& settings, QWidget*) {
            panelTitles.append(settings.title);
            return nextChoice;
        };
        services.revealFile = [this](const QString& path) { revealed.append(path); };
        services.openURL = [this](const QUrl& url) { opened.append(url); };
        view = std::make_unique<PodcastsView>(state.state->sessions(), state.sessionStores(), std::move(services));
        view->resize(980, 640);
    }
    ~PodcastsHarness() { view.reset(); }

    PodcastStore& store() { return view->store(); }
    QString downloadsFolder() { return store().downloadsDirectoryPath(); }

    bool show()
    {
        view->show();
        return QTest::qWaitForWindowExposed(view.get());
    }

    std::unique_ptr<PodcastsView> view;
    int closes = 0;
    QStringList panelTitles;
    std::optional<QList<QUrl>> nextChoice;
    QStringList revealed;
    QList<QUrl> opened;
};

} // namespace vesk::test
