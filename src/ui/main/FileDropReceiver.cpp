/*
 * Answers the drag and drop events of a target widget through an event filter and reports the
 * result as signals. Entering and leaving drags switch the targeted state, which is signalled only
 * when it changes; a drop is turned into a list of cleaned local file URLs and sent out with
 * urlsDropped.
 */
#include "ui/main/FileDropReceiver.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

namespace vesk {

namespace {

// A local file URL with a non-empty absolute path; none otherwise.
std::optional<QUrl> cleanFileURL(const QUrl& url)
{
    if (!url.isValid() || !url.isLocalFile())
        return std::nullopt;
    const QString path = url.toLocalFile();
    // A null character is refused because system calls would end the path there and open another
    // file than the one named.
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || path.contains(QChar(0)))
        return std::nullopt;
    // Works on the text alone: "/music/a/../b.mp3" becomes "/music/b.mp3", with no check that the
    // file exists.
    return QUrl::fromLocalFile(QDir::cleanPath(path));
}

} // namespace

FileDropReceiver::FileDropReceiver(QWidget* target)
    : QObject(target)
{
    // Without this Qt sends the widget no drag events, and the filter would have nothing to see.
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

bool FileDropReceiver::canReadFileURLs(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls())
        return false;
    const QList<QUrl> urls = mime->urls();
    // One usable URL is enough to accept the drag; readFileURLs leaves out the others at the drop.
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return cleanFileURL(url).has_value(); });
}

QList<QUrl> FileDropReceiver::readFileURLs(const QMimeData* mime)
{
    QList<QUrl> result;
    if (!mime || !mime->hasUrls())
        return result;
    const QList<QUrl> urls = mime->urls();
    for (const QUrl& url : urls) {
        // Counts the URLs kept, so refused ones do not use up the limit. Duplicates are kept and
        // do count.
        if (result.size() >= kMaxDroppedURLs)
            break;
        if (const std::optional<QUrl> clean = cleanFileURL(url))
            result.append(*clean);
    }
    return result;
}

void FileDropReceiver::setTargeted(bool targeted)
{
    if (m_targeted == targeted)
        return;
    m_targeted = targeted;
    Q_EMIT targetedChanged(targeted);
}

bool FileDropReceiver::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* drag = static_cast<QDragEnterEvent*>(event);
        const bool files = canReadFileURLs(drag->mimeData());
        setTargeted(files);
        if (files) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        // The event ends here and does not reach the target's own drag handlers.
        return true;
    }
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (canReadFileURLs(drag->mimeData())) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::DragLeave:
        setTargeted(false);
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QList<QUrl> urls = readFileURLs(drop->mimeData());
        // A drop is not followed by a DragLeave, so the state is cleared here, and before
        // urlsDropped, so that its receivers find the drag already over.
        setTargeted(false);
        if (urls.isEmpty()) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        Q_EMIT urlsDropped(urls);
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace vesk

#include "moc_FileDropReceiver.cpp"
