/*
 * Builds the main window's widgets once, then rearranges them as the size and the state change.
 * Resizes of the content widget reach applyLayoutClass through the event filter; when the size
 * class changes, it passes the new class to the parts and calls placeContentArea, which refills
 * the middle of the window. User actions go into AppState, and its change signals come back to the
 * methods here that update the playlist bar, the scan row and the alert. The constructor also
 * calls those methods itself at the end, since signals report later changes only.
 */
#include "ui/main/MainWindow.h"

#include "ui/main/DropOverlay.h"
#include "ui/common/ElidedLabel.h"
#include "ui/main/FileDropReceiver.h"
#include "ui/panels/FolderPanels.h"
#include "ui/main/MainWindowHeader.h"
#include "ui/main/MainWindowMinimumSize.h"
#include "ui/main/MainWindowVisibilityTracker.h"
#include "ui/common/PanelColors.h"
#include "ui/main/PlaybackControlsPanel.h"
#include "ui/main/PlayerCard.h"
#include "ui/playlist/PlaylistBar.h"
#include "ui/playlist/PlaylistPanel.h"
#include "ui/common/SecondaryText.h"
#include "ui/main/TransportControls.h"

#include "playback/PlayerEngine.h"
#include "state/appstate/AppState.h"

#include <QApplication>
#include <QBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QResizeEvent>

namespace vesk {

MainWindow::MainWindow(
    AppState& state, PlayerEngine& player, const MusicLibraryStore& library, QWidget* parent)
    : QMainWindow(parent)
    , m_state(state)
    , m_player(player)
{
    setWindowTitle(QStringLiteral("Vesk"));

    m_content = new QWidget(this);
    m_content->setMinimumSize(kMinimumContentWidth, kMinimumContentHeight);
    // The content is a plain QWidget, so its resizing and its background painting are handled in
    // eventFilter below.
    m_content->installEventFilter(this);
    setCentralWidget(m_content);

    m_header = new MainWindowHeader(state, m_content);

    m_scanRow = new QWidget(m_content);
    auto* scanRow = new QHBoxLayout(m_scanRow);
    scanRow->setContentsMargins(4, 0, 4, 0);
    scanRow->setSpacing(7);
    auto* spinner = new QProgressBar(m_scanRow);
    // An empty range (0 to 0) makes the bar show as busy, without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(40, 8);
    m_scanRowStatus = new ElidedLabel(Qt::ElideMiddle, m_scanRow);
    showAsSecondaryText(m_scanRowStatus);
    QFont caption = m_scanRowStatus->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_scanRowStatus->setFont(caption);
    scanRow->addWidget(spinner);
    scanRow->addWidget(m_scanRowStatus, 1);

    m_playerCard = new PlayerCard(state, player, m_content);
    m_playlistPanel = new PlaylistPanel(state, library, m_content);
    connect(m_playlistPanel, &PlaylistPanel::relinkMissingFilesRequested, this,
        [this] { presentRelinkMissingFilesPanel(m_state, this); });
    m_playlistBar = new PlaylistBar(m_content);
    m_controls = new PlaybackControlsPanel(state, m_content);

    m_contentArea = new QBoxLayout(QBoxLayout::LeftToRight);
    m_column = new QVBoxLayout(m_content);
    m_column->addWidget(m_header);
    m_column->addWidget(m_scanRow);
    // The only entry with a stretch, so it takes the spare height. It is still empty here:
    // placeContentArea fills it when applyLayoutClass first runs.
    m_column->addLayout(m_contentArea, 1);
    m_column->addWidget(m_controls);

    m_dropOverlay = new DropOverlay(m_content);
    m_dropOverlay->hide();
    m_dropReceiver = new FileDropReceiver(m_content);
    connect(m_dropReceiver, &FileDropReceiver::targetedChanged, this, [this](bool targeted) {
        // The overlay is in no layout, so it is sized by hand, and raised so that no sibling
        // covers it.
        m_dropOverlay->setGeometry(m_content->rect());
        m_dropOverlay->raise();
        m_dropOverlay->setVisible(targeted);
    });
    connect(m_dropReceiver, &FileDropReceiver::urlsDropped, this,
        [this](const QList<QUrl>& urls) { m_state.openURLs(urls, false, false); });

    connect(m_playlistBar, &PlaylistBar::clicked, this, [this] {
        // In show mode the click flips the state's flag, and the flag's change signal brings about
        // the new arrangement. If the window is also short, the bar stays but turns to expand
        // mode, and the next click asks for more room.
        if (m_playlistBar->mode() == PlaylistBar::Mode::Show) {
            m_state.setCompactPlaylistCollapsed(!m_state.isCompactPlaylistCollapsed());
        } else if (QApplication::activeWindow() == this) {
            Q_EMIT expandForPlaylistRequested();
        }
    });
    connect(&state, &AppState::isCompactPlaylistCollapsedChanged, this, &MainWindow::placeContentArea);
    connect(&state, &AppState::tracksChanged, this, &MainWindow::refreshPlaylistBar);
    connect(&state, &AppState::isScanningChanged, this, &MainWindow::applyLayoutClass);
    connect(&state, &AppState::scanStatusChanged, this,
        [this] { m_scanRowStatus->setFullText(m_state.scanStatus()); });
    connect(&state, &AppState::errorMessageChanged, this, &MainWindow::showErrorMessage);

    m_visibility = new MainWindowVisibilityTracker(this);
    player.setMainWindowVisibility(m_visibility);

    refreshPlaylistBar();
    m_scanRowStatus->setFullText(state.scanStatus());
    resize(960, 640);
    applyLayoutClass();
    showErrorMessage();
}

MainWindow::~MainWindow()
{
    // Takes the tracker back from the engine while the window's parts still exist; the engine must
    // be alive at this point.
    m_player.setMainWindowVisibility(nullptr);
}

QAction* MainWindow::previousAction() const
{
    return m_controls->transport()->previousAction();
}

QAction* MainWindow::playPauseAction() const
{
    return m_controls->transport()->playPauseAction();
}

QAction* MainWindow::nextAction() const
{
    return m_controls->transport()->nextAction();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_content) {
        if (event->type() == QEvent::Resize) {
            m_dropOverlay->setGeometry(m_content->rect());
            applyLayoutClass();
        } else if (event->type() == QEvent::Paint) {
            // The window background with a thin accent line along the top.
            QPainter painter(m_content);
            painter.fillRect(m_content->rect(), m_content->palette().color(QPalette::Window));
            painter.fillRect(QRect(0, 0, m_content->width(), 2),
                withOpacity(m_content->palette().color(QPalette::Highlight), 0.11));
            // Reports the event as handled, so the widget's own painting is skipped. The children
            // still draw, as they get paint events of their own.
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::applyLayoutClass()
{
    const QSize size = m_content->size();
    // The width limit is exclusive and the height limit inclusive: 760 px is regular, 759 x 470 is
    // compact and short, 759 x 471 is compact only. A wide window is never short, however low it
    // is.
    const bool compact = size.width() < kCompactWidth;
    const bool isShort = compact && size.height() <= kShortHeight;
    // m_layoutApplied forces the first pass: a wide first size equals the default flags and would
    // otherwise leave the content area empty.
    const bool changed = !m_layoutApplied || compact != m_compact || isShort != m_short;
    m_compact = compact;
    m_short = isShort;
    // Set before the early return, because scanning starts and stops without a change of size
    // class. In the regular layout the header shows its own indicator instead.
    m_scanRow->setVisible(compact && m_state.isScanning());
    if (!changed)
        return;
    m_layoutApplied = true;
    m_column->setSpacing(compact ? 8 : 10);
    m_column->setContentsMargins(compact ? 8 : 14, compact ? 14 : 22, compact ? 8 : 14, compact ? 8 : 14);
    m_contentArea->setSpacing(compact ? 8 : 10);
    m_header->setCompact(compact);
    m_playerCard->setCompact(compact);
    m_controls->setCompact(compact);
    m_playlistPanel->setCompact(compact);
    placeContentArea();
}

void MainWindow::placeContentArea()
{
    // Compact: the card above the playlist panel, or above the bar when the
    // playlist is collapsed (show mode) or the window is short (expand
    // mode). Regular: the card beside the playlist panel, always.
    const bool collapsed = m_state.isCompactPlaylistCollapsed();
    // At 700 x 460 with the playlist not collapsed, m_short is true, so the bar replaces the panel
    // and is in expand mode.
    const bool showPanel = !m_compact || (!collapsed && !m_short);
    m_contentArea->setDirection(m_compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // takeAt gives up the layout item, which the caller must delete. The widgets are not deleted
    // with it: they stay children of the content and are added again below.
    while (m_contentArea->count() > 0)
        delete m_contentArea->takeAt(0);
    if (m_compact) {
        // Without the panel the card takes the height left over, so that
        // the bar sits right above the controls.
        m_contentArea->addWidget(m_playerCard, showPanel ? 0 : 1);
        if (showPanel)
            m_contentArea->addWidget(m_playlistPanel, 1);
        else
            m_contentArea->addWidget(m_playlistBar, 0);
    } else {
        m_contentArea->addWidget(m_playerCard, 2);
        m_contentArea->addWidget(m_playlistPanel, 3);
    }
    // A widget outside the layout keeps its old geometry and could cover the others, so the one
    // left out is hidden.
    m_playlistPanel->setVisible(showPanel);
    m_playlistBar->setVisible(!showPanel);
    m_playlistBar->setMode(collapsed ? PlaylistBar::Mode::Show : PlaylistBar::Mode::Expand);
}

void MainWindow::refreshPlaylistBar()
{
    m_playlistBar->setCount(m_state.tracks().size());
}

// Follows the state's error text: no text closes an open alert, a new text replaces the one in the
// open alert, and otherwise an alert is made. So alerts do not pile up.
void MainWindow::showErrorMessage()
{
    const std::optional<QString> message = m_state.errorMessage();
    if (!message) {
        if (m_alert)
            m_alert->close();
        return;
    }
    if (m_alert) {
        m_alert->setText(*message);
        return;
    }
    m_alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Playback"), *message, QMessageBox::Ok, this);
    m_alert->setAttribute(Qt::WA_DeleteOnClose);
    m_alert->setWindowModality(Qt::WindowModal);
    // Dismissing the alert clears the text, so the same text set again
    // shows it again.
    connect(m_alert, &QMessageBox::finished, this, [this] {
        // Cleared before the state is touched: setErrorMessage can lead back into
        // showErrorMessage, which must then find no alert to close. The box is deleted only later,
        // so the QPointer would not be null by itself yet.
        m_alert = nullptr;
        m_state.setErrorMessage(std::nullopt);
    });
    // open() returns at once; the dismissal arrives through finished.
    m_alert->open();
}

} // namespace vesk

#include "moc_MainWindow.cpp"
