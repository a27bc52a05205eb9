#pragma once

#include "ParsedPodcastFeed.h"

#include <core/VeskBoundedNetworkSession.h>
#include <core/VeskResult.h>

#include <QUrl>

#include <memory>

namespace vesk {

// Fetches and reads podcast feeds over a bounded network session of its own
// (request time-out 25 s, resource time-out 45 s). Any thread; a fetch
// blocks, so it runs in a background task, whose cancellation it observes.
class PodcastFeedService {
public:
    static constexpr qint64 kMaximumFeedBytes = 16 * 1024 * 1024;

    PodcastFeedService();
    // For tests: a service over another session.
    explicit PodcastFeedService(std::unique_ptr<VeskBoundedNetworkSession> session);
    ~PodcastFeedService();

    // The feed at `url` with 1 to 2000 playable episodes, or the failure as
    // a sentence: HTTP status, size, invalid XML, no playable episode,
    // transport errors and cancellation as the session reports them.
    VeskResult<ParsedPodcastFeed> fetchFeed(const QUrl& url);

    // Ends running fetches and refuses later ones.
    void invalidate();

private:
    std::unique_ptr<VeskBoundedNetworkSession> m_session;
};

} // namespace vesk
