/*
 * Shows the state in the window's top row and turns its two buttons into actions on that state. A
 * click changes nothing in the row directly: the change signals of AppState lead to refresh, which
 * rewrites the texts, the scan indicator and the Clear button from the current state. setCompact
 * switches sizes and button styles and ends with refresh too, because the scan indicator depends
 * on the layout as well as on the state. The colours of the Open button are derived from the
 * palette and renewed when that changes.
 */
#include "ui/main/MainWindowHeader.h"

#include "ui/main/AlbumArtworkView.h"
#include "ui/common/ElidedLabel.h"
#include "ui/panels/IntakePanels.h"
#include "ui/common/PanelFonts.h"
#include "ui/common/SecondaryText.h"

#include "state/appstate/AppState.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QStyle>
#include <QToolButton>

namespace vesk {

namespace {

class Badge : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The largest square that leaves 1 px free at each edge of the shorter side: a 36 x 36
        // widget gives a 34 px box at (1, 1).
        const double side = std::min(width(), height()) - 2;
        const QRectF box(QPointF((width() - side) / 2, (height() - side) / 2), QSizeF(side, side));
        drawWaveformBadge(painter, box, palette().color(QPalette::Highlight),
            palette().color(QPalette::HighlightedText));
    }
};

} // namespace

MainWindowHeader::MainWindowHeader(AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    m_badge = new Badge(this);
    m_title = new QLabel(QStringLiteral("Vesk"), this);
    m_status = new ElidedLabel(Qt::ElideRight, this);
    showAsSecondaryText(m_status);
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_status->setFont(caption);

    m_scanBox = new QWidget(this);
    auto* scanRow = new QHBoxLayout(m_scanBox);
    scanRow->setContentsMargins(0, 0, 0, 0);
    scanRow->setSpacing(7);
    auto* spinner = new QProgressBar(m_scanBox);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(40, 8);
    m_scanStatus = new ElidedLabel(Qt::ElideMiddle, m_scanBox);
    m_scanStatus->setFont(caption);
    showAsSecondaryText(m_scanStatus);
    scanRow->addWidget(spinner);
    scanRow->addWidget(m_scanStatus, 1);
    // Keeps a long scan text from squeezing the title; beyond this width the text is elided in the
    // middle.
    m_scanBox->setMaximumWidth(220);

    m_open = new QToolButton(this);
    m_open->setToolTip(QStringLiteral("Open"));
    m_open->setAccessibleName(QStringLiteral("Open"));
    m_open->setAutoRaise(false);
    m_clear = new QToolButton(this);
    m_clear->setToolTip(QStringLiteral("Clear"));
    m_clear->setAccessibleName(QStringLiteral("Clear"));
    m_clear->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    m_clear->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(m_title);
    titles->addWidget(m_status);

    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(4, 0, 4, 0);
    m_row->addWidget(m_badge, 0, Qt::AlignVCenter);
    m_row->addLayout(titles, 1);
    m_row->addSpacing(12);
    m_row->addWidget(m_scanBox, 0, Qt::AlignVCenter | Qt::AlignRight);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(m_open);
    buttons->addWidget(m_clear);
    m_row->addLayout(buttons);

    connect(m_open, &QToolButton::clicked, this, [this] { presentOpenAudioPanel(m_state, window()); });
    connect(m_clear, &QToolButton::clicked, this, [this] { m_state.clearPlaylist(); });
    // One slot serves all of these, as refresh reads everything anew. The braced list needs
    // signals of one and the same type, so a signal with other parameters needs its own connect.
    for (auto signal : {&AppState::currentIndexChanged, &AppState::isPlayingChanged, &AppState::tracksChanged,
             &AppState::isScanningChanged, &AppState::scanStatusChanged}) {
        connect(&state, signal, this, &MainWindowHeader::refresh);
    }
    refreshButtonColours();
    // Comes last, since it touches the row, the badge, the title and both buttons, and its closing
    // refresh fills in the first texts.
    setCompact(false);
}

QString MainWindowHeader::statusLine(const AppState& state)
{
    const std::optional<Track> track = state.currentTrack();
    // Without a current track the playing flag is not looked at. A track that is paused or not yet
    // started reads "Ready ".
    if (!track)
        return QStringLiteral("Native Linux audio player");
    return (state.isPlaying() ? QStringLiteral("Playing ") : QStringLiteral("Ready ")) + track->title;
}

void MainWindowHeader::setCompact(bool compact)
{
    m_compact = compact;
    m_row->setSpacing(compact ? 8 : 12);
    const int badge = compact ? 31 : 36;
    m_badge->setFixedSize(badge, badge);
    m_title->setFont(scaledFont(font(), compact ? 20 : 22, QFont::Bold));
    if (compact) {
        m_open->setText(QStringLiteral("+"));
        // The Clear button keeps its text while only its icon shows; the tooltips and accessible
        // names set in the constructor still name both buttons.
        m_open->setToolButtonStyle(Qt::ToolButtonTextOnly);
        m_clear->setToolButtonStyle(Qt::ToolButtonIconOnly);
        m_open->setFixedSize(26, 26);
        m_clear->setFixedSize(26, 26);
        m_clear->setIconSize(QSize(18, 18));
    } else {
        m_open->setText(QStringLiteral("+  Open"));
        m_open->setToolButtonStyle(Qt::ToolButtonTextOnly);
        m_clear->setText(QStringLiteral("Clear"));
        m_clear->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        m_clear->setIconSize(QSize(16, 16));
        // setFixedSize in the compact layout set both the minimum and the maximum to 26 x 26. Both
        // limits must be lifted here, or the buttons would stay that small and cut off their text.
        for (QToolButton* button : {m_open, m_clear}) {
            button->setMinimumSize(0, 0);
            button->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        }
    }
    refresh();
}

void MainWindowHeader::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The Open button has its own colours for some roles, and these do not follow a new theme by
    // themselves. Setting the button's palette sends the change event to the button, not to this
    // widget, so this does not call itself again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        refreshButtonColours();
}

void MainWindowHeader::refreshButtonColours()
{
    // Open is the prominent button: the accent colour, like a default
    // button.
    QPalette prominent = palette();
    // Starts from the header's palette rather than the button's, so the accent colours are the
    // current ones at each call.
    prominent.setColor(QPalette::Button, prominent.color(QPalette::Highlight));
    prominent.setColor(QPalette::ButtonText, prominent.color(QPalette::HighlightedText));
    m_open->setPalette(prominent);
    m_open->setBackgroundRole(QPalette::Button);
}

void MainWindowHeader::refresh()
{
    m_status->setFullText(statusLine(m_state));
    m_scanStatus->setFullText(m_state.scanStatus());
    // Shown in the regular layout only; in the compact one the main window has a scan row of its
    // own below the header.
    m_scanBox->setVisible(!m_compact && m_state.isScanning());
    m_clear->setEnabled(!m_state.tracks().isEmpty());
}

} // namespace vesk

#include "moc_MainWindowHeader.cpp"
