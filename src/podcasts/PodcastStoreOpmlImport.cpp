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

// Also serves as a mark: endImport recognises the import's own status text by it.
const QString kImportingPrefix = QStringLiteral("Importing podcast ");

} // namespace

// Goes through three stages: a pool thread reads the files, a queued call brings the list back to
// the application's thread, and importNext subscribes to one address per round. Every path on
// which the store is still alive ends in endImport, which clears the importing flag.
void PodcastStore::importOPML(const QStringList& filePaths, OpmlImportDone done, std::stop_token stop)
{
    // A refused call answers at once, with an empty outcome and before this method returns. The
    // flag of a running import is left alone.
    if (m_isRefreshing || m_isImportingOPML || m_didShutdown) {
        if (done)
            done({});
        return;
    }
    setImportingOPML(true);
    const QStringList files = filePaths.mid(0, PodcastOpmlReader::kMaximumFiles);
    // The store may be destroyed while the pool thread works, so the thread only carries this
    // pointer and the test waits for the queued call.
    QPointer<PodcastStore> self(this);
    const std::stop_token shutdown = m_shutdownStop.get_token();
    QThreadPool::globalInstance()->start([self, files, stop, shutdown, done = std::move(done)]() mutable {
        // The reader sees one token through the task context, yet either the caller or a shutdown
        // may stop it. The two callbacks refer to this source, so it must be declared before them
        // and thus outlive them.
        std::stop_source combined;
        std::stop_callback byCaller(stop, [&combined] { combined.request_stop(); });
        std::stop_callback byShutdown(shutdown, [&combined] { combined.request_stop(); });
        auto read = std::make_shared<PodcastOpmlFeedList>([&] {
            VeskTaskContext::Scope scope(combined.get_token());
            return PodcastOpmlReader::readFeedURLs(files, PodcastRecordLimits::kMaximumSubscriptions);
        }());
        // Posted to the application object, because the store may be gone by now. In that case
        // `done` is not called.
        QMetaObject::invokeMethod(QCoreApplication::instance(),
            [self, read, stop, done = std::move(done)]() mutable {
                if (!self)
                    return;
                PodcastOpmlImportOutcome outcome;
                if (stop.stop_requested() || self->m_didShutdown)
                    return self->endImport(outcome, done);
                // Refused files are told even when the others list nothing.
                outcome.refusals = read->refusals;
                if (read->urls.isEmpty())
                    return self->endImport(outcome, done);
                self->importNext(std::move(read->urls), 0, std::move(outcome), stop, std::move(done));
            },
            Qt::QueuedConnection);
    });
}

void PodcastStore::importNext(QList<QUrl> urls, qsizetype index, PodcastOpmlImportOutcome outcome,
    std::stop_token stop, OpmlImportDone done)
{
    // Also the normal end of the list: for three addresses the round with index 3 finishes the
    // import.
    if (index >= urls.size() || stop.stop_requested() || m_didShutdown)
        return endImport(outcome, done);
    // With index 0 and twelve addresses the line reads "Importing podcast 1 of 12…".
    setStatusText(kImportingPrefix + QStringLiteral("%1 of %2").arg(index + 1).arg(urls.size()) + QChar(0x2026));
    const QUrl url = urls.at(index);
    const QString key = normalizedURLKey(QString::fromUtf8(url.toEncoded()));
    // Must be found out before subscribing, since a success alone does not tell a new feed from
    // one already followed. Only a new one counts as imported.
    const bool wasSubscribed = std::any_of(m_subscriptions.begin(), m_subscriptions.end(),
        [&](const PodcastSubscription& s) { return normalizedURLKey(QString::fromUtf8(s.feedURL.toEncoded())) == key; });
    QPointer<PodcastStore> self(this);
    subscribe(url,
        [self, urls = std::move(urls), index, outcome = std::move(outcome), stop, done = std::move(done),
            wasSubscribed](VeskStatus status) mutable {
            if (!self)
                return;
            if (status) {
                if (self->m_didShutdown)
                    return self->endImport(outcome, done);
                if (!wasSubscribed)
                    ++outcome.imported;
            } else {
                // A cancel ends the import with the counts so far. Other errors are counted and
                // the next address is tried.
                if (status.error().isCancelled() || stop.stop_requested())
                    return self->endImport(outcome, done);
                ++outcome.failed;
            }
            // Queued, so that a long list does not grow the stack.
            QMetaObject::invokeMethod(self.data(),
                [self, urls = std::move(urls), index, outcome = std::move(outcome), stop,
                    done = std::move(done)]() mutable {
                    if (self)
                        self->importNext(std::move(urls), index + 1, std::move(outcome), stop, std::move(done));
                },
                Qt::QueuedConnection);
        },
        stop);
}

// Clears the flag before calling `done`, so that the callback may start another import.
void PodcastStore::endImport(const PodcastOpmlImportOutcome& outcome, const OpmlImportDone& done)
{
    setImportingOPML(false);
    // A status text set by something else in the meantime is left standing.
    if (m_statusText.startsWith(kImportingPrefix))
        releaseStatusLine();
    if (done)
        done(outcome);
}

} // namespace vesk
