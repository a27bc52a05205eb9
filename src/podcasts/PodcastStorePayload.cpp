/*
 * Wraps a list taken by value as a payload, cutting any excess off its end, so list order decides
 * what is kept.
 */
#include "PodcastStorePayload.h"

#include "PodcastRecordLimits.h"

namespace vesk {

PodcastStorePayload PodcastStorePayload::make(QList<PodcastSubscription> subscriptions)
{
    if (subscriptions.size() > PodcastRecordLimits::kMaximumSubscriptions)
        subscriptions.resize(PodcastRecordLimits::kMaximumSubscriptions);
    PodcastStorePayload payload;
    payload.subscriptions = std::move(subscriptions);
    return payload;
}

} // namespace vesk
