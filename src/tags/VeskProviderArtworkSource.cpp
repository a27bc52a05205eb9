/*
 * Makes the provider's asynchronous artwork lookup a blocking call that still answers to the
 * task's cancellation. The calling thread waits in short slices and looks at the task's context
 * between them.
 */
#include "VeskProviderArtworkSource.h"

#include "artwork/ArtworkProvider.h"
#include "core/VeskTaskContext.h"

#include <chrono>

namespace vesk {

namespace {

// Roughly the longest a cancellation goes unnoticed while a lookup is pending.
constexpr std::chrono::milliseconds kCancellationPoll{50};

} // namespace

VeskProviderArtworkSource::VeskProviderArtworkSource()
    : m_provider(std::make_unique<ArtworkProvider>())
{
}

VeskProviderArtworkSource::VeskProviderArtworkSource(std::unique_ptr<ArtworkProvider> provider)
    : m_provider(std::move(provider))
{
}

VeskProviderArtworkSource::~VeskProviderArtworkSource() = default;

std::optional<QByteArray> VeskProviderArtworkSource::artwork(const Track& track, bool allowOnline)
{
    const ArtworkFuture future = m_provider->artwork(track, allowOnline);
    for (;;) {
        auto result = future.waitFor(kCancellationPoll);
        if (future.isFinished())
            return result;
        // The lookup is told to stop before the caller gets its empty answer, since nobody will
        // wait for it any more.
        if (VeskTaskContext::isCancelled()) {
            future.cancel();
            return std::nullopt;
        }
    }
}

void VeskProviderArtworkSource::invalidate(const QSet<QString>& keys)
{
    m_provider->invalidate(keys);
}

void VeskProviderArtworkSource::cancelNetworkTransfers()
{
    // The provider looks only at local sources so far: it has no transfer
    // of its own to end.
}

} // namespace vesk
