// The podcasts window's long operations: feed operations, the OPML import
// and the storage audit, each dropped when the window closes; the add-feed
// dialog and the error alert that report on them.

#include "ui/podcasts/PodcastsView.h"

#include "ui/podcasts/AddPodcastFeedView.h"
#include "ui/podcasts/PodcastWindowTexts.h"

#include "podcasts/PodcastStorageAudit.h"
#include "podcasts/PodcastStore.h"

#include "core/VeskTaskRunner.h"
#include "core/VeskURLHelpers.h"

#include <QMessageBox>
#include <QToolButton>

namespace vesk {

namespace {
FilePanelSettings opmlPanelSettings()
{
    FilePanelSettings settings;
    settings.title = QStringLiteral("Import Podcast Subscriptions");
    settings.prompt = QStringLiteral("Import");
    settings.files = true;
    settings.folders = false;
    settings.multiple = true;
    settings.nameFilters = {QStringLiteral("OPML subscription lists (*.opml *.xml)")};
    return settings;
}
} // namespace

void PodcastsView::startFeedOperation(const QUrl& url, bool subscribing)
{
    const QUuid id = QUuid::createUuid();
    std::stop_source stop;
    m_feedOperations.insert(id, stop);
    QPointer<PodcastsView> guard(this);
    m_store.subscribe(
        url,
        [guard, id, url, subscribing, token = stop.get_token()](VeskStatus status) {
            if (!guard)
                return;
            PodcastsView& self = *guard;
            const bool cancelled = token.stop_requested();
            if (status) {
                if (!cancelled && subscribing) {
                    const QString key = normalizedURLKey(url.toString());
                    std::optional<QUuid> match;
                    for (const PodcastSubscription& subscription : self.m_store.subscriptions()) {
                        if (normalizedURLKey(subscription.feedURL.toString()) == key) {
                            match = subscription.id;
                            break;
                        }
                    }
                    self.selectSubscription(match);
                }
            } else if (!cancelled && !status.error().isCancelled()) {
                self.setOperationError(status.error().message);
            }
            self.m_feedOperations.remove(id);
        },
        stop.get_token());
}

void PodcastsView::importOPML()
{
    const std::optional<QList<QUrl>> chosen = m_services.chooseFiles(opmlPanelSettings(), this);
    if (!chosen || m_importRunning)
        return;
    QStringList paths;
    for (const QUrl& url : *chosen)
        paths.append(url.toLocalFile());
    const QUuid generation = QUuid::createUuid();
    m_importGeneration = generation;
    m_importStop = std::stop_source();
    m_importRunning = true;
    updateToolbar();
    QPointer<PodcastsView> guard(this);
    m_store.importOPML(
        paths,
        [guard, generation](const PodcastOpmlImportOutcome& outcome) {
            if (guard)
                guard->finishImport(generation, outcome.imported, outcome.failed, outcome.refusals);
        },
        m_importStop.get_token());
}

void PodcastsView::finishImport(const QUuid& generation, int imported, int failed, const QStringList& refusals)
{
    if (generation != m_importGeneration)
        return;
    if (!m_importStop.stop_requested()) {
        // Files the store would not read at all are told like failed feeds.
        QStringList lines;
        if (const std::optional<QString> summary = PodcastWindowTexts::opmlImportSummary(imported, failed))
            lines.append(*summary);
        lines.append(refusals);
        if (!lines.isEmpty())
            setOperationError(lines.join(QLatin1Char('\n')));
    }
    m_importRunning = false;
    updateToolbar();
}

void PodcastsView::startStorageAudit()
{
    if (m_auditSlot.isRunning())
        return;
    m_storageAudit.reset();
    m_storageAuditError.reset();
    const QList<PodcastSubscription> subscriptions = m_store.subscriptions();
    const qint64 activeDownloads = m_store.downloadingEpisodeKeys().size();
    const QString folder = m_store.downloadsDirectoryPath();
    runInBackground(
        this, m_auditSlot,
        [subscriptions, activeDownloads, folder](std::stop_token) {
            return PodcastStorageAudit::audit(subscriptions, activeDownloads, folder);
        },
        [this](VeskResult<PodcastStorageAuditReport> result) {
            if (result)
                m_storageAudit = *result;
            else if (!result.error().isCancelled())
                m_storageAuditError = result.error().message;
            updateToolbar();
            updateBottom();
        });
    updateToolbar();
    updateBottom();
}

void PodcastsView::stopOperations()
{
    m_importGeneration = QUuid::createUuid();
    if (m_importStop.stop_possible())
        m_importStop.request_stop();
    m_importRunning = false;
    m_auditSlot.cancel();
    for (std::stop_source& stop : m_feedOperations)
        stop.request_stop();
    m_feedOperations.clear();
}

void PodcastsView::showAddFeed()
{
    if (m_addFeed) {
        m_addFeed->raise();
        return;
    }
    m_addFeed = new AddPodcastFeedView(QString(), std::nullopt,
        [this](const QUrl& url) { startFeedOperation(url, true); }, this);
    m_addFeed->setAttribute(Qt::WA_DeleteOnClose);
    m_addFeed->open();
}

void PodcastsView::setOperationError(const std::optional<QString>& message)
{
    m_operationError = message;
    if (!message) {
        if (m_errorBox)
            m_errorBox->close();
        return;
    }
    if (!m_errorBox) {
        m_errorBox = new QMessageBox(QMessageBox::Warning, PodcastWindowTexts::kErrorTitle, QString(), QMessageBox::Ok, this);
        m_errorBox->setTextFormat(Qt::PlainText);
        m_errorBox->setWindowModality(Qt::WindowModal);
        m_errorBox->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_errorBox, &QMessageBox::finished, this, [this] { m_operationError.reset(); });
        m_errorBox->setText(*message);
        m_errorBox->open();
        return;
    }
    m_errorBox->setText(*message);
}

} // namespace vesk
