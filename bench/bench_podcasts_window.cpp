// Typing into "Search episodes" of the podcasts window over a large store.
//
// A "Podcasts.json" near its 16 MiB limit is written before the clock
// starts: 1,000 subscriptions, one of them with 2,000 episodes whose
// summaries hold 12 MB and of which 700 are downloaded (their files exist).
// The real window (offscreen) shows that subscription, and 20 keystrokes
// are typed into the search field; each is timed from the key event to the
// episode rows repainted.
//
// Then, with the search cleared and all 2,000 episodes selected, "Mark
// Played" in the action bar is clicked, timed from the click to the rows
// repainted with every episode shown played (a quarter of them were played
// before); "Mark Unplayed" follows, timed the same way, as a check.
//
// Last, a show of 2,000 episodes served by a loopback HTTP server takes the
// large one's place; all its episodes are selected and "Download" in the
// action bar is clicked. From the click until every episode is recorded as
// downloaded, the longest time the main thread's event loop stood still is
// measured (the window must stay responsive while the downloads complete).
//
// Prints one line per keystroke and per marking; the last line is
//   key_p99_ms=<99th percentile> key_max_ms=<slowest keystroke> mark_2000_ms=<marking all played>
//   download_2000_stall_ms=<longest stall while downloading> download_2000_s=<until all were in>
// With --keep DIR it leaves DIR/Podcasts.json (which the store loads
// unchanged), DIR/queries.txt (the search text after each keystroke, one
// per line) and DIR/rows.txt (the number of episodes shown after each).
#include "BenchStallWatch.h"
#include "BenchWords.h"

#include "podcasts/PodcastDefaultFeeds.h"
#include "podcasts/PodcastRecordLimits.h"
#include "podcasts/PodcastStore.h"
#include "platform/VeskPreferences.h"
#include "state/appstate/AppState.h"
#include "state/appstate/StateServices.h"
#include "state/sessions/SessionStores.h"
#include "state/sessions/TemporarySessions.h"
#include "ui/podcasts/PodcastBottomPanel.h"
#include "ui/podcasts/PodcastEpisodeTableModel.h"
#include "ui/podcasts/PodcastsView.h"

#include "support/LoopbackHttpServer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

using namespace vesk;

namespace {

constexpr int kSubscriptions = 1000;
constexpr int kLargeEpisodes = 2000;
constexpr int kDownloaded = 700;
constexpr qsizetype kLargeSummaryBytes = 6000; // 2,000 of them: 12 MB
constexpr int kSmallEpisodes = 2;
constexpr qsizetype kSmallSummaryBytes = 1450;
const QString kQuery = QStringLiteral("midnight garden echo"); // 20 keystrokes
constexpr int kDownloadEpisodes = 2000;
constexpr qsizetype kEpisodeBytes = 4096;

QString summaryOf(std::mt19937& random, qsizetype bytes)
{
    QString text;
    while (text.toUtf8().size() < bytes)
        text += bench::words(random, 40) + QLatin1Char(' ');
    return text.trimmed();
}

QList<PodcastSubscription> makeSubscriptions(const QString& downloads)
{
    std::mt19937 random(42);
    const QDateTime added(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    QList<PodcastSubscription> list;
    for (int s = 0; s < kSubscriptions; ++s) {
        const QUuid id = QUuid::createUuid();
        const bool large = s == 0;
        QList<PodcastEpisode> episodes;
        const int count = large ? kLargeEpisodes : kSmallEpisodes;
        QDir().mkpath(downloads + QLatin1Char('/') + id.toString(QUuid::WithoutBraces));
        for (int e = 0; e < count; ++e) {
            const QString episodeID = QStringLiteral("episode-%1").arg(e);
            std::optional<QString> downloaded;
            if (large && e % 2 == 0 && e / 2 < kDownloaded) {
                downloaded = downloads + QLatin1Char('/') + id.toString(QUuid::WithoutBraces) + QLatin1Char('/')
                    + episodeID + QStringLiteral(".mp3");
                QFile file(*downloaded);
                if (file.open(QIODevice::WriteOnly))
                    file.write("ID3");
            }
            episodes.append(PodcastEpisode::make(episodeID, bench::words(random, 5),
                QUrl(QStringLiteral("https://media.example/%1/%2.mp3").arg(s).arg(e)),
                added.addDays(e), 600 + e, summaryOf(random, large ? kLargeSummaryBytes : kSmallSummaryBytes),
                e % 4 == 0, downloaded));
        }
        list.append(PodcastSubscription::make(id, QUrl(QStringLiteral("https://feeds.example/show-%1.xml").arg(s)),
            large ? QStringLiteral("The Large Show") : bench::words(random, 3), bench::words(random, 2), std::nullopt,
            std::move(episodes), added, added));
    }
    return list;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(std::ceil(p * double(values.size()))) - 1);
    return values[at];
}

// Counts the paint events of the object it filters.
class PaintCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// Whether every shown row shows `played`.
bool rowsShowPlayed(const PodcastEpisodeTableModel& model, bool played)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.index(row, 0).data(PodcastEpisodeTableModel::PlayedRole).toBool() != played)
            return false;
    }
    return true;
}

// The show whose episodes are downloaded: its feed and its episodes lie on
// the loopback server, so its downloads may go there.
PodcastSubscription downloadShow(const test::LoopbackHttpServer& server)
{
    const QDateTime added(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    QList<PodcastEpisode> episodes;
    for (int e = 0; e < kDownloadEpisodes; ++e) {
        episodes.append(PodcastEpisode::make(QStringLiteral("download-%1").arg(e), QStringLiteral("Download %1").arg(e),
            server.url(QStringLiteral("/episode/%1.mp3").arg(e)), added.addSecs(e), 600, QString(), false,
            std::nullopt));
    }
    return PodcastSubscription::make(QUuid::createUuid(), server.url(QStringLiteral("/feed.xml")),
        QStringLiteral("The Download Show"), QString(), std::nullopt, std::move(episodes), added, added);
}

bool writeLines(const QString& path, const QStringList& lines)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n') > 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The state of this run, never the user's.
    QTemporaryDir home;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        qputenv(name, home.path().toLocal8Bit());
    QFile alsa(home.path() + QStringLiteral("/asound.conf"));
    if (alsa.open(QIODevice::WriteOnly))
        alsa.write("</usr/share/alsa/alsa.conf>\npcm.!default { type null }\n");
    alsa.close();
    qputenv("ALSA_CONFIG_PATH", alsa.fileName().toLocal8Bit());

    QApplication app(argc, argv);
    QString keep;
    const QStringList arguments = app.arguments();
    if (const int at = int(arguments.indexOf(QStringLiteral("--keep"))); at > 0 && at + 1 < arguments.size())
        keep = arguments[at + 1];

    VeskPreferences preferences(home.path() + QStringLiteral("/preferences.json"));
    preferences.setInteger(
        QString::fromLatin1(PodcastDefaultFeeds::kSeedVersionPreferenceKey), PodcastDefaultFeeds::kCurrentSeedVersion);
    const QString data = home.path() + QStringLiteral("/Vesk");
    QString storeFile;
    {
        PodcastStore writer(data, preferences);
        writer.setSubscriptions(makeSubscriptions(writer.downloadsDirectoryPath()));
        writer.schedulePersistence();
        writer.shutdown();
        storeFile = writer.storageFilePath();
    }
    const qint64 fileBytes = QFileInfo(storeFile).size();
    std::printf("Podcasts.json: %lld bytes (limit %lld)\n", qlonglong(fileBytes),
        qlonglong(PodcastRecordLimits::kMaximumStoreFileBytes));

    StateServices::Options options;
    options.preferences = &preferences;
    StateServices services(std::move(options));
    AppState state(services.stateDependencies());
    PodcastsView view(state.sessions(), services.sessionStores());
    view.resize(980, 640);
    view.show();
    QApplication::processEvents();
    for (const PodcastSubscription& subscription : view.store().subscriptions()) {
        if (subscription.episodes.size() == kLargeEpisodes)
            view.selectSubscription(subscription.id);
    }
    QApplication::processEvents();
    const int loaded = int(view.store().subscriptions().size());
    const int shown = view.episodeModel()->rowCount();
    std::printf("loaded %d subscriptions; the shown one has %d episodes\n", loaded, shown);
    if (loaded != kSubscriptions || shown != kLargeEpisodes) {
        std::fprintf(stderr, "the store did not load what was written\n");
        return 1;
    }

    QLineEdit& field = *view.searchField();
    QTableView& table = *view.episodeTable();
    field.setFocus();
    PaintCounter paints;
    table.viewport()->installEventFilter(&paints);
    // The rows repaint in the window's update pass; should that pass not have
    // reached them, they are painted here. The time from `start` until then.
    const auto msUntilRowsShow = [&](std::chrono::steady_clock::time_point start) {
        paints.count = 0;
        QApplication::processEvents();
        if (paints.count == 0)
            table.viewport()->repaint();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    std::vector<double> times;
    QStringList queries;
    QStringList rows;
    for (const QChar c : kQuery) {
        const auto start = std::chrono::steady_clock::now();
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&field, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&field, &release);
        const double ms = msUntilRowsShow(start);
        times.push_back(ms);
        queries.append(field.text());
        rows.append(QString::number(view.episodeModel()->rowCount()));
        std::printf("key %2zu \"%s\": %d rows, %.2f ms\n", times.size(), qPrintable(field.text()),
            view.episodeModel()->rowCount(), ms);
    }

    // Marking every episode of the large subscription.
    field.clear();
    QApplication::processEvents();
    QSet<QString> all;
    for (const PodcastEpisode& episode : view.selectedSubscription()->episodes)
        all.insert(episode.id);
    view.setSelectedEpisodeIDs(all);
    QApplication::processEvents();
    PodcastBottomPanel& bar = *view.bottomPanel();
    double markMs = 0;
    for (const bool played : {true, false}) {
        const auto start = std::chrono::steady_clock::now();
        (played ? bar.markPlayedButton() : bar.markUnplayedButton())->click();
        const double ms = msUntilRowsShow(start);
        const int rowCount = view.episodeModel()->rowCount();
        if (rowCount != kLargeEpisodes || !rowsShowPlayed(*view.episodeModel(), played)) {
            std::fprintf(stderr, "the rows do not show every episode %s\n", played ? "played" : "unplayed");
            return 1;
        }
        std::printf("mark %d episodes %s: %.2f ms\n", rowCount, played ? "played" : "unplayed", ms);
        if (played)
            markMs = ms;
    }

    // Kept before the downloads change the store.
    if (!keep.isEmpty()) {
        QDir().mkpath(keep);
        QFile::remove(keep + QStringLiteral("/Podcasts.json"));
        QFile::copy(storeFile, keep + QStringLiteral("/Podcasts.json"));
        writeLines(keep + QStringLiteral("/queries.txt"), queries);
        writeLines(keep + QStringLiteral("/rows.txt"), rows);
    }

    // Downloading every episode of a show of 2,000.
    const QByteArray body = "ID3" + QByteArray(kEpisodeBytes - 3, '\x55');
    test::LoopbackHttpServer server(
        [&body](test::LoopbackHttpServer::Connection& connection) {
            connection.send(test::LoopbackHttpServer::head(200,
                                {{"Content-Type", "audio/mpeg"}, {"Content-Length", QByteArray::number(body.size())}})
                + body);
        },
        kDownloadEpisodes * 2, std::chrono::seconds(600));
    if (!server.isListening()) {
        std::fprintf(stderr, "the loopback server did not start\n");
        return 1;
    }
    const PodcastSubscription show = downloadShow(server);
    QList<PodcastSubscription> list = view.store().subscriptions();
    list.removeIf([](const PodcastSubscription& s) { return s.episodes.size() == kLargeEpisodes; });
    list.prepend(show);
    view.store().setSubscriptions(list);
    view.selectSubscription(show.id);
    QSet<QString> downloadIDs;
    for (const PodcastEpisode& episode : show.episodes)
        downloadIDs.insert(episode.id);
    view.setSelectedEpisodeIDs(downloadIDs);
    QApplication::processEvents();
    if (view.episodeModel()->rowCount() != kDownloadEpisodes || !bar.downloadButton()->isEnabled()) {
        std::fprintf(stderr, "the download show is not shown with \"Download\" enabled\n");
        return 1;
    }
    const auto downloadedCount = [&] {
        const PodcastSubscription* shown = view.selectedSubscription();
        if (!shown)
            return 0;
        return int(std::count_if(shown->episodes.begin(), shown->episodes.end(),
            [](const PodcastEpisode& e) { return e.downloadedPath.has_value(); }));
    };
    bench::StallWatch watch;
    watch.start();
    watch.turn();
    bar.downloadButton()->click();
    watch.turn();
    const bool finished = bench::turnUntil(
        [&] { return downloadedCount() == kDownloadEpisodes && view.store().downloadingEpisodeKeys().isEmpty(); },
        300000);
    QApplication::processEvents();
    const double downloadStallMs = watch.stop();
    const double downloadStallCpuMs = watch.longestCpuMs();
    const double downloadSeconds = watch.elapsedMs() / 1000;
    int onDisk = 0;
    for (const PodcastEpisode& episode : view.selectedSubscription()->episodes)
        onDisk += episode.isDownloaded();
    std::printf("download %d episodes: %d recorded, %d on disk, %d connections, %.1f s, longest stall %.1f ms (%.1f ms "
                "of it working)\n",
        kDownloadEpisodes, downloadedCount(), onDisk, server.connectionCount(), downloadSeconds, downloadStallMs,
        downloadStallCpuMs);
    if (!finished || onDisk != kDownloadEpisodes || bar.downloadButton()->isEnabled()) {
        std::fprintf(stderr, "the downloads did not all end on disk with \"Download\" disabled: the stall is void\n");
        return 1;
    }

    std::printf("key_p99_ms=%.2f key_max_ms=%.2f mark_2000_ms=%.2f download_2000_stall_ms=%.1f download_2000_s=%.1f\n",
        percentile(times, 0.99), *std::max_element(times.begin(), times.end()), markMs, downloadStallMs,
        downloadSeconds);
    return 0;
}
