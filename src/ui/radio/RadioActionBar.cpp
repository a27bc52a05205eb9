/*
 * Builds the bar's buttons and status text and keeps them in step with the window's state and the
 * playing radio. Clicks act on the view state or, for "Stop Radio", on the sessions; adding a
 * station and importing are passed on as signals. The connected change signals all lead to
 * refresh(), which works everything out again from the current state, so the order in which they
 * arrive does not matter. Colours and icons are kept apart in applyLook(), which depends on the
 * palette alone.
 */
#include "ui/radio/RadioActionBar.h"

#include "ui/radio/InternetRadioViewState.h"
#include "ui/radio/RadioSignalColors.h"
#include "ui/radio/RadioStationTexts.h"

#include "ui/common/ElidedLabel.h"
#include "ui/common/PlainToolTip.h"
#include "ui/common/PlayerSymbols.h"
#include "ui/common/SecondaryText.h"

#include "state/appstate/AppState.h"

#include "radio/InternetRadioStore.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace vesk {

namespace {
constexpr int kSymbolPixels = 14;
} // namespace

RadioActionBar::RadioActionBar(InternetRadioViewState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_addSelected(new QPushButton(QStringLiteral("Add Selected"), this))
    , m_addStation(new QPushButton(QStringLiteral("Add Station"), this))
    , m_import(new QPushButton(QStringLiteral("Import M3U / PLS"), this))
    , m_diagnose(new QPushButton(QStringLiteral("Diagnose"), this))
    , m_remove(new QPushButton(QStringLiteral("Remove"), this))
    , m_playingSymbol(new QLabel(this))
    , m_status(new ElidedLabel(Qt::ElideRight, this))
    , m_stop(new QPushButton(QStringLiteral("Stop Radio"), this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    for (QPushButton* button : {m_addSelected, m_addStation, m_import, m_diagnose, m_remove}) {
        // An auto-default button inside a dialog could be pressed by Enter.
        button->setAutoDefault(false);
        row->addWidget(button);
    }
    // Takes up the spare width, which pushes the playing status and "Stop Radio" to the right
    // edge.
    row->addStretch(1);
    row->addWidget(m_playingSymbol);
    row->addWidget(m_status);
    row->addWidget(m_stop);
    m_stop->setAutoDefault(false);
    // A long station name is shortened rather than widening the window.
    m_status->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    showAsSecondaryText(m_status);

    connect(m_addSelected, &QPushButton::clicked, &m_state, &InternetRadioViewState::addSelectedDirectoryResults);
    connect(m_addStation, &QPushButton::clicked, this, &RadioActionBar::addStationRequested);
    connect(m_import, &QPushButton::clicked, this, &RadioActionBar::importRequested);
    connect(m_diagnose, &QPushButton::clicked, &m_state, &InternetRadioViewState::diagnoseSelectedStation);
    connect(m_remove, &QPushButton::clicked, &m_state, &InternetRadioViewState::removeSelectedStations);
    connect(m_stop, &QPushButton::clicked, this, [this] { m_state.appState().sessions().stopRadio(true); });

    // The braced list works because these signals share one member pointer type. directoryChanged
    // is left out: the bar reads just the directory's selection, which has its own signal.
    for (auto signal : {&InternetRadioViewState::sectionChanged, &InternetRadioViewState::savedSelectionChanged,
             &InternetRadioViewState::savedSearchChanged, &InternetRadioViewState::diagnosisChanged,
             &InternetRadioViewState::directorySelectionChanged})
        connect(&m_state, signal, this, &RadioActionBar::refresh);
    // The store can change without the view state taking part, and both the count and the shown
    // selection depend on its list.
    connect(&m_state.store(), &InternetRadioStore::stationsChanged, this, &RadioActionBar::refresh);
    connect(&m_state.store(), &InternetRadioStore::loaded, this, &RadioActionBar::refresh);
    connect(&m_state.appState(), &AppState::isStreamingRadioChanged, this, &RadioActionBar::refresh);
    connect(&m_state.appState(), &AppState::currentRadioStationChanged, this, &RadioActionBar::refresh);
    // Signals and palette events report later changes only, so the first look and the first state
    // are set by hand.
    applyLook();
    refresh();
}

void RadioActionBar::refresh()
{
    const bool directory = m_state.section() == InternetRadioViewState::Section::directory;
    m_addSelected->setVisible(directory);
    m_addSelected->setEnabled(!m_state.selectedDirectoryIDs().isEmpty());
    for (QPushButton* button : {m_addStation, m_import, m_diagnose, m_remove})
        button->setVisible(!directory);
    // Also updated while the buttons are hidden, so they are right as soon as the section is
    // shown.
    m_diagnose->setEnabled(m_state.canDiagnoseSelectedStation());
    m_remove->setEnabled(m_state.canRemoveSelectedStations());

    const TemporarySessions& sessions = m_state.appState().sessions();
    // Both are required: the name below is read from the optional station, and the two values have
    // separate change signals, so a refresh may see one without the other.
    const bool playing = sessions.isStreamingRadio() && sessions.currentRadioStation().has_value();
    QString status;
    if (playing)
        status = RadioStationTexts::playing(sessions.currentRadioStation()->name);
    else if (!m_state.isLoadingStations()) // no count while the list is not known yet
        status = RadioStationTexts::savedStationCount(m_state.store().stations().size());
    m_status->setFullText(status);
    // The tooltip carries the whole text, since the label may show it shortened.
    setPlainToolTip(*m_status, m_status->fullText());
    m_playingSymbol->setVisible(playing);
    m_stop->setVisible(playing);
}

void RadioActionBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // applyLook() sets the palette of the "Remove" button and not of the bar, so it does not bring
    // this event back to the bar.
    if (event->type() == QEvent::PaletteChange)
        applyLook();
}

void RadioActionBar::applyLook()
{
    const QColor secondary = secondaryTextColor(palette());
    const QColor disabled = palette().color(QPalette::Disabled, QPalette::ButtonText);
    // The colour is drawn into the pixmap, so a new palette needs a new pixmap.
    m_playingSymbol->setPixmap(playerSymbolPixmap(PlayerSymbol::waveformBars, secondary, kSymbolPixels, devicePixelRatioF()));
    const QColor text = palette().color(QPalette::ButtonText);
    m_addStation->setIcon(playerSymbolIcon(PlayerSymbol::plusSign, text, disabled));
    m_import->setIcon(playerSymbolIcon(PlayerSymbol::trayArrowDown, text, disabled));
    // "Remove" deletes: its text is red while it can act.
    QPalette removePalette = palette();
    // Active and Inactive cover an enabled button in a focused and an unfocused window. Disabled
    // keeps its normal colour, so the button looks greyed while nothing can be removed. Starting
    // from the bar's palette keeps an earlier red from being carried over.
    removePalette.setColor(QPalette::Active, QPalette::ButtonText, RadioSignalColors::red(palette()));
    removePalette.setColor(QPalette::Inactive, QPalette::ButtonText, RadioSignalColors::red(palette()));
    m_remove->setPalette(removePalette);
}

} // namespace vesk

#include "moc_RadioActionBar.cpp"
