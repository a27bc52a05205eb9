/*
 * Places the main window while it is invisible, reveals it once its geometry has settled, and from
 * then on saves its frame as it changes. Presenting it starts a chain of zero-delay passes through
 * the stages beforeShow, afterShow and finalized: the frame is set, checked until it holds,
 * checked again with the window shown at opacity 0, and only then made visible. Window events lead
 * to saves only after that point, with moves and resizes gathered into one delayed save. Shutdown
 * breaks off whatever is under way and lets the window go.
 */
#include "app/MainWindowFrameKeeper.h"

#include "ui/main/MainWindowMinimumSize.h"
#include "app/MainWindowScale.h"
#include "app/MainWindowStartupVisibilityGate.h"

#include "platform/VeskPreferences.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>
#include <QWindowStateChangeEvent>

#include <cmath>

namespace vesk {

using MainWindowFrameStore::NormalFrameSnapshot;

MainWindowFrameKeeper::MainWindowFrameKeeper(
    QMainWindow& window, VeskPreferences& preferences, MainWindowStartupVisibilityGate& gate, QObject* parent)
    : QObject(parent)
    , m_window(&window)
    , m_preferences(preferences)
    , m_gate(gate)
{
    window.installEventFilter(this);
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &MainWindowFrameKeeper::flushFrameSave);
}

MainWindowFrameKeeper::~MainWindowFrameKeeper()
{
    shutdown();
}

bool MainWindowFrameKeeper::isManaging() const
{
    return m_window && !m_didShutdown;
}

void MainWindowFrameKeeper::present()
{
    if (!isManaging())
        return;
    // Once revealed, a further call just brings the window forward; a call while the passes are
    // still running does nothing.
    if (m_stage == Stage::finalized) {
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
        return;
    }
    if (m_stage != Stage::idle)
        return;
    // The gate's answer is kept as the opacity to restore, in reveal or in an early shutdown.
    m_revealOpacity = m_gate.adopt(m_window);
    m_window->setWindowOpacity(0);
    m_window->setWindowTitle(MainWindowStartupVisibilityGate::kMainWindowTitle);
    applyMainWindowMinimumSize(*m_window, m_scale);
    m_stage = Stage::beforeShow;
    m_placedFrame.reset();
    m_stablePasses = 0;
    m_verificationPasses = 0;
    schedulePass();
}

void MainWindowFrameKeeper::applyInterfaceScale(double scale)
{
    const double s = clampedInterfaceScale(scale);
    if (std::fabs(s - m_scale) <= kInterfaceScaleTolerance)
        return;
    m_scale = s;
    if (!m_window)
        return;
    applyMainWindowMinimumSize(*m_window, s);
    if (m_stage == Stage::beforeShow) {
        // The next pass places the window again with the new minimum.
        m_placedFrame.reset();
        m_stablePasses = 0;
        m_verificationPasses = 0;
        schedulePass();
    } else if (m_stage == Stage::afterShow) {
        // The window is already shown, so its reference frame is kept and only the checks start
        // over.
        m_stablePasses = 0;
        m_verificationPasses = 0;
        schedulePass();
    }
}

void MainWindowFrameKeeper::schedulePass()
{
    if (!isManaging() || m_passScheduled || (m_stage != Stage::beforeShow && m_stage != Stage::afterShow))
        return;
    // The flag allows one queued pass at a time, so several requests before it fires lead to a
    // single pass.
    m_passScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_passScheduled = false;
        if (isManaging())
            runPass();
    });
}

void MainWindowFrameKeeper::runPass()
{
    switch (m_stage) {
    case Stage::beforeShow:
        if (!m_placedFrame)
            place();
        else
            verifyBeforeShow();
        break;
    case Stage::afterShow:
        verifyAfterShow();
        break;
    case Stage::idle:
    case Stage::finalized:
        break;
    }
}

// Carries out pending layout work now, so that geometry read afterwards already reflects it.
void MainWindowFrameKeeper::layOut()
{
    if (QLayout* layout = m_window->layout())
        layout->activate();
    QCoreApplication::sendPostedEvents(m_window, QEvent::LayoutRequest);
}

void MainWindowFrameKeeper::setFrameBack(const QRect& frame)
{
    if (m_window->geometry() != frame)
        m_window->setGeometry(frame);
}

void MainWindowFrameKeeper::place()
{
    const QSize minimum = applyMainWindowMinimumSize(*m_window, m_scale);
    layOut();
    const bool restored = MainWindowFrameStore::restoreFrame(*m_window, minimum, m_preferences);
    layOut();
    // With no frame restored, the current size is centred on the available area of the window's
    // screen, then clamped with the minimum size.
    if (!restored) {
        QScreen* screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            QRect frame = m_window->geometry();
            frame.moveCenter(screen->availableGeometry().center());
            m_window->setGeometry(MainWindowFrameStore::clampToScreens(frame, minimum));
        }
    }
    layOut();
    // The geometry actually reached, not the one asked for, becomes the reference for the checks.
    m_placedFrame = m_window->geometry();
    m_stablePasses = 0;
    m_verificationPasses = 0;
    schedulePass();
}

void MainWindowFrameKeeper::verifyBeforeShow()
{
    ++m_verificationPasses;
    layOut();
    if (m_window->geometry() == *m_placedFrame) {
        ++m_stablePasses;
        // Both limits must still hold for another check. If kMaxStablePasses were 2, the third
        // unchanged pass would show the window.
        if (m_stablePasses <= kMaxStablePasses && m_verificationPasses <= kMaxVerificationPasses) {
            schedulePass();
            return;
        }
        setFrameBack(*m_placedFrame);
        layOut();
        showTransparent();
        return;
    }
    setFrameBack(*m_placedFrame);
    layOut();
    // The window may not take the frame exactly, for instance because of a size limit, so what it
    // ends up with is the new reference. Only the stable count restarts; the total keeps growing
    // and ends the loop even if the geometry never settles.
    m_placedFrame = m_window->geometry();
    m_stablePasses = 0;
    if (m_verificationPasses > kMaxVerificationPasses)
        showTransparent();
    else
        schedulePass();
}

// Shown at opacity 0 so that a move or resize caused by showing can be corrected before reveal
// raises the opacity.
void MainWindowFrameKeeper::showTransparent()
{
    const QRect frame = m_window->geometry();
    m_window->setWindowOpacity(0);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    layOut();
    if (m_window->geometry() != frame) {
        m_window->setGeometry(frame);
        layOut();
    }
    m_stage = Stage::afterShow;
    m_placedFrame = m_window->geometry();
    m_stablePasses = 0;
    m_verificationPasses = 0;
    schedulePass();
}

void MainWindowFrameKeeper::verifyAfterShow()
{
    ++m_verificationPasses;
    layOut();
    if (m_window->geometry() == *m_placedFrame) {
        if (++m_stablePasses > kMaxStablePasses) {
            reveal();
            return;
        }
    } else {
        setFrameBack(*m_placedFrame);
        layOut();
        m_placedFrame = m_window->geometry();
        m_stablePasses = 0;
    }
    // Too many passes reveal the window anyway rather than leave it invisible.
    if (m_verificationPasses > kMaxVerificationPasses)
        reveal();
    else
        schedulePass();
}

void MainWindowFrameKeeper::reveal()
{
    setFrameBack(*m_placedFrame);
    layOut();
    m_stage = Stage::finalized;
    // Until this is set, the moves and resizes of the placement itself schedule no save.
    m_finalized = true;
    m_placedFrame.reset();
    m_stablePasses = 0;
    m_verificationPasses = 0;
    // Gives a later flush something to fall back on when no snapshot can be taken at that moment.
    m_lastNormalFrameSnapshot = MainWindowFrameStore::normalFrameSnapshot(*m_window);
    m_window->setWindowOpacity(m_revealOpacity);
    m_gate.reveal(m_window);
    Q_EMIT revealed();
}

bool MainWindowFrameKeeper::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window || m_didShutdown)
        return false;
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        if (m_finalized && !m_window->isFullScreen())
            scheduleFrameSave();
        break;
    case QEvent::WindowStateChange: {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        const bool wasFullScreen = change->oldState().testFlag(Qt::WindowFullScreen);
        // Entering full screen replaces a delayed save with an immediate one, of the current
        // normal frame or else the last known one.
        if (m_window->isFullScreen() && !wasFullScreen)
            flushFrameSave();
        else if (wasFullScreen && !m_window->isFullScreen() && m_finalized)
            scheduleFrameSave();
        break;
    }
    case QEvent::Close:
        flushFrameSave();
        break;
    default:
        break;
    }
    return false;
}

void MainWindowFrameKeeper::cancelPendingFrameSave()
{
    m_pendingFrameSave.reset();
    // The fresh id is what cancels: a timer already running compares the id it captured, finds it
    // different and returns.
    m_pendingFrameSaveID = QUuid::createUuid();
}

void MainWindowFrameKeeper::scheduleFrameSave()
{
    const std::optional<NormalFrameSnapshot> snapshot = MainWindowFrameStore::normalFrameSnapshot(*m_window);
    if (!snapshot)
        return;
    m_lastNormalFrameSnapshot = snapshot;
    cancelPendingFrameSave();
    const QUuid id = m_pendingFrameSaveID;
    m_pendingFrameSave = id;
    // Each further move supersedes the pending save, so a drag leads to one write, after its last
    // event.
    QTimer::singleShot(kFrameSaveDelayMs, this, [this, id, snapshot = *snapshot] {
        // A superseded or cancelled save does nothing.
        if (id != m_pendingFrameSaveID || !isManaging() || !m_finalized)
            return;
        m_pendingFrameSave.reset();
        MainWindowFrameStore::saveFrame(m_preferences, snapshot);
    });
}

void MainWindowFrameKeeper::flushFrameSave()
{
    // Cancelled first, so that an older delayed snapshot cannot overwrite the one written here.
    cancelPendingFrameSave();
    if (!isManaging() || !m_finalized)
        return;
    if (const std::optional<NormalFrameSnapshot> snapshot = MainWindowFrameStore::normalFrameSnapshot(*m_window)) {
        m_lastNormalFrameSnapshot = snapshot;
        MainWindowFrameStore::saveFrame(m_preferences, *snapshot);
    } else if (m_lastNormalFrameSnapshot) {
        MainWindowFrameStore::saveFrame(m_preferences, *m_lastNormalFrameSnapshot);
    }
}

void MainWindowFrameKeeper::expandForPlaylist()
{
    if (!isManaging() || !m_finalized)
        return;
    QScreen* screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect frame = m_window->geometry();
    const std::optional<QRect> expanded =
        playlistExpansionFrame(frame, m_window->devicePixelRatioF(), screen->availableGeometry());
    if (expanded && *expanded != frame)
        m_window->setGeometry(*expanded);
}

void MainWindowFrameKeeper::shutdown()
{
    if (m_didShutdown)
        return;
    // From here on isManaging is false, so a queued pass that still fires does nothing.
    m_didShutdown = true;
    if (m_window) {
        m_window->removeEventFilter(this);
        // When placement was still under way, the window is hidden before its opacity returns, so
        // it does not appear half placed.
        if (!m_finalized && m_stage != Stage::idle) {
            if (m_window->isVisible())
                m_window->hide();
            m_window->setWindowOpacity(m_revealOpacity);
        }
        m_gate.release(m_window);
    }
    cancelPendingFrameSave();
    m_lastNormalFrameSnapshot.reset();
    m_placedFrame.reset();
    m_stablePasses = 0;
    m_verificationPasses = 0;
    m_stage = Stage::idle;
    m_window = nullptr;
}

} // namespace vesk

#include "moc_MainWindowFrameKeeper.cpp"
