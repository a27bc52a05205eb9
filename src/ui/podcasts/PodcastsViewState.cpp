/*
 * Holds the selection, search text, error and running operations of the podcasts window, and
 * carries out what its controls ask for, largely through the store and the sessions. Store changes
 * first settle the selection here and are then passed on as a signal; changes on disk arrive on
 * the folder watch's thread and are queued to this object's. Menu commands name a subscription by
 * id, which is looked up again when they run. Feed operations and imports end in callbacks that
 * check a stop token or a generation, so stopOperations can be called while they run and a late
 * result changes nothing.
 */
#include "ui/podcasts/PodcastsViewState.h"

#include "ui/podcasts/PodcastWindowTexts.h"

#include "state/sessions/SessionStores.h"
#include "state/sessions/TemporarySessions.h"

#include "podcasts/PodcastStorageAudit.h"
#include "podcasts/PodcastStore.h"

#include "platform/WatchedFolderMonitor.h"
#include "platform/dbus/VeskFileManager.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskPaths.h"
#include "core/VeskTaskRunner.h"
#include "core/VeskURLHelpers.h"

#include <QDesktopServices>
#include <QPointer>

#include <algorithm>

namespace vesk {

// The sessions and the store are held by reference and have to outlive this object.
PodcastsViewState::PodcastsViewState(
    TemporarySessions& sessions, SessionStores& stores, Services services, QObject* parent)
    : QObject(parent)
    , m_sessions(sessions)
    , m_store(stores.podcasts())
    , m_services(std::move(services))
{
    // Calling an empty std::function throws, so the defaults go in here and the later calls need
    // no test.
    if (!m_services.revealFile)
        m_services.revealFile = [](const QString& path) { (void)VeskFileManager().showItem(path); };
    if (!m_services.openURL)
        m_services.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    // The selection is settled before the signal goes out, so a listener that asks for
    // selectedSubscription() does not get one that has left the list.
    connect(&m_store, &PodcastStore::subscriptionsChanged, this, [this] {
        followSubscriptions();
        Q_EMIT subscriptionsChanged();
    });
    // Queued, so playingChanged comes from the event loop, after the code that changed the
    // streaming flag has returned, and not in the middle of that change.
    connect(&m_sessions, &TemporarySessions::isStreamingPodcastChanged, this, &PodcastsViewState::playingChanged,
        Qt::QueuedConnection);
    // The store may already hold subscriptions, for which no signal will come; this picks the
    // first one at the start.
    followSubscriptions();
    // Reports come on the watch's thread and are handed to the main thread;
    // the watch ends before this object does, so `this` outlives them.
    m_downloadsWatch = std::make_unique<WatchedFolderMonitor>(QStringList{m_store.downloadsDirectoryPath()},
        [this](const WatchedFolderPathChanges& changes) {
            // `changes` is captured by value because the reference may not last beyond the
            // callback. With `this` as the context, Qt drops calls still queued when the object is
            // destroyed.
            QMetaObject::invokeMethod(
                this, [this, changes] { downloadsFolderChanged(changes); }, Qt::QueuedConnection);
        });
}

PodcastsViewState::~PodcastsViewState()
{
    // The watch goes first, so no new report can arrive while the operations are stopped and the
    // members are torn down.
    m_downloadsWatch.reset();
    stopOperations();
}

// ---- Selection and search ----

const PodcastSubscription* PodcastsViewState::subscriptionWithID(const QUuid& subscriptionID) const
{
    // The result points into the store's own list and holds only until that list changes. Code
    // that waits, such as a menu action, keeps the id and asks again.
    for (const PodcastSubscription& subscription : m_store.subscriptions()) {
        if (subscription.id == subscriptionID)
            return &subscription;
    }
    return nullptr;
}

// Null when nothing is selected, and also when the selected id is no longer in the store's list.
const PodcastSubscription* PodcastsViewState::selectedSubscription() const
{
    return m_selectedSubscriptionID ? subscriptionWithID(*m_selectedSubscriptionID) : nullptr;
}

// Keeps the selection on a subscription that exists. With A, B, C listed and B selected, removing
// B selects A, while reordering to C, A, B leaves B selected. It emits nothing itself: the store's
// handler emits subscriptionsChanged afterwards.
void PodcastsViewState::followSubscriptions()
{
    QList<QUuid> order;
    order.reserve(m_store.subscriptions().size());
    for (const PodcastSubscription& subscription : m_store.subscriptions())
        order.append(subscription.id);
    // Only a change of the list's members or order moves the selection; a
    // selection the user cleared stays cleared while the list stays.
    if (order == m_subscriptionOrder)
        return;
    m_subscriptionOrder = order;
    // A cleared selection also lands here once the list changes, so adding a subscription then
    // selects the first in the list. An empty list leaves nothing selected.
    if (!m_selectedSubscriptionID || !order.contains(*m_selectedSubscriptionID))
        m_selectedSubscriptionID = order.isEmpty() ? std::nullopt : std::optional<QUuid>(order.first());
}

void PodcastsViewState::selectSubscription(const std::optional<QUuid>& subscriptionID)
{
    // Returning on an equal value keeps a view that writes its selection back from setting off an
    // endless exchange of signals; the episode selection and the search text do the same.
    if (subscriptionID == m_selectedSubscriptionID)
        return;
    m_selectedSubscriptionID = subscriptionID;
    Q_EMIT selectedSubscriptionChanged();
}

void PodcastsViewState::setSelectedEpisodeIDs(const QSet<QString>& ids)
{
    if (ids == m_selectedEpisodeIDs)
        return;
    m_selectedEpisodeIDs = ids;
    Q_EMIT episodeSelectionChanged();
}

// Merges a choice made among the shown rows into the whole selection. With a, b and x selected, a,
// b and c shown and c chosen, extending gives x and c: the hidden x is kept, while a and b are
// dropped as shown but not chosen. Without extending the result is c alone.
void PodcastsViewState::chooseShownEpisodes(const QSet<QString>& shownIDs, const QSet<QString>& chosen, bool extending)
{
    QSet<QString> ids;
    // subtract changes the set it is called on, so it works on a copy; otherwise
    // setSelectedEpisodeIDs would compare against an already altered selection.
    if (extending)
        ids = QSet<QString>(m_selectedEpisodeIDs).subtract(shownIDs);
    setSelectedEpisodeIDs(ids.unite(chosen));
}

void PodcastsViewState::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    Q_EMIT searchTextChanged();
}

// ---- What the toolbar and the action bar offer ----

bool PodcastsViewState::canSubscribe() const
{
    return !m_store.isRefreshing() && !m_store.isImportingOPML();
}

bool PodcastsViewState::canRefresh() const
{
    return canSubscribe() && !m_store.subscriptions().isEmpty();
}

bool PodcastsViewState::canImport() const
{
    // The own flag is set before the store is asked to import and cleared in finishImport or
    // stopOperations, so it covers the stretches where the store does not report an import.
    return canSubscribe() && !m_importRunning;
}

bool PodcastsViewState::hasEpisodeSelection() const
{
    return selectedSubscription() && !m_selectedEpisodeIDs.isEmpty();
}

bool PodcastsViewState::canDownloadSelection() const
{
    const PodcastSubscription* subscription = selectedSubscription();
    return subscription && !m_selectedEpisodeIDs.isEmpty()
        && PodcastEpisodeActions::canDownloadAny(m_selectedEpisodeIDs, *subscription, m_store.downloadingEpisodeKeys());
}

std::optional<QString> PodcastsViewState::playingEpisodeTitle() const
{
    const std::optional<PodcastEpisode>& playing = m_sessions.currentPodcastEpisode();
    // Both are required: an episode without streaming, or streaming without an episode, gives no
    // title.
    if (!m_sessions.isStreamingPodcast() || !playing)
        return std::nullopt;
    return playing->title;
}

void PodcastsViewState::recheckEpisodeFiles()
{
    Q_EMIT episodeFilesChanged();
}

// Decides whether a change on disk concerns an episode's recorded file. Paths are compared as
// exact strings, so a change has to come in the same standardized form as the recorded paths.
bool PodcastsViewState::touchesRecordedDownload(const WatchedFolderPathChanges& changes) const
{
    // The recorded files and the folders that hold them: a folder moved or
    // removed whole is reported alone, without the files it held.
    QSet<QString> recorded;
    // For a file /a/b/c.mp3 this takes in /a/b, /a and /. A change at /a/b then counts, while one
    // at /a/b/new.mp3 does not, unless that file is recorded too. The climb stops at a folder
    // already held, since its parents were added with it.
    QSet<QString> holders;
    for (const PodcastSubscription& subscription : m_store.subscriptions()) {
        for (const PodcastEpisode& episode : subscription.episodes) {
            if (!episode.downloadedPath)
                continue;
            const QString path = VeskAtomicPersistence::standardizedPath(*episode.downloadedPath);
            recorded.insert(path);
            // Up to "/", whose parent is itself.
            for (QString folder = VeskPaths::parentFolderPath(path); !folder.isEmpty() && !holders.contains(folder);
                 folder = VeskPaths::parentFolderPath(folder))
                holders.insert(folder);
        }
    }
    return std::any_of(changes.begin(), changes.end(), [&](const WatchedFolderPathChange& change) {
        return recorded.contains(change.path) || holders.contains(change.path);
    });
}

void PodcastsViewState::downloadsFolderChanged(const WatchedFolderPathChanges& changes)
{
    // While the store downloads, its own writes there (a staging file, an
    // episode's new file before the store records it, a subscription's
    // folder) change no row, and the end of each download has the rows and
    // the action bar read the files again. A change at a file an episode
    // records, or at a folder holding one, is made outside Vesk: it is read
    // at once, downloads running or not.
    if (m_store.downloadingEpisodeKeys().isEmpty() || touchesRecordedDownload(changes))
        Q_EMIT episodeFilesChanged();
}

// ---- Episodes ----

void PodcastsViewState::playEpisode(const PodcastEpisode& episode, const PodcastSubscription& subscription)
{
    // Copies: playing may change the store's list.
    const PodcastEpisode played = episode;
    // The id is copied for the same reason as the episode: `subscription` may refer into the
    // store's list, and the update below runs after playing has started.
    const QUuid subscriptionID = subscription.id;
    m_sessions.playPodcastEpisode(played, subscription.title);
    m_store.updateEpisode(subscriptionID, played.id, true);
}

void PodcastsViewState::playFirst(const QSet<QString>& ids)
{
    const PodcastSubscription* subscription = selectedSubscription();
    if (!subscription)
        return;
    // A set has no order of its own, so referenceEpisode picks the episode and returns its index
    // in the subscription; without one nothing plays.
    if (const std::optional<qsizetype> first = PodcastEpisodeActions::referenceEpisode(*subscription, ids))
        playEpisode(subscription->episodes[*first], *subscription);
}

void PodcastsViewState::markSelection(bool played)
{
    if (const PodcastSubscription* subscription = selectedSubscription())
        m_store.setEpisodesPlayed(subscription->id, m_selectedEpisodeIDs, played);
}

void PodcastsViewState::downloadSelection()
{
    if (const PodcastSubscription* subscription = selectedSubscription())
        m_store.downloadEpisodes(subscription->id, m_selectedEpisodeIDs);
}

void PodcastsViewState::stopPodcast()
{
    m_sessions.stopPodcast(true);
}

QList<PodcastEpisodeActions::MenuItem> PodcastsViewState::episodeMenuItems(const QSet<QString>& ids) const
{
    const PodcastSubscription* subscription = selectedSubscription();
    if (!subscription)
        return {};
    return PodcastEpisodeActions::menuItems(*subscription, ids, m_store.downloadingEpisodeKeys());
}

// Runs a menu choice against the store as it is now, not as it was when the menu was built. If the
// subscription has gone, or no id leads to a reference episode, nothing happens. Play, reveal and
// open act on the reference episode alone; the other commands take the whole set.
void PodcastsViewState::runEpisodeMenuItem(
    PodcastEpisodeActions::MenuItem item, const QUuid& subscriptionID, const QSet<QString>& ids)
{
    using Item = PodcastEpisodeActions::MenuItem;
    const PodcastSubscription* subscription = subscriptionWithID(subscriptionID);
    if (!subscription)
        return;
    const std::optional<qsizetype> reference = PodcastEpisodeActions::referenceEpisode(*subscription, ids);
    if (!reference)
        return;
    // The store ignores the ids of the set it cannot act on.
    switch (item) {
    case Item::play: playEpisode(subscription->episodes[*reference], *subscription); break;
    case Item::markPlayed:
    case Item::markUnplayed: m_store.setEpisodesPlayed(subscriptionID, ids, item == Item::markPlayed); break;
    case Item::cancelDownload:
        for (const QString& id : ids)
            m_store.cancelDownload(subscriptionID, id);
        break;
    case Item::deleteDownload: m_store.deleteDownloads(subscriptionID, ids); break;
    case Item::downloadForOffline: m_store.downloadEpisodes(subscriptionID, ids); break;
    case Item::revealDownload:
        // The path is asked for at this moment, and an episode without one reveals nothing.
        if (const std::optional<QString> path = subscription->episodes[*reference].downloadedFilePath())
            m_services.revealFile(*path);
        break;
    case Item::openMediaURL: m_services.openURL(subscription->episodes[*reference].mediaURL); break;
    case Item::divider: break;
    }
}

// ---- Subscriptions ----

QUrl PodcastsViewState::feedURLOf(const QUuid& subscriptionID) const
{
    // The empty URL stands for an unknown subscription; the callers test for it instead of looking
    // the id up themselves.
    const PodcastSubscription* subscription = subscriptionWithID(subscriptionID);
    return subscription ? subscription->feedURL : QUrl();
}

void PodcastsViewState::refreshAll()
{
    m_store.refreshAll();
}

void PodcastsViewState::refreshSubscription(const QUuid& subscriptionID)
{
    // Passing false keeps the selection where it is when the refresh succeeds; only a new
    // subscription moves it.
    if (const QUrl url = feedURLOf(subscriptionID); !url.isEmpty())
        startFeedOperation(url, false);
}

void PodcastsViewState::openFeedURL(const QUuid& subscriptionID)
{
    if (const QUrl url = feedURLOf(subscriptionID); !url.isEmpty())
        m_services.openURL(url);
}

void PodcastsViewState::unsubscribe(const QUuid& subscriptionID)
{
    // The selection is not touched here: followSubscriptions moves it when the store reports its
    // changed list.
    m_store.removeSubscriptions({subscriptionID});
}

// ---- Long operations ----

void PodcastsViewState::startFeedOperation(const QUrl& url, bool subscribing)
{
    const QUuid id = QUuid::createUuid();
    std::stop_source stop;
    // Entered before the store is called, so the entry is there for the callback to remove however
    // soon that runs, and stopOperations can reach the operation from the start.
    m_feedOperations.insert(id, stop);
    QPointer<PodcastsViewState> guard(this);
    m_store.subscribe(
        url,
        [guard, id, url, subscribing, token = stop.get_token()](VeskStatus status) {
            // The store may call back after this object is gone; the guard is then null and no
            // member may be touched.
            if (!guard)
                return;
            PodcastsViewState& self = *guard;
            // Asked of the operation's own token, which stays valid after stopOperations has
            // cleared the table. A stopped operation neither moves the selection nor shows an
            // error.
            const bool cancelled = token.stop_requested();
            if (status) {
                if (!cancelled && subscribing) {
                    // The store reports only a status, so the new subscription is found by its
                    // address. Both sides go through normalizedURLKey, because the stored URL need
                    // not be spelled as it was entered.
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

void PodcastsViewState::importOPML(const QStringList& paths)
{
    if (m_importRunning)
        return;
    const QUuid generation = QUuid::createUuid();
    m_importGeneration = generation;
    // A stop request cannot be taken back, so each import needs a new source; one left over from
    // stopOperations would cancel it at once.
    m_importStop = std::stop_source();
    m_importRunning = true;
    Q_EMIT operationsChanged();
    QPointer<PodcastsViewState> guard(this);
    m_store.importOPML(
        paths,
        [guard, generation](const PodcastOpmlImportOutcome& outcome) {
            if (guard)
                guard->finishImport(generation, outcome.imported, outcome.failed, outcome.refusals);
        },
        m_importStop.get_token());
}

void PodcastsViewState::finishImport(const QUuid& generation, int imported, int failed, const QStringList& refusals)
{
    // Drops the result of an import that was stopped or replaced. If import one is stopped and
    // import two started, the late end of one carries an old generation and so cannot clear the
    // running flag of two.
    if (generation != m_importGeneration)
        return;
    if (!m_importStop.stop_requested()) {
        // Files the store would not read at all are told like failed feeds.
        QStringList lines;
        if (const std::optional<QString> summary = PodcastWindowTexts::opmlImportSummary(imported, failed))
            lines.append(*summary);
        lines.append(refusals);
        // Nothing to tell means no error. Otherwise the summary comes first and each refusal
        // follows on its own line.
        if (!lines.isEmpty())
            setOperationError(lines.join(QLatin1Char('\n')));
    }
    m_importRunning = false;
    Q_EMIT operationsChanged();
}

void PodcastsViewState::startStorageAudit()
{
    if (m_auditSlot.isRunning())
        return;
    // The previous result and error go before the new run, so neither is shown as if it belonged
    // to it.
    m_storageAudit.reset();
    m_storageAuditError.reset();
    // The work runs off this thread, so it is given its own values and does not reach into the
    // store. The report therefore describes the list and the download count at the moment of
    // starting.
    const QList<PodcastSubscription> subscriptions = m_store.subscriptions();
    const qint64 activeDownloads = m_store.downloadingEpisodeKeys().size();
    const QString folder = m_store.downloadsDirectoryPath();
    runInBackground(
        this, m_auditSlot,
        [subscriptions, activeDownloads, folder](std::stop_token) {
            return PodcastStorageAudit::audit(subscriptions, activeDownloads, folder);
        },
        [this](VeskResult<PodcastStorageAuditReport> result) {
            // A cancelled audit leaves both the report and the error empty.
            if (result)
                m_storageAudit = *result;
            else if (!result.error().isCancelled())
                m_storageAuditError = result.error().message;
            Q_EMIT operationsChanged();
            Q_EMIT storageAuditChanged();
        });
    Q_EMIT operationsChanged();
    Q_EMIT storageAuditChanged();
}

void PodcastsViewState::dismissStorageAudit()
{
    m_storageAudit.reset();
    Q_EMIT storageAuditChanged();
}

void PodcastsViewState::dismissStorageAuditError()
{
    m_storageAuditError.reset();
    Q_EMIT storageAuditChanged();
}

void PodcastsViewState::setOperationError(const QString& message)
{
    m_operationError = message;
    Q_EMIT operationErrorChanged();
}

void PodcastsViewState::dismissOperationError()
{
    // The alert calls this whenever it finishes, also when it was closed because the error had
    // already been dismissed. Returning here keeps that second call from emitting again.
    if (!m_operationError)
        return;
    m_operationError.reset();
    Q_EMIT operationErrorChanged();
}

void PodcastsViewState::stopOperations()
{
    // A new generation makes finishImport ignore the import now ending, so the running flag has to
    // be cleared here.
    m_importGeneration = QUuid::createUuid();
    if (m_importStop.stop_possible())
        m_importStop.request_stop();
    m_importRunning = false;
    m_auditSlot.cancel();
    // Each callback holds its own token and sees the request even though the table is emptied
    // next; its later remove then finds nothing, which does no harm.
    for (std::stop_source& stop : m_feedOperations)
        stop.request_stop();
    m_feedOperations.clear();
}

} // namespace vesk

#include "moc_PodcastsViewState.cpp"
