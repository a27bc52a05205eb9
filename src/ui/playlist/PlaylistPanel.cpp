/*
 * Lays out the playlist's header, search row and table, and keeps them in step with the state.
 * Controls call operations on the state, whose change signals run the show methods that rewrite
 * the widgets, so the view-mode button, for example, does not set its own text when a mode is
 * chosen. Symbols and caption fonts are derived from the panel's palette and font, and are made
 * again when either changes. The constructor creates the widgets first and then runs each update
 * once, since those methods use the child pointers without checking them.
 */
#include "ui/playlist/PlaylistPanel.h"

#include "state/appstate/AppState.h"
#include "ui/playlist/PlaylistPalette.h"
#include "ui/playlist/PlaylistSymbols.h"
#include "ui/playlist/PlaylistTableView.h"
#include "ui/playlist/PlaylistViewModeTitles.h"
#include "ui/common/SecondaryText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaMethod>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace vesk {

namespace {

constexpr int kRegularInset = 14;
constexpr int kCompactInset = 10;
constexpr int kRowSpacing = 10;
constexpr int kSearchSpacing = 7;
constexpr int kSearchHorizontalInset = 8;
constexpr int kSearchVerticalInset = 6;
constexpr int kSymbolSize = 16;
constexpr int kCollapseButtonSize = 18;
constexpr qreal kTableBackgroundOpacity = 0.025;

// A rectangle filled and bordered in palette colours; the 1-pixel border
// lies inside its bounds.
class PlaylistSurface : public QWidget {
public:
    using Colour = std::function<QColor(const QPalette&)>;

    // Takes functions rather than finished colours, so each repaint asks the current palette and a
    // change of palette needs no extra handling.
    PlaylistSurface(Colour fill, Colour border, QWidget* parent)
        : QWidget(parent)
        , m_fill(std::move(fill))
        , m_border(std::move(border))
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(Qt::NoPen);
        painter.fillRect(rect(), m_fill(palette()));
        painter.setPen(m_border(palette()));
        painter.setBrush(Qt::NoBrush);
        // A one-pixel outline reaches one pixel beyond the width and height of its rectangle,
        // hence the -1: for a surface 100 pixels wide the right edge falls on column 99, the last
        // one inside.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    Colour m_fill;
    Colour m_border;
};

// One point smaller than the base, but not below 7: 10 gives 9, and 7.5 gives 7. A font sized in
// pixels reports a point size of -1 and is returned unchanged.
QFont captionFont(const QFont& base)
{
    QFont font = base;
    if (base.pointSizeF() > 0)
        font.setPointSizeF(std::max(7.0, base.pointSizeF() - 1.0));
    return font;
}

} // namespace

PlaylistPanel::PlaylistPanel(AppState& state, const MusicLibraryStore& library, QWidget* parent)
    : QFrame(parent)
    , m_state(state)
{
    setObjectName(QStringLiteral("playlistPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(kRowSpacing);
    layout->addWidget(makeHeader());
    layout->addWidget(makeSearchRow());

    auto* tableSurface = new PlaylistSurface(
        [](const QPalette& p) { return PlaylistPalette::primary(p, kTableBackgroundOpacity); },
        &PlaylistPalette::subtleBorder, this);
    auto* tableLayout = new QVBoxLayout(tableSurface);
    // Leaves the surface's one-pixel border uncovered by the table.
    tableLayout->setContentsMargins(1, 1, 1, 1);
    m_table = new PlaylistTableView(state, library, tableSurface);
    m_table->setAccessibleName(QStringLiteral("Playlist"));
    tableLayout->addWidget(m_table);
    layout->addWidget(tableSurface, 1);

    connect(&state, &AppState::playlistViewModeChanged, this, &PlaylistPanel::showViewMode);
    connect(&state, &AppState::tracksChanged, this, &PlaylistPanel::showTrackCount);
    connect(&state, &AppState::playlistSearchInputChanged, this, &PlaylistPanel::showSearchInput);

    // The signals only announce later changes, so the present values are shown here once. The
    // header and search row must already exist, and applyLayout also needs the layout set on the
    // panel.
    showViewMode();
    showTrackCount();
    showSearchInput();
    updateSymbols();
    applyFonts();
    applyLayout();
}

// Creates the widgets that showViewMode, showTrackCount, updateSymbols and applyLayout later write
// to. The symbol label and the buttons get no picture here; updateSymbols supplies them.
QWidget* PlaylistPanel::makeHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);

    m_titleSymbol = new QLabel(header);
    m_titleSymbol->setFixedSize(kSymbolSize, kSymbolSize);
    auto* title = new QLabel(QStringLiteral("Playlist"), header);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    row->addWidget(m_titleSymbol);
    row->addWidget(title);
    row->addStretch(1);

    m_viewModeButton = new QToolButton(header);
    m_viewModeButton->setObjectName(QStringLiteral("playlistViewModeButton"));
    m_viewModeButton->setAutoRaise(true);
    m_viewModeButton->setPopupMode(QToolButton::InstantPopup);
    m_viewModeButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_viewModeButton->setIconSize(QSize(kSymbolSize, kSymbolSize));
    m_viewModeButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_viewModeMenu = new QMenu(m_viewModeButton);
    m_viewModeButton->setMenu(m_viewModeMenu);
    // Built when opened, so enabled items follow the state of that moment.
    connect(m_viewModeMenu, &QMenu::aboutToShow, this, &PlaylistPanel::fillViewModeMenu);
    // Also filled now, so that the menu has its items before it is first opened.
    fillViewModeMenu();
    row->addWidget(m_viewModeButton);

    m_countLabel = new QLabel(header);
    m_countLabel->setObjectName(QStringLiteral("playlistTrackCount"));
    row->addWidget(m_countLabel);

    m_collapseButton = new QToolButton(header);
    m_collapseButton->setObjectName(QStringLiteral("playlistCollapseButton"));
    m_collapseButton->setAutoRaise(true);
    // With the constant at 18 the button is 22 pixels square around a 14-pixel icon.
    m_collapseButton->setFixedSize(kCollapseButtonSize + 4, kCollapseButtonSize + 4);
    m_collapseButton->setIconSize(QSize(kCollapseButtonSize - 4, kCollapseButtonSize - 4));
    m_collapseButton->setToolTip(QStringLiteral("Hide Playlist"));
    m_collapseButton->setAccessibleName(QStringLiteral("Hide Playlist"));
    // Reads the flag at the moment of the click and asks the state for its opposite; the panel
    // does not hide itself here.
    connect(m_collapseButton, &QToolButton::clicked, this,
        [this] { m_state.setCompactPlaylistCollapsed(!m_state.isCompactPlaylistCollapsed()); });
    row->addWidget(m_collapseButton);
    return header;
}

// Creates the search symbol, field and clear button inside one painted surface, so that they look
// like a single field. The clear button is shown or hidden by showSearchInput.
QWidget* PlaylistPanel::makeSearchRow()
{
    auto* surface = new PlaylistSurface(&PlaylistPalette::subtleFill, &PlaylistPalette::subtleBorder, this);
    auto* row = new QHBoxLayout(surface);
    row->setContentsMargins(kSearchHorizontalInset, kSearchVerticalInset, kSearchHorizontalInset,
        kSearchVerticalInset);
    row->setSpacing(kSearchSpacing);

    m_searchSymbol = new QLabel(surface);
    m_searchSymbol->setFixedSize(kSymbolSize, kSymbolSize);
    row->addWidget(m_searchSymbol);

    m_searchField = new QLineEdit(surface);
    m_searchField->setObjectName(QStringLiteral("playlistSearchField"));
    m_searchField->setPlaceholderText(QStringLiteral("Search playlist"));
    m_searchField->setAccessibleName(m_searchField->placeholderText());
    followSecondaryText(m_searchField);
    m_searchField->setFrame(false);
    m_searchField->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The field lies on the row's fill rather than on a base of its own.
    QPalette fieldPalette = m_searchField->palette();
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    m_searchField->setPalette(fieldPalette);
    // Every edit goes to the state, which applies it after its typing pause.
    connect(m_searchField, &QLineEdit::textEdited, this,
        [this](const QString& text) { m_state.setPlaylistSearchInput(text); });
    row->addWidget(m_searchField, 1);

    m_clearSearchButton = new QToolButton(surface);
    m_clearSearchButton->setObjectName(QStringLiteral("playlistClearSearchButton"));
    m_clearSearchButton->setAutoRaise(true);
    m_clearSearchButton->setIconSize(QSize(kSymbolSize - 2, kSymbolSize - 2));
    m_clearSearchButton->setToolTip(QStringLiteral("Clear Search"));
    m_clearSearchButton->setAccessibleName(QStringLiteral("Clear Search"));
    m_clearSearchButton->setCursor(Qt::ArrowCursor);
    connect(m_clearSearchButton, &QToolButton::clicked, this, [this] { m_state.clearPlaylistSearch(); });
    row->addWidget(m_clearSearchButton);
    return surface;
}

// Rebuilds the menu from nothing. clear() deletes the actions the menu owns, so repeated openings
// do not pile up items.
void PlaylistPanel::fillViewModeMenu()
{
    m_viewModeMenu->clear();
    for (const PlaylistViewMode mode : kAllPlaylistViewModes) {
        // The search stays: the new view shows its own matches.
        m_viewModeMenu->addAction(playlistViewModeTitle(mode), this, [this, mode] { m_state.setPlaylistViewMode(mode); });
    }
    m_viewModeMenu->addSeparator();
    // Unlike the plain view-mode items, this one also clears the search, so text typed earlier
    // does not carry over into the duplicates view.
    m_viewModeMenu->addAction(QStringLiteral("Find Duplicates"), this, [this] {
        m_state.setPlaylistViewMode(PlaylistViewMode::duplicates);
        m_state.clearPlaylistSearch();
    });
    // Choosing the item emits the panel's signal directly; the panel does no relinking itself.
    QAction* relink = m_viewModeMenu->addAction(QStringLiteral("Relink Missing Files\u2026"), this,
        &PlaylistPanel::relinkMissingFilesRequested);
    // Enabled only once something answers the request.
    relink->setEnabled(m_state.hasMissingTracks()
        && isSignalConnected(QMetaMethod::fromSignal(&PlaylistPanel::relinkMissingFilesRequested)));
    QAction* clearUpNext =
        m_viewModeMenu->addAction(QStringLiteral("Clear Up Next"), this, [this] { m_state.clearUpNext(); });
    // Enabled while the head lies before the end of the list: a head of 3 with 5 ids enables it,
    // while a head of 5 with 5 ids, or an empty list, disables it.
    clearUpNext->setEnabled(m_state.upNextHead() < m_state.upNextTrackIDs().size());
}

void PlaylistPanel::showViewMode()
{
    m_viewModeButton->setText(playlistViewModeTitle(m_state.playlistViewMode()));
}

// Counts the whole queue, not the rows left by a search or view mode.
void PlaylistPanel::showTrackCount()
{
    m_countLabel->setText(QString::number(m_state.tracks().size()));
}

// Brings the field in line with the state, for example after a clear. setText does not emit
// textEdited, which is the signal the field is connected by, so this update is not sent back to
// the state as a new edit.
void PlaylistPanel::showSearchInput()
{
    const QString input = m_state.playlistSearchInput();
    // Rewriting the text the field already shows would move its cursor.
    if (m_searchField->text() != input)
        m_searchField->setText(input);
    m_clearSearchButton->setVisible(!input.isEmpty());
}

// An unchanged value returns early and saves a needless new layout; the constructor calls
// applyLayout itself for the initial mode.
void PlaylistPanel::setCompact(bool compact)
{
    if (m_isCompact == compact)
        return;
    m_isCompact = compact;
    applyLayout();
}

// A widget keeps its size limits until they are replaced, so each branch also undoes the other's.
// Compact lifts the 280 to 320 width range and sets a minimum height of 108; regular puts the
// range back and drops that minimum to 0.
void PlaylistPanel::applyLayout()
{
    const int inset = m_isCompact ? kCompactInset : kRegularInset;
    layout()->setContentsMargins(inset, inset, inset, inset);
    m_collapseButton->setVisible(m_isCompact);
    if (m_isCompact) {
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        setMinimumHeight(kCompactMinimumHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    } else {
        setMinimumHeight(0);
        setMinimumWidth(kRegularMinimumWidth);
        setMaximumWidth(kRegularMaximumWidth);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    }
    // sizeHint depends on the mode, so the parent layout must be told to ask for it again.
    updateGeometry();
}

// Only the regular width is replaced, by 300, which lies within the 280 to 320 limits. The height,
// and both sizes in compact mode, come from the frame's own hint.
QSize PlaylistPanel::sizeHint() const
{
    QSize hint = QFrame::sizeHint();
    if (!m_isCompact)
        hint.setWidth(kRegularIdealWidth);
    return hint;
}

// The colours are drawn into the pictures, so they cannot follow a palette by themselves and must
// be made again. The two labels take pixmaps, which need the device pixel ratio to stay sharp on a
// scaled screen.
void PlaylistPanel::updateSymbols()
{
    const QPalette& p = palette();
    const qreal ratio = devicePixelRatioF();
    m_titleSymbol->setPixmap(playlistSymbolPixmap(PlaylistSymbol::musicNoteList, PlaylistPalette::label(p),
        kSymbolSize, ratio));
    m_searchSymbol->setPixmap(playlistSymbolPixmap(PlaylistSymbol::magnifier, PlaylistPalette::secondaryLabel(p),
        kSymbolSize, ratio));
    m_viewModeButton->setIcon(playlistSymbolIcon(PlaylistSymbol::viewModes, PlaylistPalette::accent(p), kSymbolSize));
    m_clearSearchButton->setIcon(
        playlistSymbolIcon(PlaylistSymbol::clearField, PlaylistPalette::secondaryLabel(p), kSymbolSize));
    m_collapseButton->setIcon(
        playlistSymbolIcon(PlaylistSymbol::chevronDown, PlaylistPalette::label(p), kCollapseButtonSize));
    // Starts from the label's own palette so that only the text colour changes.
    QPalette countPalette = m_countLabel->palette();
    countPalette.setColor(QPalette::WindowText, PlaylistPalette::secondaryLabel(p));
    m_countLabel->setPalette(countPalette);
}

void PlaylistPanel::applyFonts()
{
    // Set from the panel's own font each time, so that the smaller texts
    // follow when the window scales its fonts.
    const QFont caption = captionFont(font());
    m_countLabel->setFont(caption);
    m_searchField->setFont(caption);
}

// The base class handles the event first. A style change also renews the symbols, because a new
// style can bring other palette colours.
void PlaylistPanel::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        updateSymbols();
    if (event->type() == QEvent::FontChange)
        applyFonts();
}

// The fill covers whatever the frame has drawn, so the border must come after it. Child widgets
// paint later, on top of both.
void PlaylistPanel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(rect(), PlaylistPalette::panelBackground(palette()));
    painter.setPen(PlaylistPalette::panelBorder(palette()));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace vesk

#include "moc_PlaylistPanel.cpp"
