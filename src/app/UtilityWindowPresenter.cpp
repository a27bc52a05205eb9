/*
 * Creates, tracks and closes the utility windows. A request by key passes from
 * presentUtilityWindow(), which takes the title, size and content factory from the table, to
 * present(), which raises the registered window or builds and registers a new one. A closing
 * window calls back to remove its entry from m_windows, so closeAll() walks a copy of the hash.
 * The hash holds guarded pointers: a window deleted by other means reads as null instead of
 * dangling.
 */
#include "app/UtilityWindowPresenter.h"

#include "app/UtilityWindowContents.h"
#include "app/WindowContext.h"
#include "state/appstate/AppState.h"
#include "ui/common/BringToFront.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHash>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace vesk {

namespace {

constexpr int kScreenMarginPixels = 48;

// The window around a utility window's content: it reports its close to
// the presenter, which forgets it then, and is deleted with its content.
// Ctrl+W closes it, as the desktop's windows close; Escape is left to its
// content.
class UtilityWindow : public QWidget {
public:
    explicit UtilityWindow(std::function<void(UtilityWindow*)> onClosed)
        : QWidget(nullptr, Qt::Window)
        , m_onClosed(std::move(onClosed))
    {
        setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        new QShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_W), this, this, &QWidget::close,
            Qt::WindowShortcut);
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // The base class settles whether the close is accepted, so it runs first; an ignored close
        // leaves the window registered. Qt deletes the window after this handler, so the pointer
        // passed on is still valid.
        QWidget::closeEvent(event);
        if (event->isAccepted() && m_onClosed)
            m_onClosed(this);
    }

private:
    std::function<void(UtilityWindow*)> m_onClosed;
};

// Tries the active window, then a window titled exactly "Vesk", then the primary screen. Changing
// that title defeats the second step. The result is null when there is no screen, which present()
// allows for.
QScreen* screenForNewWindow()
{
    if (QWidget* active = QApplication::activeWindow())
        return active->screen();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowType() == Qt::Window && widget->windowTitle() == QLatin1String("Vesk"))
            return widget->screen();
    }
    return QGuiApplication::primaryScreen();
}

} // namespace

QSize fittedUtilityWindowSize(QSize requested, std::optional<QRect> visibleArea)
{
    if (!visibleArea)
        return requested;
    const int availableWidth = std::max(0, visibleArea->width() - kScreenMarginPixels);
    const int availableHeight = std::max(0, visibleArea->height() - kScreenMarginPixels);
    // With an area 40 pixels high the height left is 0, and the request then stands in both
    // directions.
    if (availableWidth <= 0 || availableHeight <= 0)
        return requested;
    // A 900 x 700 request on a 1280 x 720 area has 1232 x 672 left and becomes 900 x 672.
    return QSize(std::min(requested.width(), availableWidth), std::min(requested.height(), availableHeight));
}

UtilityWindowPresenter::UtilityWindowPresenter() = default;

UtilityWindowPresenter::~UtilityWindowPresenter()
{
    // Their contents work over objects that go with the presenter's owner.
    const QList<QPointer<QWidget>> windows = m_windows.values();
    m_windows.clear();
    for (const QPointer<QWidget>& window : windows)
        delete window.data();
}

void UtilityWindowPresenter::present(const QString& key, const QString& title,
    const std::function<QWidget*()>& makeContent, int width, int height)
{
    if (QWidget* open = window(key)) {
        bringToFront(open);
        return;
    }
    QScreen* screen = screenForNewWindow();
    const std::optional<QRect> visibleArea = screen ? std::optional<QRect>(screen->availableGeometry()) : std::nullopt;
    const QSize size = fittedUtilityWindowSize(QSize(width, height), visibleArea);

    QPointer<UtilityWindowPresenter> presenter(this);
    // Comparing the pointers keeps a late close from removing the entry of a newer window under
    // the same key; the guarded presenter covers a close after the presenter is gone.
    auto* made = new UtilityWindow([presenter, key](UtilityWindow* closed) {
        if (presenter && presenter->m_windows.value(key) == closed)
            presenter->m_windows.remove(key);
    });
    made->setWindowTitle(title);
    for (const QPointer<QAction>& action : std::as_const(m_sharedActions)) {
        if (action)
            made->addAction(action);
    }
    if (QWidget* content = makeContent ? makeContent() : nullptr)
        made->layout()->addWidget(content);
    made->resize(size);
    // A 900 x 672 window on a 1280 x 720 area at 0,0 has the centre 639,359, so its top left
    // corner lands at 189,23.
    if (visibleArea)
        made->move(visibleArea->center() - QPoint(size.width() / 2, size.height() / 2));
    m_windows.insert(key, made);
    bringToFront(made);
}

void UtilityWindowPresenter::close(const QString& key)
{
    if (QWidget* open = window(key))
        open->close();
}

void UtilityWindowPresenter::closeAll()
{
    const QList<QPointer<QWidget>> windows = m_windows.values();
    for (const QPointer<QWidget>& open : windows) {
        if (open)
            open->close();
    }
    // Drops entries whose window was deleted without a close event, which the callback did not
    // see.
    m_windows.clear();
}

void UtilityWindowPresenter::shareAction(QAction* action)
{
    if (!action)
        return;
    // Kept for windows opened later; present() skips actions deleted in the meantime.
    m_sharedActions.append(action);
    for (const QPointer<QWidget>& open : std::as_const(m_windows)) {
        if (open)
            open->addAction(action);
    }
}

QWidget* UtilityWindowPresenter::window(const QString& key) const
{
    return m_windows.value(key).data();
}

QStringList UtilityWindowPresenter::openKeys() const
{
    QStringList keys;
    for (auto it = m_windows.cbegin(); it != m_windows.cend(); ++it) {
        if (it.value())
            keys.append(it.key());
    }
    // QHash has no fixed order, so sorting gives callers a stable list.
    keys.sort();
    return keys;
}

bool canPresentUtilityWindow(const QString& key)
{
    const UtilityWindowKind* kind = utilityWindowKind(key);
    return kind && kind->content;
}

bool presentUtilityWindow(const WindowContext& context, const QString& key)
{
    const UtilityWindowKind* kind = utilityWindowKind(key);
    if (!kind || !kind->content)
        return false;
    // present() calls the lambda before it returns and keeps no copy, so capturing the context by
    // reference is enough.
    const UtilityWindowContentFactory factory = kind->content;
    context.utilityWindows.present(kind->key, kind->title, [&context, factory] { return factory(context); }, kind->width,
        kind->height);
    return true;
}

bool openAlbumArtWall(const WindowContext& context)
{
    return presentUtilityWindow(context, UtilityWindowKeys::albumArtWall);
}

UtilityWindowOpener utilityWindowOpener(const WindowContext& context)
{
    // The context's objects outlive the windows, but for the state the
    // opener checks: a window may still call it while the program ends.
    QPointer<AppState> weakState(&context.state);
    QPointer<UtilityWindowPresenter> presenter(&context.utilityWindows);
    // Open, can open and close, in that order. The first captures the context by value, since the
    // opener can outlive the reference passed in.
    return {
        [weakState, context](const QString& key) { return weakState && presentUtilityWindow(context, key); },
        [](const QString& key) { return canPresentUtilityWindow(key); },
        [presenter](const QString& key) {
            if (presenter)
                presenter->close(key);
        },
    };
}

} // namespace vesk
