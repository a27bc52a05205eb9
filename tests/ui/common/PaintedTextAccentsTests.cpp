/*
 * Compares pictures of text to prove that accents on capitals are neither cut off nor left behind.
 * The first half draws each place twice, with an accented word and with its plain twin, and wants
 * the pictures to differ by nearly the whole accent. The second half changes the text of a label
 * while it is shown and wants the screen to match a newly made window with the same text, pixel
 * for pixel. Both walk a table of places whose functions build the widgets when called, so these
 * pick up the application font and palette in force at that moment.
 */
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
#include "support/DisplayChild.h"
#include "support/RenderChecks.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

namespace vesk {
namespace {

using namespace vesk::test;

// The application's font for a scope: every window and row made in it
// starts from it, as on a desktop whose font it is.
class FontScope {
public:
    // The old font is saved in the initializer list, before the body replaces it. Scopes must not
    // outlive one another out of order, or the wrong font is restored.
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
    // Covers the whole place, other lines included, so two pictures may differ only through the
    // text under test.
    QImage image;
    // Used to measure how many pixels the accent takes, so it must be the font of the tested line
    // and not that of its neighbour.
    QFont font;
};

// A row that one delegate draws for a one-row model, on the list's colour.
Drawn paintRow(QStyledItemDelegate& delegate, QStandardItemModel& model, int column, const QFont& font)
{
    // Filled in by hand, as no view is there to do it; the font is read from the application so
    // that a FontScope reaches the row.
    QStyleOptionViewItem option;
    option.font = QApplication::font();
    option.palette = QApplication::palette();
    option.state = QStyle::State_Enabled | QStyle::State_Active;
    option.rect = QRect(0, 0, 320, 100);
    const QModelIndex index = model.index(0, column);
    // The row gets the height the delegate itself asks for, so a size hint too small for the
    // accent cuts it off here as it would in a list. The 100 above is only a starting value.
    option.rect.setHeight(delegate.sizeHint(option, index).height());
    QImage image(option.rect.size(), QImage::Format_ARGB32);
    // A new QImage holds uninitialized pixels; without the fill, leftovers would count as
    // differences between two pictures.
    image.fill(option.palette.color(QPalette::Base));
    QPainter painter(&image);
    delegate.paint(&painter, option, index);
    return {image, font};
}

// Refills the caller's model with a single row and puts all the roles on one cell. clear() also
// drops the row and column counts, so they are set after it. `column` matters for delegates that
// draw their text in a column other than the first.
QStandardItemModel& oneRow(QStandardItemModel& model, int columns, const QMap<int, QVariant>& roles, int column = 0)
{
    model.clear();
    model.setRowCount(1);
    model.setColumnCount(columns);
    for (auto role = roles.cbegin(); role != roles.cend(); ++role)
        model.setData(model.index(0, column), role.value(), role.key());
    return model;
}

// Runs pending events first, so that layout and text changes still waiting are done before the
// picture is taken.
Drawn grabLabel(QLabel* label)
{
    QApplication::processEvents();
    return {label->grab().toImage(), label->font()};
}

// One track playing, with `title` and `subtitle` ("artist — album").
void playOne(StateHarness& state, const QString& title, const QString& subtitle)
{
    // Starts from a ready-made queue of one track and overwrites just its two texts; the queue is
    // then handed over with that track as the current one.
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
    // EXPECT and not ASSERT here and in the other helpers that return a value: a failing ASSERT
    // returns nothing, so it compiles only in void functions.
    EXPECT_TRUE(h.show());
    EXPECT_TRUE(h.waitForAlbums(1));
    AlbumWallGridView* grid = h.view->grid();
    QApplication::processEvents();
    // The grab is limited to the first card's cell, so the rest of the wall adds nothing to the
    // comparison.
    const QRect cell = grid->visualRect(grid->model()->index(0, 0));
    // The card draws its two lines in different fonts; the flag picks the font of the line that
    // holds the tested text.
    const ShellTextStyle style = artistLine ? ShellTextStyle::caption : ShellTextStyle::headline;
    return {grid->viewport()->grab(cell).toImage(), shellFont(style, grid->font())};
}

Drawn quickController(const QString& title, const QString& artist, bool artistLine)
{
    // Declared in order of dependence: locals are destroyed in reverse, so the view goes before
    // the settings and the state it was built on. The picture and font are copied out before that.
    StateHarness state;
    SuiteSettingsStore settings(state.preferences.get());
    playOne(state, title, artist);
    QuickControllerView view(*state.state, settings);
    view.show();
    return grabLabel(artistLine ? view.subtitleLabel() : view.titleLabel());
}

// One place in the interface, built anew by every call of `draw`, so that the accented and the
// plain picture share no widget or cached state.
struct PaintedText {
    const char* where;
    std::function<Drawn(const QString& text)> draw;
};

// Fills the line that is not under test. Being the same in both pictures, it cancels out of the
// comparison.
const QString kLine = QStringLiteral("Line");

// To cover a new place, add an entry that puts `text` in one line and returns that line's own
// font; the test below runs it with each font and word pair.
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
                // This loader never answers, so no cover can arrive between one picture and the
                // next.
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
                // The row gets the model's full set of columns, because the delegate is asked to
                // paint the episode column and not column 0.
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
                // The text goes in as the queue's name list. The tested words hold no space, so
                // each makes one track.
                h.appState().replaceQueue(h.state.makeQueue(text), 0);
                EXPECT_TRUE(h.show());
                // The window is shown first and shrunk afterwards, so the picture shows the header
                // as a resize leaves it and not as it was first laid out.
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
                // The tail is the same for the accented and the plain word, so its own accents and
                // its line break do not count as differences.
                status->setFullText(text
                    + QStringLiteral(" och \u00C5sa, a conversation about rooms, microphones and the people who "
                                     "record in them\u2026"));
                h.view->statusRow()->show();
                QApplication::processEvents();
                // One line break means two lines. Without this check a wider sidebar could turn
                // the case into a one-line one unnoticed.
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
// "Skvor", "Ÿvonne" never "Yvonne". The accented picture differs from the plain one by at least the
// accent's pixels as drawn with room to spare.
TEST(PaintedTextAccents, EveryPaintedTextDrawsACapitalsAccentWhole)
{
    const PaletteScope light(false);
    const QFont desktop = QApplication::font();
    // A 10 pt desktop font gives 7.5 pt here. This needs a font sized in points, since Qt reports
    // a point size of -1 for one sized in pixels.
    QFont smallest = desktop;
    smallest.setPointSizeF(desktop.pointSizeF() * 0.75);
    // Each pair is the same word but for the accent on its capital, so what differs in the
    // pictures is the accent.
    const std::pair<QString, QString> pairs[] = {
        {QStringLiteral("\u00D6gon"), QStringLiteral("Ogon")},
        {QStringLiteral("\u015Ckvor"), QStringLiteral("Skvor")},
        {QStringLiteral("\u0178vonne"), QStringLiteral("Yvonne")},
    };
    for (const QFont& font : {desktop, smallest}) {
        // Must be in place before anything is drawn: the places read the application font as they
        // build their widgets.
        const FontScope scope(font);
        for (const PaintedText& place : paintedTexts()) {
            for (const auto& [accented, plain] : pairs) {
                SCOPED_TRACE(testing::Message() << place.where << ", " << accented.toStdString() << " at "
                                                << font.pointSizeF() << " pt");
                const Drawn withAccent = place.draw(accented);
                const Drawn without = place.draw(plain);
                // Pixels are compared position by position, which means something only for
                // pictures of equal size.
                ASSERT_EQ(withAccent.image.size(), without.image.size());
                // The accent's size in pixels, measured in the font the place says it used.
                const int dots = accentPixels(withAccent.font, accented, plain);
                // With no accent pixels the next check would read "at least 0" and pass for any
                // picture, as with a font that draws both words alike.
                ASSERT_GT(dots, 0);
                // Nine tenths in whole numbers: an accent of 20 pixels needs 18 differing ones, so
                // one with its upper half cut off, leaving 10, fails.
                EXPECT_GE(differingPixels(withAccent.image, without.image), dots * 9 / 10);
            }
        }
    }
}

// ---- Texts that change while they are shown ----

// What a label shows on the screen once the paint cycles its changes asked
// for have run: a partial repaint leaves its traces here, where a fresh
// rendering of the widget (QWidget::grab) would hide them.
QImage onScreen(QWidget* widget)
{
    // Three short waits and not one pass over the events, because a repaint may itself ask for
    // another.
    for (int cycle = 0; cycle < 3; ++cycle)
        QTest::qWait(20);
    // The screen is read by window, so the label's corner is turned into window coordinates first.
    QWidget* window = widget->window();
    const QPoint at = widget->mapTo(window, QPoint(0, 0));
    // Takes the pixels as they stand on the screen, without asking the widget to paint. The
    // conversion to RGB32 gives both pictures one format without alpha, so only colours are
    // compared.
    return window->screen()
        ->grabWindow(window->winId(), at.x(), at.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// A place shown with the first of its texts; `showText(i)` changes it to
// the i-th the way the program does, and `line` is the label drawing it.
struct ChangingPlace {
    // Keeps the whole set-up alive, whatever its type; shared_ptr<void> still destroys the real
    // object. `line` and `showText` point into it, so they are valid only as long as a copy of
    // this is held.
    std::shared_ptr<void> owner;
    QLabel* line = nullptr;
    // Takes an index into the list the place was shown with, so a place shown with a single text
    // accepts only 0.
    std::function<void(qsizetype)> showText;
};

struct ChangingText {
    const char* where;
    // The first text is the starting one and each later text is one change to check, so a list
    // needs at least two.
    QStringList texts;
    // Called with the full list for the place that changes, and with a one-text list for each
    // fresh place it is compared with.
    std::function<ChangingPlace(const QStringList& texts)> show;
};

// A view of the current track, shown over a queue of one track per text
// (each text as the title or as the "artist — album" line); a change of
// text is a change of track.
template <typename View>
ChangingPlace trackView(const QStringList& texts, bool subtitle, const std::function<QLabel*(View&)>& line)
{
    struct Owner {
        // The order matters: members are destroyed from last to first, so the view goes before the
        // settings and the state it refers to.
        StateHarness state;
        std::unique_ptr<SuiteSettingsStore> settings;
        std::unique_ptr<View> view;
    };
    auto owner = std::make_shared<Owner>();
    QStringList names;
    // Names without spaces, as they are joined with spaces into one list: three texts give "t0 t1
    // t2". A text such as "Spår 2" would not do as a name, so the real texts are written over the
    // tracks afterwards.
    for (qsizetype i = 0; i < texts.size(); ++i)
        names.append(QStringLiteral("t%1").arg(i));
    QList<Track> tracks = owner->state.makeQueue(names.join(QLatin1Char(' ')));
    for (qsizetype i = 0; i < texts.size(); ++i) {
        tracks[i].title = subtitle ? kLine : texts[i];
        tracks[i].subtitle = subtitle ? texts[i] : kLine;
    }
    owner->state.state->replaceQueue(tracks, 0);
    // The player card is built from the player, the other views from the settings store. With `if
    // constexpr` the branch not taken is not instantiated, so a view needs only the constructor it
    // has.
    if constexpr (std::is_same_v<View, PlayerCard>) {
        owner->view = std::make_unique<PlayerCard>(*owner->state.state, owner->state.player());
        owner->view->resize(520, 260);
    } else {
        owner->settings = std::make_unique<SuiteSettingsStore>(owner->state.preferences.get());
        owner->view = std::make_unique<View>(*owner->state.state, *owner->settings);
    }
    owner->view->show();
    // The label is read from the screen later, so the window must be on it before anyone changes
    // the text.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(owner->view.get()));
    AppState* state = owner->state.state.get();
    // The lambda holds a plain pointer to the state, which stays valid because `owner` travels in
    // the same struct.
    return {owner, line(*owner->view), [state](qsizetype i) { state->playTrack(i, false); }};
}

// The main window at its minimum size, whose header line names the
// current track; a change of text is a change of track.
ChangingPlace mainWindowHeader(const QStringList& texts)
{
    // Built like trackView, but the window harness supplies both the state and the window, and
    // only the titles are set.
    auto owner = std::make_shared<WindowHarness>();
    QStringList names;
    for (qsizetype i = 0; i < texts.size(); ++i)
        names.append(QStringLiteral("t%1").arg(i));
    QList<Track> tracks = owner->state.makeQueue(names.join(QLatin1Char(' ')));
    for (qsizetype i = 0; i < texts.size(); ++i)
        tracks[i].title = texts[i];
    owner->appState().replaceQueue(tracks, 0);
    EXPECT_TRUE(owner->show(QSize(MainWindow::kMinimumContentWidth, MainWindow::kMinimumContentHeight)));
    AppState* state = &owner->appState();
    return {owner, owner->window.header()->statusLabel(), [state](qsizetype i) { state->playTrack(i, false); }};
}

// Unlike the track views, this place has its text set directly, so no queue is needed; the one
// subscription gives the window something to show.
ChangingPlace podcastsStatus(const QStringList& texts)
{
    auto owner = std::make_shared<PodcastsHarness>();
    owner->store().setSubscriptions({podcastSubscription(
        kLine, QStringLiteral("https://feeds.example/line"), {podcastEpisode(QStringLiteral("one"), kLine)})});
    EXPECT_TRUE(owner->show());
    PodcastStatusLine* status = owner->view->statusLabel();
    status->setFullText(texts.front());
    owner->view->statusRow()->show();
    // The list is captured by copy: callers may pass a temporary, which is gone by the time the
    // text changes.
    return {owner, status, [status, texts](qsizetype i) { status->setFullText(texts[i]); }};
}

// The texts are ordered so that old traces would show: "Ögon" gives way to "Spår 2", whose capital
// has no accent to cover the old dots, and then an accented capital follows, which must come out
// whole.
std::vector<ChangingText> changingTexts()
{
    return {
        {"player card's title",
            {QStringLiteral("\u00D6gon"), QStringLiteral("Sp\u00E5r 2"), QStringLiteral("\u0178vonne")},
            [](const QStringList& texts) {
                return trackView<PlayerCard>(texts, false, [](PlayerCard& card) { return card.titleLabel(); });
            }},
        {"player card's artist and album",
            {QStringLiteral("\u00D6ster \u2014 Live"), QStringLiteral("L\u00E5nga"), QStringLiteral("R\u00E4tes")},
            [](const QStringList& texts) {
                return trackView<PlayerCard>(texts, true, [](PlayerCard& card) { return card.subtitleLabel(); });
            }},
        {"quick controller's title",
            {QStringLiteral("\u00D6gon"), QStringLiteral("Sp\u00E5r 2"), QStringLiteral("\u015Ckvor")},
            [](const QStringList& texts) {
                return trackView<QuickControllerView>(
                    texts, false, [](QuickControllerView& view) { return view.titleLabel(); });
            }},
        {"main window's header line at the minimum size",
            {QStringLiteral("\u00D6gon"), QStringLiteral("Sp\u00E5r 2"), QStringLiteral("\u0178vonne")},
            mainWindowHeader},
        {"podcasts window's status line, on one line and then on two",
            {QStringLiteral("Refreshing 3 podcasts\u2026"),
                QStringLiteral("Download failed: The file \u201C\u0178vonne\u2026\u201D couldn\u2019t be saved in "
                               "the downloads folder, which has no room left for it\u2026"),
                QStringLiteral("\u00D6gon, \u015Ckvor och \u00C5sa: \u0178vonne\u2019s rooms and the people who "
                               "record in them, on two lines and more\u2026"),
                QStringLiteral("Download failed: the server refused the episode, and the one after it, and "
                               "the one after that\u2026")},
            podcastsStatus},
    };
}

// Every text change shows exactly what a fresh place showing the new text
// shows: its own accents whole and nothing of the old text's, above the
// capitals as everywhere else. The pictures are taken from the screen.
void expectChangedTextsAsFresh()
{
    // A failing ASSERT in here leaves only this function: the remaining places are skipped, but
    // the caller goes on to its next font.
    for (const ChangingText& place : changingTexts()) {
        // The fresh places first, each alone on the screen.
        struct Seen {
            QString text;
            QSize size;
            QImage image;
        };
        // Holds no entry for the starting text, so entry 0 belongs to texts[1]; the lookup below
        // subtracts one for that reason.
        std::vector<Seen> fresh;
        for (qsizetype i = 1; i < place.texts.size(); ++i) {
            // Lives for one pass of the loop, so its window is gone before the next place is
            // shown; only the text, size and picture are kept.
            const ChangingPlace shown = place.show({place.texts[i]});
            fresh.push_back({shown.line->text(), shown.line->size(), onScreen(shown.line)});
        }
        // One place goes through all the changes in turn, so traces of an earlier text can add up
        // and are seen at any later step.
        ChangingPlace changing = place.show(place.texts);
        for (qsizetype i = 1; i < place.texts.size(); ++i) {
            SCOPED_TRACE(testing::Message() << place.where << ", " << place.texts[i - 1].toStdString() << " to "
                                            << place.texts[i].toStdString() << " at "
                                            << QApplication::font().pointSizeF() << " pt");
            changing.showText(i);
            const QImage changed = onScreen(changing.line);
            const Seen& expected = fresh[size_t(i - 1)];
            // Compares what the label holds after wrapping or shortening, so a different line
            // break is reported as such and not as a puzzling count of pixels.
            ASSERT_EQ(changing.line->text(), expected.text);
            ASSERT_EQ(changing.line->size(), expected.size);
            // No tolerance: a missing pixel of the new accent and a leftover one of the old text
            // fail alike.
            EXPECT_EQ(differingPixels(changed, expected.image), 0);
        }
    }
}

// A track change, or a new status, shows the new text's accents and none
// of the old, in both palettes, at the desktop's font and at three
// quarters of it.
TEST(PaintedTextAccents, AChangedTextShowsItsOwnAccentsAndNoneOfTheOld)
{
    const QFont desktop = QApplication::font();
    QFont smallest = desktop;
    smallest.setPointSizeF(desktop.pointSizeF() * 0.75);
    // Two palettes with two fonts make four runs. The palette scope is the outer one, so each font
    // is tried under the same colours.
    for (const bool dark : {false, true}) {
        const PaletteScope palette(dark);
        for (const QFont& font : {desktop, smallest}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            const FontScope scope(font);
            expectChangedTextsAsFresh();
        }
    }
}

// On an X display, with the palette and the font the platform gives a
// desktop that sets neither.
TEST(PaintedTextAccentsChild, AChangedTextShowsItsOwnAccentsOnAnXDisplay)
{
    // This test is part of the same program, so an ordinary run meets it too; on any platform but
    // xcb it steps aside.
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "runs only as the child of PaintedTextAccents.AChangedTextShowsItsOwnAccentsOnAnXDisplay";
    // Called without a palette or font scope, so the places take what the platform itself
    // supplies.
    expectChangedTextsAsFresh();
}

TEST(PaintedTextAccents, AChangedTextShowsItsOwnAccentsOnAnXDisplay)
{
    // The filter names the child suite only. This test belongs to a different suite, so the child
    // process does not start it again.
    expectChildPassesOnPrivateDisplay(QStringLiteral("PaintedTextAccentsChild.*"), 240'000);
}

} // namespace
} // namespace vesk
