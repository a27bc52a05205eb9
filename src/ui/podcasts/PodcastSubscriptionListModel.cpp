/*
 * Presents the store's subscriptions as list rows without keeping a copy: row counts, values and
 * lookups read the store's list afresh. Views therefore learn of a changed list only through
 * reload(), which has to follow each change. Once the store is gone, the model has no rows, finds
 * none and returns empty values.
 */
#include "ui/podcasts/PodcastSubscriptionListModel.h"

#include "ui/podcasts/PodcastEpisodeSearch.h"
#include "ui/podcasts/PodcastWindowTexts.h"

#include "podcasts/PodcastStore.h"

namespace vesk {

PodcastSubscriptionListModel::PodcastSubscriptionListModel(PodcastStore& store, QObject* parent)
    : QAbstractListModel(parent)
    , m_store(&store)
{
}

void PodcastSubscriptionListModel::reload()
{
    // Nothing is cached, so there is no work between the two calls. Attached views lose their
    // current row and selection in a reset; the caller has to set them again.
    beginResetModel();
    endResetModel();
}

int PodcastSubscriptionListModel::rowOf(const QUuid& subscriptionID) const
{
    if (!m_store)
        return -1;
    const QList<PodcastSubscription>& subscriptions = m_store->subscriptions();
    for (qsizetype i = 0; i < subscriptions.size(); ++i) {
        if (subscriptions[i].id == subscriptionID)
            return int(i);
    }
    return -1;
}

int PodcastSubscriptionListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent has no children, as this is a flat list.
    return parent.isValid() || !m_store ? 0 : int(m_store->subscriptions().size());
}

QVariant PodcastSubscriptionListModel::data(const QModelIndex& index, int role) const
{
    if (!m_store || index.row() < 0 || index.row() >= m_store->subscriptions().size())
        return {};
    const PodcastSubscription& subscription = m_store->subscriptions()[index.row()];
    switch (role) {
    case Qt::DisplayRole: return subscription.title;
    case Qt::ToolTipRole:
        return PodcastWindowTexts::plainToolTip(subscription.title);
    case SubscriptionIDRole: return subscription.id;
    case SubtitleRole: return PodcastWindowTexts::subscriptionSubtitle(subscription);
    // Counted anew at each request, so a repaint is enough to show a new number.
    case UnplayedCountRole: return qlonglong(PodcastEpisodeSearch::unplayedCount(subscription.episodes));
    default: return {};
    }
}

} // namespace vesk

#include "moc_PodcastSubscriptionListModel.cpp"
