#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

class QWidget;

namespace vesk {

// The record of main windows kept transparent at start-up, so that no
// window titled "Vesk" is ever seen before it stands at its final frame.
// The launch makes the one gate and hands it to the frame keeper. Windows
// about to appear are claimed (made transparent, their own opacity
// recorded); the frame keeper adopts its window; the reveal of one
// window hides every other guarded one and gives each its opacity back.
// Main thread only.
class MainWindowStartupVisibilityGate : public QObject {
    Q_OBJECT
public:
    inline static const QString kMainWindowTitle = QStringLiteral("Vesk");
    // The name under which the completion is announced to the rest of the
    // shell (as the signal below).
    inline static const QString kCompletedNotification =
        QStringLiteral("com.quenmar.audio.main-window-startup-visibility-completed");

    explicit MainWindowStartupVisibilityGate(QObject* parent = nullptr);
    ~MainWindowStartupVisibilityGate() override;

    // A window titled exactly "Vesk" is made transparent and answers true
    // (its own opacity is recorded once, unless the keeper adopted it);
    // any other window is left alone and answers false.
    bool claim(QWidget* window);
    // The keeper takes the window over; answers the opacity to give back
    // at the reveal.
    double adopt(QWidget* window);
    // The window is shown: every other guarded window is hidden and gets its
    // opacity back, the registry empties and the completion is announced.
    void reveal(QWidget* window);
    void release(QWidget* window);
    bool isGuarded(QWidget* window) const;

    // Claims every top-level window about to be shown (before it is
    // mapped) until the first reveal. The launch installs this.
    void watchWindowsAboutToAppear();

    // A recorded opacity is used only when above 0 and finite; 1.0 otherwise.
    static double revealOpacity(double recorded);

Q_SIGNALS:
    void startupVisibilityCompleted(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct GuardedWindow {
        QPointer<QWidget> window;
        double opacity = 1.0;
    };
    QHash<QWidget*, GuardedWindow> m_guarded;
    QSet<QWidget*> m_attached;
    bool m_watching = false;
};

} // namespace vesk
