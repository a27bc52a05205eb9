// Importing OPML subscription lists: the feed addresses are read off the main
// thread, then subscribed to one after another.

#include "PodcastStore.h"

#include "PodcastOpmlReader.h"
#include "PodcastRecordLimits.h"

#include <core/VeskTaskContext.h>
#include <core/VeskURLHelpers.h>

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace vesk {

namespace {

const QString kImportingPrefix = QStringLiteral("Importing podcast ");

} // namespace

void PodcastStore::importOPML(const QStringList& filePaths, std::function<void(int, int)> done, std::stop_token stop)
{
    if (m_isRefreshing || m_isImportingOPML || m_didShutdown) {
        if (done)
            done(0, 0);
        return;
    }
    setImportingOPML(true);
    const QStringList files = filePaths.mid(0, PodcastOpmlReader::kMaximumFiles);
    QPointer<PodcastStore> self(this);
    const std::stop_token shutdown = m_shutdownStop.get_token();
    QThreadPool::globalInstance()->start([self, files, stop, shutdown, done = std::move(done)]() mutable {
        std::stop_source combined;
        std::stop_callback byCaller(stop, [&combined] { combined.request_stop(); });
        std::stop_callback byShutdown(shutdown, [&combined] { combined.request_stop(); });
        auto urls = std::make_shared<QList<QUrl>>([&] {
            VeskTaskContext::Scope scope(combined.get_token());
            return PodcastOpmlReader::feedURLs(files, PodcastRecordLimits::kMaximumSubscriptions);
        }());
        QMetaObject::invokeMethod(QCoreApplication::instance(),
            [self, urls, stop, done = std::move(done)]() mutable {
                if (!self)
                    return;
                if (stop.stop_requested() || self->m_didShutdown || urls->isEmpty())
                    return self->endImport(0, 0, done);
                self->importNext(std::move(*urls), 0, 0, 0, stop, std::move(done));
            },
            Qt::QueuedConnection);
    });
}

void PodcastStore::importNext(QList<QUrl> urls, qsizetype index, int imported, int failed, std::stop_token stop,
    std::function<void(int, int)> done)
{
    if (index >= urls.size() || stop.stop_requested() || m_didShutdown)
        return endImport(imported, failed, done);
    setStatusText(kImportingPrefix + QStringLiteral("%1 of %2").arg(index + 1).arg(urls.size()) + QChar(0x2026));
    const QUrl url = urls.at(index);
    const QString key = normalizedURLKey(QString::fromUtf8(url.toEncoded()));
    const bool wasSubscribed = std::any_of(m_subscriptions.begin(), m_subscriptions.end(),
        [&](const PodcastSubscription& s) { return normalizedURLKey(QString::fromUtf8(s.feedURL.toEncoded())) == key; });
    QPointer<PodcastStore> self(this);
    subscribe(url,
        [self, urls = std::move(urls), index, imported, failed, stop, done = std::move(done), wasSubscribed](
            VeskStatus status) mutable {
            if (!self)
                return;
            if (status) {
                if (self->m_didShutdown)
                    return self->endImport(imported, failed, done);
                if (!wasSubscribed)
                    ++imported;
            } else {
                if (status.error().isCancelled() || stop.stop_requested())
                    return self->endImport(imported, failed, done);
                ++failed;
            }
            // Queued, so that a long list does not grow the stack.
            QMetaObject::invokeMethod(self.data(),
                [self, urls = std::move(urls), index, imported, failed, stop, done = std::move(done)]() mutable {
                    if (self)
                        self->importNext(std::move(urls), index + 1, imported, failed, stop, std::move(done));
                },
                Qt::QueuedConnection);
        },
        stop);
}

void PodcastStore::endImport(int imported, int failed, const std::function<void(int, int)>& done)
{
    setImportingOPML(false);
    if (m_statusText.startsWith(kImportingPrefix))
        setStatusText(QString());
    if (done)
        done(imported, failed);
}

} // namespace vesk
