/*
 * Queues cover requests and passes on at most m_limit at once, in order of arrival. Callers go
 * through the source from limitedSource, and each answer frees a slot and starts the next waiting
 * request. The wrapped source must call done once for every request it gets, stopped ones
 * included, since only that gives the slot back.
 */
#include "ui/artwall/ArtworkRequestLimiter.h"

#include <algorithm>

namespace vesk {

std::shared_ptr<ArtworkRequestLimiter> ArtworkRequestLimiter::make(LibraryArtworkSource source, int inFlight)
{
    return std::shared_ptr<ArtworkRequestLimiter>(new ArtworkRequestLimiter(std::move(source), inFlight));
}

ArtworkRequestLimiter::ArtworkRequestLimiter(LibraryArtworkSource source, int inFlight)
    : m_source(std::move(source))
    , m_limit(std::max(1, inFlight))
{
}

LibraryArtworkSource ArtworkRequestLimiter::limitedSource()
{
    // Held weakly, so the returned source may outlive the limiter; a request made after that is
    // dropped and its done is not called.
    const std::weak_ptr<ArtworkRequestLimiter> weak = weak_from_this();
    return {[weak](const LibraryTrackRecord& record, int maxPixelSize, std::stop_token stop,
                LibraryArtworkSource::Done done) {
                if (const std::shared_ptr<ArtworkRequestLimiter> self = weak.lock())
                    self->enqueue({record, maxPixelSize, stop, std::move(done)});
            },
        m_source.revision};
}

void ArtworkRequestLimiter::enqueue(Request request)
{
    m_waiting.append(std::move(request));
    startWaiting();
}

void ArtworkRequestLimiter::startWaiting()
{
    while (m_inFlight < m_limit && !m_waiting.isEmpty()) {
        Request next = m_waiting.takeFirst();
        if (next.stop.stop_requested())
            continue;
        // Counted before the call, so a source that answers within it finds the right count.
        ++m_inFlight;
        const std::weak_ptr<ArtworkRequestLimiter> weak = weak_from_this();
        m_source.request(next.record, next.maxPixelSize, next.stop,
            [weak, done = std::move(next.done)](std::optional<QImage> image) {
                // The receiver may let go of the limiter, so the limiter is looked up only
                // afterwards.
                done(std::move(image));
                if (const std::shared_ptr<ArtworkRequestLimiter> self = weak.lock()) {
                    --self->m_inFlight;
                    self->startWaiting();
                }
            });
    }
}

} // namespace vesk
