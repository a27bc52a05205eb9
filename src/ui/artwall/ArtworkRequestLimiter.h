#pragma once

#include "ui/artwall/LibraryArtworkSource.h"

#include <QList>

#include <memory>

namespace vesk {

// Hands a wall's cover requests to an artwork source a few at a time:
// the source's background tasks wait for lookups that need threads of the
// same pool, so a screenful of requests at once would leave none free (and
// the painter's own helpers, which share the pool, waiting too). A request
// withdrawn while it waits here is dropped without reaching the source.
// Main thread only.
class ArtworkRequestLimiter : public std::enable_shared_from_this<ArtworkRequestLimiter> {
public:
    // At most `inFlight` requests reach `source` at a time (at least 1).
    static std::shared_ptr<ArtworkRequestLimiter> make(LibraryArtworkSource source, int inFlight);
    // A source that queues through this limiter.
    LibraryArtworkSource limitedSource();
    int waiting() const { return int(m_waiting.size()); }

private:
    struct Request {
        LibraryTrackRecord record;
        int maxPixelSize = 0;
        std::stop_token stop;
        LibraryArtworkSource::Done done;
    };

    ArtworkRequestLimiter(LibraryArtworkSource source, int inFlight);
    void enqueue(Request request);
    void startWaiting();

    LibraryArtworkSource m_source;
    int m_limit = 1;
    int m_inFlight = 0;
    QList<Request> m_waiting;
};

} // namespace vesk
