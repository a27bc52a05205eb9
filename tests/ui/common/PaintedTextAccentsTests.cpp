#include "ui/common/ElidedLabel.h"
#include "ui/common/ListRowDelegate.h"
#include "ui/common/PanelFonts.h"
#include "ui/artwall/AlbumWallGridView.h"
#include "ui/artwall/VeskAlbumArtWallModel.h"
#include "ui/library/LibraryAlbumGrid.h"
#include "ui/library/LibrarySidebarDelegate.h"
#include "ui/library/LibrarySidebarModel.h"
#include "ui/library/LibraryTrackTableModel.h"
#include "ui/library/LibraryTrackTitleDelegate.h"
#include "ui/main/MainWindowHeader.h"
#include "ui/main/PlayerCard.h"
#include "ui/playlist/PlaylistTableModel.h"
#include "ui/playlist/PlaylistTrackDelegate.h"
#include "ui/podcasts/PodcastEpisodeDelegate.h"
#include "ui/podcasts/PodcastEpisodeTableModel.h"
#include "ui/podcasts/PodcastStatusLine.h"
#include "ui/podcasts/PodcastSubscriptionDelegate.h"
#include "ui/podcasts/PodcastSubscriptionListModel.h"
#include "ui/radio/RadioTableDelegate.h"
#include "ui/radio/RadioTableRoles.h"
#include "ui/windows/MiniPlayerView.h"
#include "ui/windows/QuickControllerView.h"

#include "ui/UiTestSupport.h"
#include "ui/artwall/ArtWallTestSupport.h"
#include "ui/podcasts/PodcastsWindowTestSupport.h"

#include "suite/SuiteSettingsStore.h"
#include "support/RenderChecks.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <functional>

namespace vesk {
namespace {

using namespace vesk::test;

// The application's font for a scope: every window and row made in it
// starts from it, as on a desktop whose font it is.
class FontScope {
public:
    explicit FontScope(const QFont& font)
        : m_saved(QApplication::font())
    {
        QApplication::setFont(font);
    }
    ~FontScope() { QApplication::setFont(m_saved); }

private:
    QFont m_saved;
};

// A text as one place draws it: the picture of that place and the font the
// text is drawn in.
struct Drawn {
    QImage image;
    QFont font;
};

// A row that one delegate draws for a one-row model, on the list's colour.
Drawn paintRow(QStyledItemDelegate& delegate, QStandardItemModel& model, int column, const QFont& font)
{
    QStyleOptionViewItem option;
    option.font = QApplication::font();
    option.palette = QApplication::palette();
    option.state = QStyle::State_Enabled | QStyle::State_Active;
    option.rect = QRect(0, 0, 320, 100);
    const QModelIndex index = model.index(0, column);
    option.rect.setHeight(delegate.sizeHint(option, index).height());
    QImage image(option.rect.size(), QImage::Format_ARGB32);
    image.fill(option.palette.color(QPalette::Base));
    QPainter painter(&image);
    delegate.paint(&painter, option, index);
    return {image, font};
}

QStandardItemModel& oneRow(QStandardItemModel& model, int columns, const QMap<int, QVariant>& roles, int column = 0)
{
    model.clear();
    model.setRowCount(1);
    model.setColumnCount(columns);
    for (auto role = roles.cbegin(); role != roles.cend(); ++role)
        model.setData(model.index(0, column), role.value(), role.key());
    return model;
}

Drawn grabLabel(QLabel* label)
{
    QApplication::processEvents();
    return {label->grab().toImage(), label->font()};
}

// One track playing, with `title` and `subtitle` ("artist — album").
void playOne(StateHarness& state, const QString& title, const QString& subtitle)
{
    QList<Track> tracks = state.makeQueue(QStringLiteral("one"));
    tracks[0].title = title;
    tracks[0].subtitle = subtitle;
    state.state->replaceQueue(tracks, 0);
}

// Draws the art wall with one album and answers its first card.
Drawn wallCard(const QString& album, const QString& artist, bool artistLine)
{
    WallHarness h;
    h.addToLibrary({{QStringLiteral("one"), artist, album, 1}});
    EXPECT_TRUE(h.show());
    EXPECT_TRUE(h.waitForAlbums(1));
    AlbumWallGridView* grid = h.view->grid();
    QApplication::processEvents();
    const QRect cell = grid->visualRect(grid->model()->index(0, 0));
    const ShellTextStyle style = artistLine ? ShellTextStyle::caption : ShellTextStyle::headline;
    return {grid->viewport()->grab(cell).toImage(), shellFont(style, grid->font())};
}

Drawn quickController(const QString& title, const QString& artist, bool artistLine)
{
    StateHarness state;
    SuiteSettingsStore settings(state.preferences.get());
    playOne(state, title, artist);
    QuickControllerView view(*state.state, settings);
    view.show();
    return grabLabel(artistLine ? view.subtitleLabel() : view.titleLabel());
}

struct PaintedText {
    const char* where;
    std::function<Drawn(const QString& text)> draw;
};

const QString kLine = QStringLiteral("Line");

std::vector<PaintedText> paintedTexts()
{
    return {
        {"art wall card's title", [](const QString& text) { return wallCard(text, kLine, false); }},
        {"art wall card's artist", [](const QString& text) { return wallCard(kLine, text, true); }},
        {"player card's title",
            [](const QString& text) {
                StateHarness state;
                playOne(state, text, kLine);
                PlayerCard card(*state.state, state.player());
                card.resize(520, 260);
                card.show();
                return grabLabel(card.titleLabel());
            }},
        {"player card's artist and album",
            [](const QString& text) {
                StateHarness state;
                playOne(state, kLine, text);
                PlayerCard card(*state.state, state.player());
                card.resize(520, 260);
                card.show();
                return grabLabel(card.subtitleLabel());
            }},
        {"quick controller's title", [](const QString& text) { return quickController(text, kLine, false); }},
        {"quick controller's artist", [](const QString& text) { return quickController(kLine, text, true); }},
        {"mini player's artist",
            [](const QString& text) {
                StateHarness state;
                playOne(state, kLine, text);
                MiniPlayerView view(*state.state);
                view.show();
                return grabLabel(view.subtitleLabel());
            }},
        {"list row's caption",
            [](const QString& text) {
                ListRowDelegate delegate(nullptr);
                QStandardItemModel model;
                oneRow(model, 1, {{Qt::DisplayRole, kLine}, {ListRowDelegate::captionRole, text}});
                return paintRow(delegate, model, 0, shellFont(ShellTextStyle::caption, QApplication::font()));
            }},
        {"playlist row's title",
            [](const QString& text) {
                PlaylistTrackDelegate delegate;
                QStandardItemModel model;
                oneRow(model, 1,
                    {{Qt::DisplayRole, text}, {PlaylistTableModel::SubtitleRole, kLine},
                        {PlaylistTableModel::IsAvailableRole, true}});
                return paintRow(delegate, model, 0, PlaylistTrackDelegate::titleFont(QApplication::font()));
            }},
        {"playlist row's artist",
            [](const QString& text) {
                PlaylistTrackDelegate delegate;
                QStandardItemModel model;
                oneRow(model, 1,
                    {{Qt::DisplayRole, kLine}, {PlaylistTableModel::SubtitleRole, text},
                        {PlaylistTableModel::IsAvailableRole, true}});
                return paintRow(delegate, model, 0, PlaylistTrackDelegate::subtitleFont(QApplication::font()));
            }},
        {"library track's title",
            [](const QString& text) {
                LibraryTrackTitleDelegate delegate;
                QStandardItemModel model;
                oneRow(model, 1, {{Qt::DisplayRole, text}, {LibraryTrackTableModel::PathRole, kLine}});
                return paintRow(delegate, model, 0, QApplication::font());
            }},
        {"library track's path",
            [](const QString& text) {
                LibraryTrackTitleDelegate delegate;
                QStandardItemModel model;
                oneRow(model, 1, {{Qt::DisplayRole, kLine}, {LibraryTrackTableModel::PathRole, text}});
                return paintRow(delegate, model, 0, LibraryTrackTitleDelegate::pathFont(QApplication::font()));
            }},
        {"library sidebar's playlist",
            [](const QString& text) {
                LibrarySidebarDelegate delegate;
                QStandardItemModel model;
                oneRow(model, 1, {{Qt::DisplayRole, text}, {LibrarySidebarModel::IsHeaderRole, false}});
                return paintRow(delegate, model, 0, QApplication::font());
            }},
        {"library album card's artist",
            [](const QString& text) {
                LibraryAlbumGrid grid([](const LibraryTrackRecord&, int, std::function<void(std::optional<QImage>)>,
                                          std::stop_token) {});
                grid.resize(400, 400);
                grid.setGroups({LibraryAlbumGroup{QStringLiteral("one"), kLine, text, {}}});
                grid.show();
                QApplication::processEvents();
                return Drawn{grid.viewport()->grab(grid.cardRect(0)).toImage(),
                    scaledFont(QApplication::font(), 10)};
            }},
        {"podcast's caption",
            [](const QString& text) {
                PodcastSubscriptionDelegate delegate;
                QStandardItemModel model;
                oneRow(model, 1, {{Qt::DisplayRole, kLine}, {PodcastSubscriptionListModel::SubtitleRole, text}});
                return paintRow(delegate, model, 0, shellFont(ShellTextStyle::caption, QApplication::font()));
            }},
        {"podcast episode's summary",
            [](const QString& text) {
                PodcastEpisodeDelegate delegate;
                QStandardItemModel model;
                oneRow(model, PodcastEpisodeTableModel::columnCount_,
                    {{Qt::DisplayRole, kLine}, {PodcastEpisodeTableModel::SummaryRole, text},
                        {PodcastEpisodeTableModel::PlayedRole, false}},
                    PodcastEpisodeTableModel::episodeColumn);
                return paintRow(delegate, model, PodcastEpisodeTableModel::episodeColumn,
                    shellFont(ShellTextStyle::caption, QApplication::font()));
            }},
        {"main window's header line after a resize to the minimum size",
            [](const QString& text) {
                WindowHarness h;
                h.appState().replaceQueue(h.state.makeQueue(text), 0);
                EXPECT_TRUE(h.show());
                EXPECT_TRUE(h.resize(QSize(MainWindow::kMinimumContentWidth, MainWindow::kMinimumContentHeight)));
                return grabLabel(h.window.header()->statusLabel());
            }},
        {"podcasts window's status line on two lines",
            [](const QString& text) {
                PodcastsHarness h;
                h.store().setSubscriptions({podcastSubscription(
                    kLine, QStringLiteral("https://feeds.example/line"), {podcastEpisode(QStringLiteral("one"), kLine)})});
                EXPECT_TRUE(h.show());
                // A status long enough for two lines at the sidebar's width.
                PodcastStatusLine* status = h.view->statusLabel();
                status->setFullText(text
                    + QStringLiteral(" och \u00C5sa, a conversation about rooms, microphones and the people who "
                                     "record in them\u2026"));
                h.view->statusRow()->show();
                QApplication::processEvents();
                EXPECT_EQ(status->text().count(QLatin1Char('\n')), 1) << status->text().toStdString();
                return grabLabel(status);
            }},
        {"radio station's name",
            [](const QString& text) {
                RadioTableDelegate delegate;
                QStandardItemModel model;
                oneRow(model, 1, {{Qt::DisplayRole, text}, {RadioTableRoles::address, kLine}});
                return paintRow(delegate, model, 0, QApplication::font());
            }},
        {"radio station's address",
            [](const QString& text) {
                RadioTableDelegate delegate;
                QStandardItemModel model;
                oneRow(model, 1, {{Qt::DisplayRole, kLine}, {RadioTableRoles::address, text}});
                return paintRow(delegate, model, 0, shellFont(ShellTextStyle::caption, QApplication::font()));
            }},
    };
}

// Every text a row or card paints draws a capital's accent whole in the
// light palette, at the desktop's font and at three quarters of it (the
// smallest interface scale): "Ögon" never reads "Ogon", "Ŝkvor" never
// "Skvor". The accented picture differs from the plain one by at least the
// accent's pixels as drawn with room to spare.
TEST(PaintedTextAccents, EveryPaintedTextDrawsACapitalsAccentWhole)
{
    const PaletteScope light(false);
    const QFont desktop = QApplication::font();
    QFont smallest = desktop;
    smallest.setPointSizeF(desktop.pointSizeF() * 0.75);
    const std::pair<QString, QString> pairs[] = {
        {QStringLiteral("\u00D6gon"), QStringLiteral("Ogon")},
        {QStringLiteral("\u015Ckvor"), QStringLiteral("Skvor")},
    };
    for (const QFont& font : {desktop, smallest}) {
        const FontScope scope(font);
        for (const PaintedText& place : paintedTexts()) {
            for (const auto& [accented, plain] : pairs) {
                SCOPED_TRACE(testing::Message() << place.where << ", " << accented.toStdString() << " at "
                                                << font.pointSizeF() << " pt");
                const Drawn withAccent = place.draw(accented);
                const Drawn without = place.draw(plain);
                ASSERT_EQ(withAccent.image.size(), without.image.size());
                const int dots = accentPixels(withAccent.font, accented, plain);
                ASSERT_GT(dots, 0);
                EXPECT_GE(differingPixels(withAccent.image, without.image), dots * 9 / 10);
            }
        }
    }
}

} // namespace
} // namespace vesk
