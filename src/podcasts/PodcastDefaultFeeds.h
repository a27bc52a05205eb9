#pragma once

#include "PodcastSubscription.h"

#include <QList>

namespace vesk {

// The subscriptions a first run starts with, in their fixed order.
namespace PodcastDefaultFeeds {

inline constexpr qint64 kCurrentSeedVersion = 2;
inline constexpr const char* kSeedVersionPreferenceKey = "Podcasts.defaultSeedVersion";

// One default subscription, or nothing when `feedURL` is not an http or
// https address with a host. New id, no episodes, added now.
std::optional<PodcastSubscription> defaultSubscription(const QString& feedURL, const QString& title);
// The twelve defaults, made once per process.
const QList<PodcastSubscription>& defaultSubscriptions();

} // namespace PodcastDefaultFeeds

} // namespace vesk
