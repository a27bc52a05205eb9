#include "ui/radio/RadioWindowTestSupport.h"

#include "ui/radio/AddRadioStationView.h"
#include "ui/radio/RadioDiagnosisBanner.h"
#include "ui/radio/SavedStationsPane.h"


#include "support/DisplayChild.h"
#include "support/RenderChecks.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace vesk::test;
using namespace std::chrono_literals;

// No label or button shows less than its text needs (elided labels shorten
// on purpose), and every enabled label reads at 4.5:1 or better on the window
// colour.
const TextCheckOptions kTextChecks{
    .elidedLabelsWidthChecked = false, .wrappedHeight = TextCheckOptions::WrappedHeight::fitsText};

// Answers a probe as an ICY stream server.
class IcyProbeServer {
public:
    QUrl url() const { return m_server.url(QStringLiteral("/live")); }

private:
    LoopbackHttpServer m_server{[](LoopbackHttpServer::Connection& c) {
        c.send("ICY 200 OK\r\nicy-name: Loopback FM \xe2\x80\x94 Jazz & Soul\r\nicy-br: 128\r\n"
               "Content-Type: audio/mpeg\r\n\r\n");
    }};
};

// Runs in a child process on a private X display, in the windowing system
// users have.
TEST(RadioWindowRenderingChild, LightAndDarkEmptyAndFullAtBothSizes)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "runs only as the child of RadioWindowRendering.WindowIsDrawnWhole";
    IcyProbeServer probe;
    LoopbackDirectory directory;
    QJsonArray found;
    for (int i = 0; i < 12; ++i) {
        QJsonObject entry = LoopbackDirectory::entry(QStringLiteral("Jazz <b>Station</b> %1").arg(i),
            QStringLiteral("http://jazz%1.example/stream/live-128.mp3").arg(i), 1000 * i + 7,
            i % 3 == 0 ? QString() : QStringLiteral("Netherlands"));
        entry.insert(QStringLiteral("tags"), QStringLiteral("jazz,smooth jazz,soul,lounge,bebop"));
        found.append(entry);
    }
    directory.setAnswer(QStringLiteral("jazz"), {found});
    for (const bool dark : {false, true}) {
        const PaletteScope palette(dark);
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (const bool full : {false, true}) {
            RadioWindowHarness h(directory.baseURL());
            if (full) {
                // The diagnosis of the first default station, answered on
                // loopback for it.
                InternetRadioStation probed = h.store().stations().front();
                probed.streamURL = probe.url();
                h.window().startDiagnosis(probed);
                ASSERT_TRUE(waitUntil([&] { return !h.window().isDiagnosing(); }, 10s));
                ASSERT_TRUE(h.window().diagnosedStation());
            } else {
                h.replaceStations({});
            }
            const QString name
                = QStringLiteral("internet-radio-%1-%2").arg(look, full ? QStringLiteral("full") : QStringLiteral("empty"));
            for (const QSize size :
                {QSize(900, 600), QSize(InternetRadioView::kMinimumWidth, InternetRadioView::kMinimumHeight)}) {
                const bool minimum = size.width() == InternetRadioView::kMinimumWidth;
                SCOPED_TRACE(name.toStdString() + " " + std::to_string(size.width()));
                h.view->resize(size);
                h.view->show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(h.view.get()));
                waitUntil([&] { return h.view->size() == size; });
                QCoreApplication::processEvents();
                EXPECT_EQ(h.view->size(), size);
                if (full)
                    expectShown(h.view->savedPane()->diagnosisBanner(), "diagnosis banner");
                expectDrawn(*h.view, name + (minimum ? QStringLiteral("-minimum") : QString()));
                expectNothingCutOffAndLegible(*h.view, kTextChecks);
                expectEveryControlNamed(*h.view);
            }
            // The directory: how to search, or what a search found.
            h.window().setSection(InternetRadioViewState::Section::directory);
            if (full) {
                h.window().setDirectoryQuery(QStringLiteral("jazz"));
                h.window().startDirectorySearch();
                ASSERT_TRUE(waitUntil([&] { return !h.window().isSearching(); }, 10s));
            }
            QCoreApplication::processEvents();
            expectDrawn(*h.view, name + QStringLiteral("-directory"));
            expectNothingCutOffAndLegible(*h.view, kTextChecks);
            expectEveryControlNamed(*h.view);
        }
        RadioWindowHarness h;
        h.view->show();
        h.view->showAddStation();
        AddRadioStationView* sheet = h.view->addStationSheet();
        ASSERT_TRUE(sheet);
        sheet->streamURLField()->setText(QStringLiteral("ftp://radio.example/live"));
        sheet->add();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        QCoreApplication::processEvents();
        expectDrawn(*sheet, QStringLiteral("add-station-") + look);
        expectNothingCutOffAndLegible(*sheet, kTextChecks);
        expectEveryControlNamed(*sheet);
        sheet->cancel();
    }
}

TEST(RadioWindowRendering, WindowIsDrawnWhole)
{
    expectChildPassesOnPrivateDisplay(QStringLiteral("RadioWindowRenderingChild.*"), 120'000);
}

} // namespace
} // namespace vesk
