#pragma once

#include "PodcastSubscription.h"

#include <QList>

namespace vesk {

// The orders of the podcast lists. Titles compare case-insensitively in the
// user's locale. Any thread.
namespace PodcastListOrder {

// Newest first when both episodes are dated and the dates differ; otherwise
// by title.
bool episodePrecedes(const PodcastEpisode& a, const PodcastEpisode& b);
// By title; equal titles keep their order.
bool subscriptionPrecedes(const PodcastSubscription& a, const PodcastSubscription& b);

// The first episode of each id, in episode order.
QList<PodcastEpisode> uniqueSortedEpisodes(const QList<PodcastEpisode>& episodes);
void sortSubscriptions(QList<PodcastSubscription>& subscriptions);

} // namespace PodcastListOrder

} // namespace vesk
