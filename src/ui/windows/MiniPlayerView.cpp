/*
 * Builds a compact player panel and keeps it in step with the application state. Clicks and slider
 * edits go out as calls on the state, and the state's change signals run the refresh methods,
 * which read the current values back from the state instead of taking them from the signal. The
 * constructor creates the widgets first, then connects both directions, and last runs the refresh
 * methods, which use those widgets.
 */
#include "ui/windows/MiniPlayerView.h"

#include "ui/common/ElidedLabel.h"
#include "ui/common/PanelFonts.h"
#include "ui/common/PlayerSymbols.h"
#include "ui/common/SecondaryText.h"
#include "ui/common/WindowSafeSlider.h"
#include "ui/windows/MiniPlayerArtworkTile.h"

#include "state/appstate/AppState.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace vesk {

namespace {

constexpr int kSmallSymbolPx = 16;
constexpr int kLargeSymbolPx = 22;
constexpr int kSmallButtonPx = 28;
constexpr int kLargeButtonPx = 36;
// At the header's kWindowWidth of 310, the margins (28), the artwork (76) and one gap (12) leave
// about 194 pixels for the controls column, so this fixed width fits.
constexpr int kVolumeWidthPx = 154;
constexpr int kVolumeHeightPx = 18;

QToolButton* transportButton(const QString& name, int buttonPx, int symbolPx, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAccessibleName(name);
    button->setToolTip(name);
    button->setFixedSize(buttonPx, buttonPx);
    button->setIconSize(QSize(symbolPx, symbolPx));
    // Tab can reach the button, but a mouse click does not move the keyboard focus to it.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

QString MiniPlayerView::trackCountText(qsizetype count)
{
    return QString::number(count) + QStringLiteral(" track") + (count == 1 ? QString() : QStringLiteral("s"));
}

MiniPlayerView::MiniPlayerView(AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);

    m_artwork = new MiniPlayerArtworkTile(this);
    row->addWidget(m_artwork, 0, Qt::AlignVCenter);

    // Made without a parent: addLayout below hands it to the row, which then owns it. The nested
    // layouts are passed on the same way.
    auto* controls = new QVBoxLayout;
    controls->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_title = new ElidedLabel(Qt::ElideRight, this);
    m_title->setObjectName(QStringLiteral("miniPlayerTitle"));
    m_title->setFont(shellFont(ShellTextStyle::title, font()));
    // Eliding in the middle keeps both the start and the end of a long subtitle readable, while
    // the title keeps only its start.
    m_subtitle = new ElidedLabel(Qt::ElideMiddle, this);
    m_subtitle->setObjectName(QStringLiteral("miniPlayerSubtitle"));
    m_subtitle->setFont(shellFont(ShellTextStyle::caption, font()));
    showAsSecondaryText(m_subtitle);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    controls->addLayout(texts);

    auto* transport = new QHBoxLayout;
    transport->setSpacing(8);
    m_previous = transportButton(QStringLiteral("Previous track"), kSmallButtonPx, kSmallSymbolPx, this);
    m_playPause = transportButton(QStringLiteral("Play / Pause"), kLargeButtonPx, kLargeSymbolPx, this);
    m_next = transportButton(QStringLiteral("Next track"), kSmallButtonPx, kSmallSymbolPx, this);
    transport->addWidget(m_previous, 0, Qt::AlignVCenter);
    transport->addWidget(m_playPause, 0, Qt::AlignVCenter);
    transport->addWidget(m_next, 0, Qt::AlignVCenter);
    transport->addStretch(1);
    controls->addLayout(transport);

    m_volume = new WindowSafeSlider(Qt::Horizontal, this);
    m_volume->setObjectName(QStringLiteral("miniPlayerVolume"));
    m_volume->setAccessibleName(QStringLiteral("Volume"));
    // The slider uses the same 0 to 1 scale as the state's volume, so values pass between them
    // with only a float/double conversion.
    m_volume->setValueRange(0.0, 1.0);
    m_volume->setFixedSize(kVolumeWidthPx, kVolumeHeightPx);
    controls->addWidget(m_volume);

    row->addLayout(controls, 1);
    row->addStretch(0);

    connect(m_previous, &QToolButton::clicked, this, [this] { m_state.playPrevious(); });
    connect(m_playPause, &QToolButton::clicked, this, [this] { m_state.togglePlayPause(); });
    // Next: Up Next first, then the queue, wrapping past the end whatever
    // the repeat mode.
    connect(m_next, &QToolButton::clicked, this, [this] { m_state.playNext(); });
    // The state stores the value and hands it to the engine, in that order.
    connect(m_volume, &WindowSafeSlider::valueEdited, this, [this](double value) { m_state.setVolume(float(value)); });

    // The list matters even when no track is current, because the subtitle then shows the number
    // of tracks.
    connect(&state, &AppState::tracksChanged, this, &MiniPlayerView::refreshTrack);
    connect(&state, &AppState::currentIndexChanged, this, &MiniPlayerView::refreshTrack);
    connect(&state, &AppState::currentArtworkChanged, this, &MiniPlayerView::refreshTrack);
    connect(&state, &AppState::isPlayingChanged, this, &MiniPlayerView::refreshPlaying);
    connect(&state, &AppState::hasPlayableTracksChanged, this, &MiniPlayerView::refreshEnabled);
    connect(&state, &AppState::volumeChanged, this, &MiniPlayerView::refreshVolume);

    // The signals report later changes only, so the starting values are fetched here.
    refreshIcons();
    refreshTrack();
    refreshPlaying();
    refreshEnabled();
    refreshVolume();
}

void MiniPlayerView::refreshTrack()
{
    const std::optional<Track> current = m_state.currentTrack();
    // Without a current track both labels fall back, for example to "Vesk" above "3 tracks".
    m_title->setFullText(current ? current->title : QStringLiteral("Vesk"));
    m_subtitle->setFullText(current ? current->subtitle : trackCountText(m_state.tracks().size()));
    // A null image is passed on as it is; the tile then draws its placeholder.
    m_artwork->setArtwork(m_state.currentArtwork());
}

void MiniPlayerView::refreshPlaying()
{
    const bool playing = m_state.isPlaying();
    // The tile needs the flag because its placeholder depends on it, even though an image hides
    // that symbol while one is set.
    m_artwork->setPlaying(playing);
    refreshIcons();
}

void MiniPlayerView::refreshEnabled()
{
    // Only the three transport buttons follow this flag; the volume slider stays usable with
    // nothing to play.
    const bool playable = m_state.hasPlayableTracks();
    m_previous->setEnabled(playable);
    m_playPause->setEnabled(playable);
    m_next->setEnabled(playable);
}

void MiniPlayerView::refreshVolume()
{
    // After an edit has gone to setVolume, a volumeChanged signal leads back here, so the slider
    // ends on the value the state holds and not on the one the user dragged to.
    m_volume->setModelValue(double(m_state.volume()));
}

void MiniPlayerView::refreshIcons()
{
    // The colours are handed over as plain values, so finished icons do not follow a new palette.
    // That is why changeEvent has to run this method again.
    const QColor color = palette().color(QPalette::ButtonText);
    const QColor disabled = palette().color(QPalette::Disabled, QPalette::ButtonText);
    m_previous->setIcon(playerSymbolIcon(PlayerSymbol::previous, color, disabled));
    m_next->setIcon(playerSymbolIcon(PlayerSymbol::next, color, disabled));
    const bool playing = m_state.isPlaying();
    m_playPause->setIcon(playerSymbolIcon(playing ? PlayerSymbol::pause : PlayerSymbol::play,
        palette().color(QPalette::Highlight), disabled));
    // Records the shown symbol by name, since the icon itself is only a picture. It must be set
    // together with the icon to stay true.
    m_playPause->setProperty("veskSymbol", playing ? QStringLiteral("pause") : QStringLiteral("play"));
}

void MiniPlayerView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Palette changes also arrive while the constructor is still at work.
    if (event->type() == QEvent::PaletteChange && m_playPause)
        refreshIcons();
}

} // namespace vesk

#include "moc_MiniPlayerView.cpp"
