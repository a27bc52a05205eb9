// What the podcasts window does with episodes: playing them, the action
// bar's selection buttons, and the menus of the episode table and the
// sidebar.

#include "ui/podcasts/PodcastsView.h"

#include "ui/podcasts/PodcastEpisodeActions.h"
#include "ui/podcasts/PodcastEpisodeTableModel.h"
#include "ui/podcasts/PodcastSubscriptionListModel.h"

#include "state/sessions/TemporarySessions.h"

#include "podcasts/PodcastStore.h"

#include <QAction>
#include <QListView>
#include <QMenu>
#include <QTableView>

namespace vesk {

void PodcastsView::playEpisode(const PodcastEpisode& episode, const PodcastSubscription& subscription)
{
    const PodcastEpisode played = episode;
    const QUuid subscriptionID = subscription.id;
    m_sessions.playPodcastEpisode(played, subscription.title);
    // Marked played whether or not the playback could start.
    m_store.updateEpisode(subscriptionID, played.id, true);
}

void PodcastsView::playFirstSelected(const QSet<QString>& ids)
{
    const PodcastSubscription* subscription = selectedSubscription();
    if (!subscription)
        return;
    if (const std::optional<qsizetype> first = PodcastEpisodeActions::referenceEpisode(*subscription, ids))
        playEpisode(subscription->episodes[*first], *subscription);
}

void PodcastsView::setPlayedForSelection(bool played)
{
    const PodcastSubscription* subscription = selectedSubscription();
    if (!subscription)
        return;
    m_store.setEpisodesPlayed(subscription->id, m_selectedEpisodeIDs, played);
}

void PodcastsView::downloadSelection()
{
    const PodcastSubscription* subscription = selectedSubscription();
    if (!subscription)
        return;
    m_store.downloadEpisodes(subscription->id, m_selectedEpisodeIDs);
}

QList<QAction*> PodcastsView::episodeMenuActions(const QSet<QString>& ids, QObject* parent)
{
    using Item = PodcastEpisodeActions::MenuItem;
    const PodcastSubscription* subscription = selectedSubscription();
    if (!subscription)
        return {};
    const QList<Item> items = PodcastEpisodeActions::menuItems(*subscription, ids, m_store.downloadingEpisodeKeys());
    if (items.isEmpty())
        return {};
    const PodcastEpisode reference = subscription->episodes[*PodcastEpisodeActions::referenceEpisode(*subscription, ids)];
    const QUuid subscriptionID = subscription->id;
    QPointer<PodcastsView> guard(this);
    // Each action sends every id of the set; the store ignores ids it cannot act on.
    auto forEach = [guard, ids, subscriptionID](void (PodcastStore::*operation)(const QUuid&, const QString&)) {
        return [guard, ids, subscriptionID, operation] {
            if (guard)
                for (const QString& id : ids)
                    (guard->m_store.*operation)(subscriptionID, id);
        };
    };
    QList<QAction*> actions;
    for (const Item item : items) {
        auto* action = new QAction(PodcastEpisodeActions::menuItemText(item), parent);
        action->setSeparator(item == Item::divider);
        std::function<void()> run;
        switch (item) {
        case Item::play:
            run = [guard, reference, subscriptionID] {
                if (!guard)
                    return;
                for (const PodcastSubscription& s : guard->m_store.subscriptions()) {
                    if (s.id == subscriptionID) {
                        guard->playEpisode(reference, s);
                        return;
                    }
                }
            };
            break;
        case Item::markPlayed:
        case Item::markUnplayed: {
            const bool played = item == Item::markPlayed;
            run = [guard, ids, subscriptionID, played] {
                if (guard)
                    guard->m_store.setEpisodesPlayed(subscriptionID, ids, played);
            };
            break;
        }
        case Item::cancelDownload: run = forEach(&PodcastStore::cancelDownload); break;
        case Item::deleteDownload:
            run = [guard, ids, subscriptionID] {
                if (guard)
                    guard->m_store.deleteDownloads(subscriptionID, ids);
            };
            break;
        case Item::downloadForOffline:
            run = [guard, ids, subscriptionID] {
                if (guard)
                    guard->m_store.downloadEpisodes(subscriptionID, ids);
            };
            break;
        case Item::revealDownload:
            run = [guard, reference] {
                if (!guard)
                    return;
                if (const std::optional<QString> path = reference.downloadedFilePath())
                    guard->m_services.revealFile(*path);
            };
            break;
        case Item::openMediaURL:
            run = [guard, reference] {
                if (guard)
                    guard->m_services.openURL(reference.mediaURL);
            };
            break;
        case Item::divider: break;
        }
        if (run)
            connect(action, &QAction::triggered, this, run);
        actions.append(action);
    }
    return actions;
}

QList<QAction*> PodcastsView::subscriptionMenuActions(const QUuid& subscriptionID, QObject* parent)
{
    QUrl feedURL;
    for (const PodcastSubscription& subscription : m_store.subscriptions()) {
        if (subscription.id == subscriptionID)
            feedURL = subscription.feedURL;
    }
    if (feedURL.isEmpty())
        return {};
    auto* refresh = new QAction(QStringLiteral("Refresh"), parent);
    connect(refresh, &QAction::triggered, this, [this, feedURL] { startFeedOperation(feedURL, false); });
    auto* open = new QAction(QStringLiteral("Open Feed URL"), parent);
    connect(open, &QAction::triggered, this, [this, feedURL] { m_services.openURL(feedURL); });
    auto* divider = new QAction(parent);
    divider->setSeparator(true);
    auto* unsubscribe = new QAction(QStringLiteral("Unsubscribe"), parent);
    connect(unsubscribe, &QAction::triggered, this,
        [this, subscriptionID] { m_store.removeSubscriptions({subscriptionID}); });
    return {refresh, open, divider, unsubscribe};
}

QSet<QString> PodcastsView::shownSelectedEpisodeIDs() const
{
    QSet<QString> ids;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        ids.insert(index.data(PodcastEpisodeTableModel::EpisodeIDRole).toString());
    return ids;
}

void PodcastsView::showEpisodeMenu(const QPoint& at)
{
    // The rows the click names: the shown selection when the clicked row is
    // in it, else the clicked row alone; nothing outside the rows.
    QSet<QString> ids;
    const QModelIndex clicked = m_table->indexAt(at);
    if (clicked.isValid()) {
        if (m_table->selectionModel()->isRowSelected(clicked.row(), {}))
            ids = shownSelectedEpisodeIDs();
        else
            ids.insert(clicked.data(PodcastEpisodeTableModel::EpisodeIDRole).toString());
    }
    QMenu menu(this);
    const QList<QAction*> actions = episodeMenuActions(ids, &menu);
    if (actions.isEmpty())
        return;
    menu.addActions(actions);
    menu.exec(m_table->viewport()->mapToGlobal(at));
}

void PodcastsView::showSubscriptionMenu(const QPoint& at)
{
    const QModelIndex clicked = m_sidebar->indexAt(at);
    if (!clicked.isValid())
        return;
    QMenu menu(this);
    const QList<QAction*> actions =
        subscriptionMenuActions(clicked.data(PodcastSubscriptionListModel::SubscriptionIDRole).toUuid(), &menu);
    if (actions.isEmpty())
        return;
    menu.addActions(actions);
    menu.exec(m_sidebar->viewport()->mapToGlobal(at));
}

} // namespace vesk
