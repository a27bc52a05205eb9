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
// Prints one line per keystroke and per marking; the last line is
//   key_p99_ms=<99th percentile> key_max_ms=<slowest keystroke> mark_2000_ms=<marking all played>
// With --keep DIR it leaves DIR/Podcasts.json (which the store loads
// unchanged), DIR/queries.txt (the search text after each keystroke, one
// per line) and DIR/rows.txt (the number of episodes shown after each).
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

    if (!keep.isEmpty()) {
        QDir().mkpath(keep);
        QFile::remove(keep + QStringLiteral("/Podcasts.json"));
        QFile::copy(storeFile, keep + QStringLiteral("/Podcasts.json"));
        writeLines(keep + QStringLiteral("/queries.txt"), queries);
        writeLines(keep + QStringLiteral("/rows.txt"), rows);
    }
    std::printf("key_p99_ms=%.2f key_max_ms=%.2f mark_2000_ms=%.2f\n", percentile(times, 0.99),
        *std::max_element(times.begin(), times.end()), markMs);
    return 0;
}
