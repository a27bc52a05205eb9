#include "app/UtilityWindowPresenter.h"

#include "app/UtilityWindowContents.h"
#include "app/WindowContext.h"
#include "state/appstate/AppState.h"
#include "ui/common/BringToFront.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHash>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace vesk {

namespace {

constexpr int kScreenMarginPixels = 48;

QHash<QString, QPointer<QWidget>>& registry()
{
    static QHash<QString, QPointer<QWidget>> windows;
    return windows;
}

// The window around a utility window's content: it removes its own
// registration when it closes and is deleted with its content. Ctrl+W
// closes it, as the desktop's windows close; Escape is left to its content.
class UtilityWindow : public QWidget {
public:
    explicit UtilityWindow(QString key)
        : QWidget(nullptr, Qt::Window)
        , m_key(std::move(key))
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
        QWidget::closeEvent(event);
        if (!event->isAccepted())
            return;
        const auto found = registry().constFind(m_key);
        if (found != registry().constEnd() && found->data() == this)
            registry().remove(m_key);
    }

private:
    QString m_key;
};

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
    if (availableWidth <= 0 || availableHeight <= 0)
        return requested;
    return QSize(std::min(requested.width(), availableWidth), std::min(requested.height(), availableHeight));
}

void presentUtilityWindow(const QString& key, const QString& title, const std::function<QWidget*()>& makeContent,
    int width, int height)
{
    if (QWidget* open = utilityWindow(key)) {
        bringToFront(open);
        return;
    }
    QScreen* screen = screenForNewWindow();
    const std::optional<QRect> visibleArea = screen ? std::optional<QRect>(screen->availableGeometry()) : std::nullopt;
    const QSize size = fittedUtilityWindowSize(QSize(width, height), visibleArea);

    auto* window = new UtilityWindow(key);
    window->setWindowTitle(title);
    if (QWidget* content = makeContent ? makeContent() : nullptr)
        window->layout()->addWidget(content);
    window->resize(size);
    if (visibleArea)
        window->move(visibleArea->center() - QPoint(size.width() / 2, size.height() / 2));
    registry().insert(key, window);
    bringToFront(window);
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
    const UtilityWindowContentFactory factory = kind->content;
    presentUtilityWindow(kind->key, kind->title, [&context, factory] { return factory(context); }, kind->width,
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
    return {
        [weakState, context](const QString& key) { return weakState && presentUtilityWindow(context, key); },
        [](const QString& key) { return canPresentUtilityWindow(key); },
        [](const QString& key) { closeUtilityWindow(key); },
    };
}

void closeUtilityWindow(const QString& key)
{
    if (QWidget* window = utilityWindow(key))
        window->close();
}

void closeAllUtilityWindows()
{
    const QList<QPointer<QWidget>> windows = registry().values();
    for (const QPointer<QWidget>& window : windows) {
        if (window)
            window->close();
    }
    registry().clear();
}

QWidget* utilityWindow(const QString& key)
{
    const auto found = registry().constFind(key);
    return found == registry().constEnd() ? nullptr : found->data();
}

QStringList openUtilityWindowKeys()
{
    QStringList keys;
    for (auto it = registry().cbegin(); it != registry().cend(); ++it) {
        if (it.value())
            keys.append(it.key());
    }
    keys.sort();
    return keys;
}

} // namespace vesk
