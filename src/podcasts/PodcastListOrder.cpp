/*
 * Orders episodes and subscriptions through comparison functions handed to stableMergeSort, so
 * entries that neither precede nor follow each other keep their incoming order.
 */
#include "PodcastListOrder.h"

#include "PodcastStableSort.h"

#include <core/icu/IcuCollation.h>

#include <QSet>

namespace vesk::PodcastListOrder {

bool episodePrecedes(const PodcastEpisode& a, const PodcastEpisode& b)
{
    if (a.publishedAt && b.publishedAt && *a.publishedAt != *b.publishedAt)
        return *a.publishedAt > *b.publishedAt;
    return IcuCollation::compare(a.title, b.title) < 0;
}

bool subscriptionPrecedes(const PodcastSubscription& a, const PodcastSubscription& b)
{
    return IcuCollation::compare(a.title, b.title) < 0;
}

QList<PodcastEpisode> uniqueSortedEpisodes(const QList<PodcastEpisode>& episodes)
{
    QList<PodcastEpisode> kept;
    kept.reserve(episodes.size());
    QSet<QString> seen;
    for (const PodcastEpisode& episode : episodes) {
        // Duplicates are dropped before sorting, so the entry that came first in the input wins,
        // not the one that would sort first: of two with one id, a newer date on the second does
        // not help it.
        if (seen.contains(episode.id))
            continue;
        seen.insert(episode.id);
        kept.append(episode);
    }
    stableMergeSort(kept, episodePrecedes);
    return kept;
}

void sortSubscriptions(QList<PodcastSubscription>& subscriptions)
{
    stableMergeSort(subscriptions, subscriptionPrecedes);
}

} // namespace vesk::PodcastListOrder
