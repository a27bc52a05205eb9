/*
 * Lays out a two-row control panel and ties it to two sources, the player state and the persisted
 * settings. User actions go out as calls on those objects, and their change signals come back
 * through the refresh methods, which read the current values afresh. The pin takes the longest
 * path: the button writes the setting, and the setting's signal runs refreshPin, which updates the
 * button and the helper that acts on the native window. That helper must therefore exist before
 * the first refresh.
 */
#include "ui/windows/QuickControllerView.h"

#include "ui/common/ElidedLabel.h"
#include "ui/common/PanelFonts.h"
#include "ui/common/PlayerSymbols.h"
#include "ui/common/RoundedArtwork.h"
#include "ui/common/SecondaryText.h"
#include "ui/common/WindowSafeSlider.h"
#include "ui/windows/QuickControllerRules.h"

#include "state/appstate/AppState.h"
#include "suite/SuiteSettingsStore.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace vesk {

namespace {

constexpr int kArtworkPx = 68;
constexpr double kArtworkCornerRadius = 8;
constexpr double kArtworkPlaceholderPx = 30;
constexpr int kSymbolPx = 16;
constexpr int kButtonPx = 28;
constexpr int kVolumeWidthPx = 130;
constexpr int kDividerHeightPx = 18;

QToolButton* symbolButton(const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAccessibleName(name);
    button->setToolTip(name);
    button->setFixedSize(kButtonPx, kButtonPx);
    button->setIconSize(QSize(kSymbolPx, kSymbolPx));
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

QuickControllerView::QuickControllerView(
    AppState& state, SuiteSettingsStore& settings, WindowPinTarget pinTarget, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_settings(settings)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    // The minimum height of 130 is the sum of the two margins (24), the artwork (68), the row gap
    // (10) and the buttons (28). Changing one of these sizes means checking that constant too.
    setMinimumSize(kMinimumWidth, kMinimumHeight);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(10);

    auto* first = new QHBoxLayout;
    first->setSpacing(12);
    m_artwork = new RoundedArtworkView(kArtworkPx, kArtworkCornerRadius, kArtworkPlaceholderPx, this);
    first->addWidget(m_artwork, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_title = new ElidedLabel(Qt::ElideRight, this);
    m_title->setObjectName(QStringLiteral("quickControllerTitle"));
    m_title->setFont(shellFont(ShellTextStyle::headline, font()));
    m_subtitle = new ElidedLabel(Qt::ElideRight, this);
    m_subtitle->setObjectName(QStringLiteral("quickControllerSubtitle"));
    m_subtitle->setFont(shellFont(ShellTextStyle::caption, font()));
    showAsSecondaryText(m_subtitle);
    // No range is set here, unlike for the volume: it depends on the track's duration, so
    // refreshPosition sets it.
    m_position = new WindowSafeSlider(Qt::Horizontal, this);
    m_position->setObjectName(QStringLiteral("quickControllerPosition"));
    m_position->setAccessibleName(QStringLiteral("Position"));
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    texts->addWidget(m_position);
    first->addLayout(texts, 1);
    stack->addLayout(first);

    auto* second = new QHBoxLayout;
    m_previous = symbolButton(QStringLiteral("Previous track"), this);
    m_playPause = symbolButton(QStringLiteral("Play / Pause"), this);
    m_next = symbolButton(QStringLiteral("Next track"), this);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Sunken);
    divider->setFixedHeight(kDividerHeightPx);
    m_speaker = new QLabel(this);
    m_speaker->setFixedSize(kSymbolPx, kSymbolPx);
    m_volume = new WindowSafeSlider(Qt::Horizontal, this);
    m_volume->setObjectName(QStringLiteral("quickControllerVolume"));
    m_volume->setAccessibleName(QStringLiteral("Volume"));
    m_volume->setValueRange(0.0, 1.0);
    m_volume->setFixedWidth(kVolumeWidthPx);
    // The help text serves as both the tooltip and the accessible name.
    m_pinButton = symbolButton(QuickControllerRules::kHelpText, this);
    m_pinButton->setCheckable(true);
    m_output = symbolButton(QStringLiteral("Output device"), this);
    // A press opens the menu at once; the button has no click action of its own.
    m_output->setPopupMode(QToolButton::InstantPopup);
    // Hides the arrow Qt draws on a button with a menu, which would otherwise share the small
    // square with the symbol.
    m_output->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    // setMenu does not take ownership, so the button is made the menu's parent and deletes it.
    m_outputMenu = new QMenu(m_output);
    m_output->setMenu(m_outputMenu);
    // The list's type is spelled out because the pointers have different classes and no common
    // type could be deduced from them.
    for (QWidget* widget : std::initializer_list<QWidget*>{m_previous, m_playPause, m_next, divider, m_speaker, m_volume})
        second->addWidget(widget, 0, Qt::AlignVCenter);
    second->addStretch(1);
    second->addWidget(m_pinButton, 0, Qt::AlignVCenter);
    second->addWidget(m_output, 0, Qt::AlignVCenter);
    stack->addLayout(second);

    // Becomes a child of this view and installs its event filter on it here, before the view can
    // be shown, so that it sees the first show event.
    m_pin = new QuickControllerWindowPin(this, std::move(pinTarget));

    connect(m_previous, &QToolButton::clicked, this, [this] { m_state.playPrevious(); });
    connect(m_playPause, &QToolButton::clicked, this, [this] { m_state.togglePlayPause(); });
    // Next as the desktop's remote control does it: Up Next first, then the
    // queue, wrapping past the end whatever the repeat mode.
    connect(m_next, &QToolButton::clicked, this, [this] { m_state.handleRemoteNext(); });
    connect(m_position, &WindowSafeSlider::valueEdited, this, [this](double seconds) { m_state.seek(seconds); });
    connect(m_volume, &WindowSafeSlider::valueEdited, this, [this](double value) { m_state.setVolume(float(value)); });
    // The signal toggled also fires when code calls setChecked, not just on a click, which is why
    // refreshPin blocks the button's signals.
    connect(m_pinButton, &QToolButton::toggled, this, [this](bool on) { m_settings.setQuickControllerFloats(on); });
    // Connected to the menu and not to single actions, so it keeps working after refreshOutputs
    // replaces the entries.
    connect(m_outputMenu, &QMenu::triggered, this,
        [this](QAction* action) { m_state.selectAudioOutput(action->data().toString()); });

    connect(&state, &AppState::tracksChanged, this, &QuickControllerView::refreshTrack);
    connect(&state, &AppState::currentIndexChanged, this, &QuickControllerView::refreshTrack);
    connect(&state, &AppState::currentArtworkChanged, this, &QuickControllerView::refreshTrack);
    connect(&state, &AppState::isPlayingChanged, this, &QuickControllerView::refreshIcons);
    // Progress and duration share one method because the handle's place depends on both.
    connect(&state, &AppState::progressChanged, this, &QuickControllerView::refreshPosition);
    connect(&state, &AppState::durationChanged, this, &QuickControllerView::refreshPosition);
    connect(&state, &AppState::volumeChanged, this, &QuickControllerView::refreshVolume);
    connect(&state, &AppState::audioOutputDevicesChanged, this, &QuickControllerView::refreshOutputs);
    connect(&settings, &SuiteSettingsStore::quickControllerFloatsChanged, this, &QuickControllerView::refreshPin);

    refreshTrack();
    refreshPosition();
    refreshVolume();
    refreshOutputs();
    refreshPin();
    refreshIcons();
}

void QuickControllerView::refreshTrack()
{
    const std::optional<Track> current = m_state.currentTrack();
    m_title->setFullText(QuickControllerRules::titleText(current));
    m_subtitle->setFullText(QuickControllerRules::subtitleText(current));
    m_artwork->setImage(m_state.currentArtwork());
}

void QuickControllerView::refreshPosition()
{
    // The range goes first, so the position is set against the current duration: 60 seconds of 240
    // puts the handle a quarter of the way along.
    m_position->setValueRange(0.0, QuickControllerRules::positionMaximum(m_state.duration()));
    m_position->setModelValue(m_state.progress());
}

void QuickControllerView::refreshVolume()
{
    m_volume->setModelValue(double(m_state.volume()));
}

void QuickControllerView::refreshPin()
{
    const bool floats = m_settings.quickControllerFloats();
    if (m_pinButton->isChecked() != floats) {
        // Without the blocker, setChecked would emit toggled and write the setting back while its
        // own change is being handled.
        const QSignalBlocker blocker(m_pinButton);
        m_pinButton->setChecked(floats);
    }
    // Before the view is first shown this only stores the flag; the helper applies it to the
    // native window on the show event.
    m_pin->setFloats(floats);
    // Stands outside the check above on purpose: after a click the button already matches the
    // setting, yet its icon still has to change.
    refreshIcons();
}

void QuickControllerView::refreshOutputs()
{
    // The menu owns the actions made by addAction, so clearing it deletes the old ones. With no
    // devices the menu stays empty.
    m_outputMenu->clear();
    for (const AudioOutputDevice& device : m_state.audioOutputDevices()) {
        QAction* action = m_outputMenu->addAction(device.name);
        // Selection goes by this identifier, which the triggered handler reads back; the name is
        // only for display.
        action->setData(device.uid);
    }
}

void QuickControllerView::refreshIcons()
{
    const QColor color = palette().color(QPalette::ButtonText);
    const QColor disabled = palette().color(QPalette::Disabled, QPalette::ButtonText);
    m_previous->setIcon(playerSymbolIcon(PlayerSymbol::previous, color, disabled));
    m_next->setIcon(playerSymbolIcon(PlayerSymbol::next, color, disabled));
    const bool playing = m_state.isPlaying();
    m_playPause->setIcon(playerSymbolIcon(playing ? PlayerSymbol::pause : PlayerSymbol::play, color, disabled));
    m_playPause->setProperty("veskSymbol", playing ? QStringLiteral("pause") : QStringLiteral("play"));
    // Reads the button and not the settings, so refreshPin has to update the checked state before
    // it calls this method.
    const bool floats = m_pinButton->isChecked();
    m_pinButton->setIcon(playerSymbolIcon(floats ? PlayerSymbol::pinFill : PlayerSymbol::pin, color, disabled));
    m_pinButton->setProperty("veskSymbol", floats ? QStringLiteral("pin.fill") : QStringLiteral("pin"));
    m_output->setIcon(playerSymbolIcon(PlayerSymbol::hifiSpeaker, color, disabled));
    // A label's pixmap has no disabled variant to choose from, so one colour is enough. The device
    // pixel ratio is passed along for high-density screens.
    m_speaker->setPixmap(playerSymbolPixmap(PlayerSymbol::speakerFill, secondaryTextColor(palette()), kSymbolPx,
        devicePixelRatioF()));
}

void QuickControllerView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Palette changes also arrive while the constructor is still at work.
    if (event->type() == QEvent::PaletteChange && m_pin)
        refreshIcons();
}

} // namespace vesk

#include "moc_QuickControllerView.cpp"
