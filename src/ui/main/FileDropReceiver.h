#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

class QMimeData;
class QWidget;

namespace vesk {

// Lets the user drop files and folders from the file manager on a widget
// (the main window's content). It accepts local file URLs only: no text,
// no remote URLs; it does not look at file types. While a drag that carries
// file URLs is over the widget `isTargeted` is true; a drop hands the URLs,
// cleaned and in the drag's order (duplicates kept), to `urlsDropped`, at
// most once per drop and never with an empty list.
class FileDropReceiver : public QObject {
    Q_OBJECT
public:
    // More URLs than this in one drop are left off.
    static constexpr qsizetype kMaxDroppedURLs = 100'000;

    explicit FileDropReceiver(QWidget* target);

    bool isTargeted() const { return m_targeted; }

    // Whether `mime` carries at least one local file URL.
    static bool canReadFileURLs(const QMimeData* mime);
    // The local file URLs of `mime`, each with a clean absolute path; other
    // URLs are skipped.
    static QList<QUrl> readFileURLs(const QMimeData* mime);

Q_SIGNALS:
    void targetedChanged(bool targeted);
    void urlsDropped(const QList<QUrl>& urls);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setTargeted(bool targeted);

    bool m_targeted = false;
};

} // namespace vesk
