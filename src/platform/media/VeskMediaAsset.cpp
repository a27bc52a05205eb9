/*
 * Runs one background probe per load and serves its result to callers on different threads. A load
 * request either answers at once, joins the running load or starts a probe on the pool, which
 * stores the outcome and then runs the completions queued for it. One mutex guards the state, the
 * result and the queue. Each load has its own abort flag, which also serves as its identity, so a
 * cancelled load and its successor can overlap without mixing results or completions.
 */
#include "VeskMediaAsset.h"

#include "platform/ffmpeg/FfmpegProbe.h"

#include <QThreadPool>

namespace vesk {

std::shared_ptr<VeskMediaAsset> VeskMediaAsset::create(const QUrl& url)
{
    return std::shared_ptr<VeskMediaAsset>(new VeskMediaAsset(url));
}

const QStringList& VeskMediaAsset::knownKeys()
{
    static const QStringList keys{QStringLiteral("playable"), QStringLiteral("duration"),
        QStringLiteral("tracks"), QStringLiteral("metadata"), QStringLiteral("commonMetadata")};
    return keys;
}

void VeskMediaAsset::loadValuesAsynchronously(const QStringList& keys, std::function<void()> completion)
{
    bool needsLoad = false;
    // One known key is enough: {"duration", "foo"} starts the full probe, while {"foo"} alone
    // completes at once.
    for (const QString& key : keys)
        needsLoad |= knownKeys().contains(key);
    std::shared_ptr<std::atomic<bool>> abort;
    {
        std::lock_guard lock(m_mutex);
        // Failed is as final as Loaded, so a failed asset is not probed again; only NotStarted and
        // Cancelled lead to a new load.
        if (!needsLoad || m_state == LoadState::Loaded || m_state == LoadState::Failed) {
            // Nothing to wait for.
        } else {
            if (m_state == LoadState::Loading) {
                m_completions.emplace_back(m_abort, std::move(completion));
                return;
            }
            m_state = LoadState::Loading;
            m_abort = std::make_shared<std::atomic<bool>>(false);
            abort = m_abort;
            m_completions.emplace_back(m_abort, std::move(completion));
        }
    }
    // The flag is set only by the call that started a load, so null here means nothing to wait
    // for. The completion runs after the lock is released.
    if (!abort) {
        if (completion)
            completion();
        return;
    }

    // The pool task owns a reference, so the asset outlives the probe even if its other owners let
    // go.
    std::shared_ptr<VeskMediaAsset> self = shared_from_this();
    QThreadPool::globalInstance()->start([self, abort] { self->runProbe(abort); });
}

void VeskMediaAsset::runProbe(std::shared_ptr<std::atomic<bool>> abort)
{
    // Probed without the lock, so status queries and cancelLoading() need not wait for it.
    VeskResult<VeskMediaAssetInfo> probed = ffmpeg::probeMedia(m_url, abort.get());
    std::vector<std::function<void()>> completions;
    {
        std::lock_guard lock(m_mutex);
        // A result counts only if its load is still the current one and was not cancelled, even
        // when the probe succeeded.
        if (m_abort == abort && m_state == LoadState::Loading) {
            if (probed.ok()) {
                m_info = std::move(*probed);
                m_state = LoadState::Loaded;
            } else if (probed.error().isCancelled()) {
                m_state = LoadState::Cancelled;
            } else {
                m_error = probed.error();
                m_state = LoadState::Failed;
            }
        }
        // If load A is cancelled and B starts before A's probe returns, A's probe takes only A's
        // completions and leaves B's queued.
        for (auto it = m_completions.begin(); it != m_completions.end();) {
            if (it->first == abort) {
                completions.push_back(std::move(it->second));
                it = m_completions.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Run outside the lock, because a completion may call back into the asset and the mutex is not
    // recursive.
    for (auto& completion : completions) {
        if (completion)
            completion();
    }
}

void VeskMediaAsset::cancelLoading()
{
    std::lock_guard lock(m_mutex);
    if (m_state != LoadState::Loading)
        return;
    // While the state is Loading the flag is set, since both change under the same lock.
    // Completions wait until the probe returns.
    m_abort->store(true);
    m_state = LoadState::Cancelled;
}

VeskMediaAsset::KeyStatus VeskMediaAsset::statusOfValue(const QString& key, VeskError* error) const
{
    if (!knownKeys().contains(key))
        return KeyStatus::Unknown;
    std::lock_guard lock(m_mutex);
    switch (m_state) {
    case LoadState::NotStarted: return KeyStatus::Unknown;
    case LoadState::Loading: return KeyStatus::Loading;
    case LoadState::Loaded: return KeyStatus::Loaded;
    case LoadState::Cancelled: return KeyStatus::Cancelled;
    case LoadState::Failed:
        if (error)
            *error = m_error;
        return KeyStatus::Failed;
    }
    return KeyStatus::Unknown;
}

bool VeskMediaAsset::isPlayable() const
{
    std::lock_guard lock(m_mutex);
    return m_info.playable;
}

double VeskMediaAsset::duration() const
{
    std::lock_guard lock(m_mutex);
    return m_info.durationSeconds;
}

QList<VeskMediaAssetTrack> VeskMediaAsset::tracks() const
{
    std::lock_guard lock(m_mutex);
    return m_info.audioTracks;
}

QList<VeskMetadataItem> VeskMediaAsset::metadata() const
{
    std::lock_guard lock(m_mutex);
    return m_info.metadata;
}

QList<VeskMetadataItem> VeskMediaAsset::commonMetadata() const
{
    std::lock_guard lock(m_mutex);
    return m_info.commonMetadata;
}

VeskReplayGain VeskMediaAsset::replayGain() const
{
    std::lock_guard lock(m_mutex);
    return m_info.replayGain;
}

QList<VeskEmbeddedPicture> VeskMediaAsset::pictures() const
{
    std::lock_guard lock(m_mutex);
    return m_info.pictures;
}

} // namespace vesk
