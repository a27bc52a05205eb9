// The menus of the podcasts window's episode table and sidebar: items the
// state offers, run by the state.

#include "ui/podcasts/PodcastsView.h"

#include "ui/podcasts/PodcastEpisodeActions.h"
#include "ui/podcasts/PodcastEpisodeTableModel.h"
#include "ui/podcasts/PodcastSubscriptionListModel.h"

#include "podcasts/PodcastStore.h"

#include <QAction>
#include <QListView>
#include <QMenu>
#include <QTableView>

namespace vesk {

// Turns the items the state offers into actions owned by `parent`, in the same order. Each action
// that is not a divider carries its item, the subscription's id and the ids by value, so it still
// acts on the clicked rows if the selection moves on.
QList<QAction*> PodcastsView::episodeMenuActions(const QSet<QString>& ids, QObject* parent)
{
    using Item = PodcastEpisodeActions::MenuItem;
    const PodcastSubscription* subscription = m_state->selectedSubscription();
    if (!subscription)
        return {};
    // Only the id goes into the actions: the pointer leads into the store's list, and
    // runEpisodeMenuItem looks the subscription up again when an action is triggered.
    const QUuid subscriptionID = subscription->id;
    QList<QAction*> actions;
    for (const Item item : m_state->episodeMenuItems(ids)) {
        auto* action = new QAction(PodcastEpisodeActions::menuItemText(item), parent);
        action->setSeparator(item == Item::divider);
        if (item != Item::divider) {
            // With m_state as the context, the connection ends when the state is destroyed, so the
            // captured pointer is not used after that.
            connect(action, &QAction::triggered, m_state,
                [state = m_state, item, subscriptionID, ids] { state->runEpisodeMenuItem(item, subscriptionID, ids); });
        }
        actions.append(action);
    }
    return actions;
}

QList<QAction*> PodcastsView::subscriptionMenuActions(const QUuid& subscriptionID, QObject* parent)
{
    // feedURLOf gives an empty URL for an unknown id, so a subscription that is gone gets no menu.
    if (m_state->feedURLOf(subscriptionID).isEmpty())
        return {};
    PodcastsViewState* state = m_state;
    auto* refresh = new QAction(QStringLiteral("Refresh"), parent);
    connect(refresh, &QAction::triggered, state, [state, subscriptionID] { state->refreshSubscription(subscriptionID); });
    auto* open = new QAction(QStringLiteral("Open Feed URL"), parent);
    connect(open, &QAction::triggered, state, [state, subscriptionID] { state->openFeedURL(subscriptionID); });
    auto* divider = new QAction(parent);
    divider->setSeparator(true);
    auto* unsubscribe = new QAction(QStringLiteral("Unsubscribe"), parent);
    connect(unsubscribe, &QAction::triggered, state, [state, subscriptionID] { state->unsubscribe(subscriptionID); });
    return {refresh, open, divider, unsubscribe};
}

// Reads the table's selection model and not the state, whose set can also hold ids without a shown
// row (see chooseShownEpisodes).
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
    // Owns the actions built for it, so they go when this function returns; exec blocks until the
    // menu closes, which keeps them alive while one can be chosen.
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
    // A click outside the rows names no subscription and opens nothing.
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
