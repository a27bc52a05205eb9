// Opening the "Vesk Internet Radio" window over 10,000 saved stations.
//
// A station file of 10,000 stations is written to the data folder of this
// run before the clock starts. A plain window is shown first, as the
// program's main window is before any utility window opens. Then the radio
// window is built and shown as the program does, and the event loop turns
// until its table shows every station and has painted; the longest time
// the main thread's event loop stood still meanwhile is the first opening's
// stall (this opening makes the station store). The window is closed and
// opened again the same way for the later openings' stall.
//
// The last line is
//   first_open_stall_ms=<ms> first_open_stall_cpu_ms=<the main thread's work in that stall>
//   first_open_ms=<until the rows showed> reopen_stall_ms=<ms> reopen_ms=<ms>
#include "BenchStallWatch.h"

#include "platform/VeskPreferences.h"
#include "radio/InternetRadioStore.h"
#include "radio/RadioStationFile.h"
#include "state/appstate/AppState.h"
#include "state/appstate/StateServices.h"
#include "state/sessions/SessionStores.h"
#include "ui/radio/InternetRadioView.h"
#include "ui/radio/RadioTableView.h"
#include "ui/radio/RadioWindowServices.h"
#include "ui/radio/SavedStationsPane.h"
#include "ui/radio/SavedStationsTableModel.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

using namespace vesk;

namespace {

constexpr int kStations = 10'000;

const QStringList kWords = {QStringLiteral("Jazz"), QStringLiteral("Radio"), QStringLiteral("Blue"),
    QStringLiteral("Nord"), QStringLiteral("Café"), QStringLiteral("Élan"), QStringLiteral("Deep"),
    QStringLiteral("Wave"), QStringLiteral("Zürich"), QStringLiteral("Ambient"), QStringLiteral("FM"),
    QStringLiteral("Classic")};

QString word(int i)
{
    return kWords[i % kWords.size()];
}

InternetRadioStation benchStation(int i)
{
    const QString host = QStringLiteral("s%1.radio.example.org").arg(i % 300);
    const QString name = word(i * 7) + QLatin1Char(' ') + word(i * 3 + 1) + QLatin1Char(' ') + QString::number(i);
    auto station = InternetRadioStation::fromLiteral(name,
        QStringLiteral("https://%1/stream/%2?sid=1").arg(host).arg(i), QUrl(QStringLiteral("https://%1/").arg(host)),
        QStringLiteral("Country %1").arg(i % 40), {word(i), word(i + 5), word(i + 9)},
        i % 2 ? QStringLiteral("MP3") : QStringLiteral("AAC"), 64 + (i % 4) * 32);
    station->isFavorite = i % 97 == 0;
    if (i < 9)
        station->presetNumber = i + 1;
    return *station;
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

struct Opening {
    double stallMs = 0;
    double stallCpuMs = 0;
    double shownMs = 0;
    int rows = 0;
};

// Builds and shows the window, and turns the loop until its table shows
// `expectedRows` rows and has painted them.
Opening openWindow(std::unique_ptr<InternetRadioView>& view, AppState& state, StateServices& services,
    const RadioWindowServices& radio, int expectedRows)
{
    PaintCounter paints;
    bench::StallWatch watch;
    watch.start();
    watch.turn();
    view = std::make_unique<InternetRadioView>(state, services.sessionStores(), services.globalHotKeys(), radio);
    view->resize(900, 600);
    view->show();
    watch.turn();
    QTableView& table = *view->savedPane()->table();
    table.viewport()->installEventFilter(&paints);
    bench::turnUntil([&] {
        if (view->savedPane()->model()->rowCount() != expectedRows)
            return false;
        paints.count = 0;
        QApplication::processEvents();
        return paints.count > 0 || (table.viewport()->repaint(), true);
    });
    Opening opening;
    opening.shownMs = watch.elapsedMs();
    opening.stallMs = watch.stop();
    opening.stallCpuMs = watch.longestCpuMs();
    opening.rows = view->savedPane()->model()->rowCount();
    table.viewport()->removeEventFilter(&paints);
    return opening;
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
    VeskPreferences preferences(home.path() + QStringLiteral("/preferences.json"));
    preferences.setInteger(InternetRadioStore::kSeedVersionKey, InternetRadioStore::kSettledSeedVersion);
    const QString stationFile = RadioStationFile::defaultPath();
    QDir().mkpath(QFileInfo(stationFile).absolutePath());
    QList<InternetRadioStation> stations;
    for (int i = 0; i < kStations; ++i)
        stations << benchStation(i);
    if (!RadioStationFile::write(stations, stationFile)) {
        std::fprintf(stderr, "the station file could not be written\n");
        return 1;
    }
    std::printf("%s: %lld bytes, %d stations\n", qPrintable(QFileInfo(stationFile).fileName()),
        qlonglong(QFileInfo(stationFile).size()), kStations);

    StateServices::Options options;
    options.preferences = &preferences;
    StateServices services(std::move(options));
    AppState state(services.stateDependencies());
    if (services.sessionStores().radioIfCreated()) {
        std::fprintf(stderr, "the station store was made before the window opened\n");
        return 1;
    }

    // The main window stands in for the program's: fonts, style and the
    // platform are up before the radio window opens, and so are the style's
    // icons and a busy bar, which the program's header shows.
    QWidget main;
    auto* column = new QVBoxLayout(&main);
    column->addWidget(new QLabel(QStringLiteral("Vesk"), &main));
    auto* clear = new QToolButton(&main);
    clear->setIcon(main.style()->standardIcon(QStyle::SP_TrashIcon));
    column->addWidget(clear);
    auto* scanning = new QProgressBar(&main);
    scanning->setRange(0, 0);
    column->addWidget(scanning);
    QStandardItemModel rows(50, 4);
    for (int row = 0; row < 50; ++row)
        rows.setItem(row, 0, new QStandardItem(QStringLiteral("Track %1").arg(row)));
    auto* tracks = new QTableView(&main);
    tracks->setModel(&rows);
    column->addWidget(tracks);
    main.resize(900, 600);
    main.show();
    bench::turnUntil([] { return false; }, 200);

    const RadioWindowServices radio{RadioDirectoryService(QUrl(QStringLiteral("http://127.0.0.1:9"))), {}, {}};
    std::unique_ptr<InternetRadioView> view;
    const Opening first = openWindow(view, state, services, radio, kStations);
    std::printf("first opening: %d rows after %.1f ms, longest stall %.1f ms (%.1f ms of it working)\n", first.rows,
        first.shownMs, first.stallMs, first.stallCpuMs);
    view.reset();
    bench::turnUntil([] { return false; }, 200);
    const Opening again = openWindow(view, state, services, radio, kStations);
    std::printf("second opening: %d rows after %.1f ms, longest stall %.1f ms (%.1f ms of it working)\n", again.rows,
        again.shownMs, again.stallMs, again.stallCpuMs);
    view.reset();
    if (first.rows != kStations || again.rows != kStations) {
        std::fprintf(stderr, "the window did not show every station: the figures are void\n");
        return 1;
    }
    std::printf("first_open_stall_ms=%.1f first_open_stall_cpu_ms=%.1f first_open_ms=%.1f reopen_stall_ms=%.1f "
                "reopen_ms=%.1f\n",
        first.stallMs, first.stallCpuMs, first.shownMs, again.stallMs, again.shownMs);
    return 0;
}
