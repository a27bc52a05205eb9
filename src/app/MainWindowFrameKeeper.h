#pragma once

#include "app/MainWindowFrameStore.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QUuid>

#include <optional>

class QMainWindow;

namespace vesk {

class MainWindowStartupVisibilityGate;
class VeskPreferences;

// Places the main window at start-up without ever showing it half-placed,
// and keeps its frame between runs.
//
// `present()` replaces `show()`: the window is made fully transparent, its
// saved frame is restored and fitted to the screens (or it is centred), and
// the frame is verified over layout passes, first before and then after
// the window is shown; only then does the window get its own opacity back
// and `revealed()` is emitted. Each stage ends after at most 16 passes even
// if the frame never settles.
//
// After the reveal, moves and resizes save the normal frame 0.35 s after
// the last of them (a newer save supersedes a pending one); closing the
// window, entering full screen and quitting save at once, full screen
// leaving the last normal frame. Main thread only.
class MainWindowFrameKeeper : public QObject {
    Q_OBJECT
public:
    static constexpr int kFrameSaveDelayMs = 350;
    static constexpr int kMaxStablePasses = 3;
    static constexpr int kMaxVerificationPasses = 15;

    // `preferences` and `gate` must outlive the keeper; the window may go
    // first.
    MainWindowFrameKeeper(QMainWindow& window, VeskPreferences& preferences, MainWindowStartupVisibilityGate& gate,
        QObject* parent = nullptr);
    ~MainWindowFrameKeeper() override;

    // Starts the placement: transparent, placed, verified, shown, revealed.
    // Once revealed, only raises and activates the window.
    void present();
    // Sets the minimum content size for a new scale (under the scale rule);
    // during the placement, the current stage starts over with it.
    void applyInterfaceScale(double scale);
    // Grows the window so the playlist has room (see
    // `playlistExpansionFrame`); only after the reveal.
    void expandForPlaylist();
    // Saves the current normal frame (or the last one) now.
    void flushFrameSave();
    // Lets go of the window; a window not yet revealed is hidden and gets
    // its opacity back, never left transparent.
    void shutdown();

    bool isPlacementFinalized() const { return m_finalized; }
    double interfaceScale() const { return m_scale; }
    bool hasPendingFrameSave() const { return m_pendingFrameSave.has_value(); }

Q_SIGNALS:
    // The window stands at its final frame with its own opacity.
    void revealed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Stage { idle, beforeShow, afterShow, finalized };

    void scheduleFrameSave();
    void cancelPendingFrameSave();
    void schedulePass();
    void runPass();
    void place();
    void verifyBeforeShow();
    void showTransparent();
    void verifyAfterShow();
    void reveal();
    void layOut();
    void setFrameBack(const QRect& frame);
    bool isManaging() const;

    QPointer<QMainWindow> m_window;
    VeskPreferences& m_preferences;
    MainWindowStartupVisibilityGate& m_gate;
    Stage m_stage = Stage::idle;
    bool m_finalized = false;
    bool m_passScheduled = false;
    std::optional<QRect> m_placedFrame;
    int m_stablePasses = 0;
    int m_verificationPasses = 0;
    double m_revealOpacity = 1.0;
    double m_scale = 1.0;
    std::optional<QUuid> m_pendingFrameSave;
    QUuid m_pendingFrameSaveID = QUuid::createUuid();
    std::optional<MainWindowFrameStore::NormalFrameSnapshot> m_lastNormalFrameSnapshot;
    bool m_didShutdown = false;
};

} // namespace vesk
