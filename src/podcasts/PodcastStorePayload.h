#pragma once

#include "PodcastSubscription.h"

#include <QList>

namespace vesk {

// The content of the podcast store file.
struct PodcastStorePayload {
    static constexpr int kCurrentVersion = 1;

    int version = kCurrentVersion;
    QList<PodcastSubscription> subscriptions; // at most 1000

    // Keeps the first 1000 subscriptions.
    static PodcastStorePayload make(QList<PodcastSubscription> subscriptions);

    friend bool operator==(const PodcastStorePayload&, const PodcastStorePayload&) = default;
};

} // namespace vesk
