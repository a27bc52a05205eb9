/*
 * Shows the chosen audio output as a button title and offers the outputs in its menu. Both are
 * derived from the application state: its change signals refresh the title and rebuild the rows,
 * and the rows are rebuilt once more just before the menu opens. Choosing a row changes nothing
 * here directly; it asks the state to switch, and the result comes back through those signals. The
 * full title is kept and shortened only when painting.
 */
#include "ui/main/AudioOutputMenu.h"

#include "state/appstate/AppState.h"
#include "state/queue/QueuePreferences.h"

#include <QMenu>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace vesk {

namespace {

const QString kCheck = QStringLiteral("\u2713  ");
const QString kNoCheck = QStringLiteral("     ");

} // namespace

AudioOutputMenu::AudioOutputMenu(AppState& state, QWidget* parent)
    : QToolButton(parent)
    , m_state(state)
{
    setToolTip(QStringLiteral("Audio Output"));
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setMenu(new QMenu(this));
    connect(menu(), &QMenu::aboutToShow, this, &AudioOutputMenu::rebuildMenu);
    // The braced list needs a single element type, so a signal added here must have the same
    // signature as the others.
    for (auto signal : {&AppState::audioOutputDevicesChanged, &AppState::selectedAudioOutputUIDChanged,
             &AppState::isRefreshingAudioOutputsChanged, &AppState::currentSystemOutputNameChanged}) {
        connect(&state, signal, this, [this] {
            refreshTitle();
            rebuildMenu();
        });
    }
    setCompact(false);
    refreshTitle();
    rebuildMenu();
}

// The order of the tests matters. "Detecting" appears only while no device is known, so a refresh
// with a filled list keeps the current title. A selected uid that is not in the list, such as that
// of an unplugged device, ends at the plain "Output".
QString AudioOutputMenu::outputMenuTitle(const AppState& state)
{
    const QList<AudioOutputDevice> devices = state.audioOutputDevices();
    if (state.isRefreshingAudioOutputs() && devices.isEmpty())
        return QStringLiteral("Output: Detecting");
    const QString selected = state.selectedAudioOutputUID();
    if (selected == QueuePreferences::kSystemDefaultOutput)
        return QStringLiteral("Output: System Default");
    for (const AudioOutputDevice& device : devices) {
        if (device.uid == selected)
            return device.name;
    }
    return QStringLiteral("Output");
}

void AudioOutputMenu::setCompact(bool compact)
{
    setMinimumWidth(compact ? 108 : 180);
    setMaximumWidth(compact ? 150 : 240);
    updateGeometry();
}

void AudioOutputMenu::refreshTitle()
{
    m_fullTitle = outputMenuTitle(m_state);
    // The button holds the whole title, and so does the accessible name; paintEvent puts the
    // elided one on screen.
    setText(m_fullTitle);
    setAccessibleName(m_fullTitle);
    update();
}

void AudioOutputMenu::rebuildMenu()
{
    QMenu* rows = menu();
    // Deletes the old rows, which the menu owns, and their connections with them, so no pointer to
    // a row may be kept across a rebuild.
    rows->clear();
    const QString selected = m_state.selectedAudioOutputUID();
    const bool refreshing = m_state.isRefreshingAudioOutputs();
    if (refreshing) {
        QAction* status = rows->addAction(QStringLiteral("Detecting Outputs\u2026"));
        status->setEnabled(false);
    }
    const bool defaultChosen = selected == QueuePreferences::kSystemDefaultOutput;
    QAction* systemDefault = rows->addAction(
        QStringLiteral("System Default (") + m_state.currentSystemOutputName() + QLatin1Char(')'));
    systemDefault->setCheckable(true);
    systemDefault->setChecked(defaultChosen);
    connect(systemDefault, &QAction::triggered, this,
        [this] { m_state.selectAudioOutput(QueuePreferences::kSystemDefaultOutput); });
    rows->addSeparator();
    for (const AudioOutputDevice& device : m_state.audioOutputDevices()) {
        QAction* row = rows->addAction(device.name);
        row->setCheckable(true);
        row->setChecked(device.uid == selected);
        row->setData(device.uid);
        // The uid is copied into the handler because the loop's reference is gone by the time the
        // row is chosen. Selecting by uid also keeps two devices with the same name apart.
        connect(row, &QAction::triggered, this, [this, uid = device.uid] { m_state.selectAudioOutput(uid); });
    }
    rows->addSeparator();
    QAction* refresh = rows->addAction(refreshing ? QStringLiteral("Refreshing Outputs")
                                                  : QStringLiteral("Refresh Outputs"));
    // Disabled while a refresh runs, so that the menu cannot ask for a second one on top of it.
    refresh->setEnabled(!refreshing);
    connect(refresh, &QAction::triggered, this,
        [this] { m_state.refreshAudioOutputs(0, AppState::kOutputRefreshAttempts); });
}

QString AudioOutputMenu::shownTitle() const
{
    // Elided at its end, so that what shows is the start of the name: the
    // middle of "System Default" or of a device name reads as nothing.
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // With a width of 180 and an indicator of 12, 180 - 12 - 16 = 152 pixels are left for the
    // text. The minimum of 8 below keeps the room positive on a very narrow button.
    const int room = width() - style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, this) - 16;
    return fontMetrics().elidedText(m_fullTitle, Qt::ElideRight, std::max(room, 8));
}

void AudioOutputMenu::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // Only this copy of the style option gets the short title, so a wider button shows more of the
    // name at its next repaint.
    option.text = shownTitle();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

} // namespace vesk

#include "moc_AudioOutputMenu.cpp"
