#pragma once

#include "VeskMediaAssetInfo.h"

#include "core/VeskError.h"

#include <QStringList>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vesk {

// A media file or stream whose properties load asynchronously by key, once:
// "playable", "duration", "tracks", "metadata" and "commonMetadata". One
// probe (FFmpeg) loads all of them on a pool thread. Thread-safe; shared
// between threads as std::shared_ptr.
class VeskMediaAsset : public std::enable_shared_from_this<VeskMediaAsset> {
public:
    enum class KeyStatus { Unknown = 0, Loading = 1, Loaded = 2, Failed = 3, Cancelled = 4 };

    static std::shared_ptr<VeskMediaAsset> create(const QUrl& url);

    QUrl url() const { return m_url; }

    // Starts loading the keys (if not loaded or loading yet) and calls
    // `completion` once, on a pool thread, when the load has ended; at once
    // on the calling thread when nothing needs loading. Unknown keys are not
    // loaded and keep their status.
    void loadValuesAsynchronously(const QStringList& keys, std::function<void()> completion);
    // The status of one key; with Failed, `error` receives the reason.
    KeyStatus statusOfValue(const QString& key, VeskError* error = nullptr) const;
    // Gives up a running load: its keys become Cancelled (a later load
    // starts afresh). Completions still run.
    void cancelLoading();

    // The loaded values; neutral (false, NaN, empty) until loaded.
    bool isPlayable() const;
    double duration() const;
    QList<VeskMediaAssetTrack> tracks() const;
    QList<VeskMetadataItem> metadata() const;
    QList<VeskMetadataItem> commonMetadata() const;
    // ReplayGain values and pictures, loaded with "metadata".
    VeskReplayGain replayGain() const;
    QList<VeskEmbeddedPicture> pictures() const;

    static const QStringList& knownKeys();

private:
    explicit VeskMediaAsset(const QUrl& url) : m_url(url) {}
    void runProbe(std::shared_ptr<std::atomic<bool>> abort);

    const QUrl m_url;
    mutable std::mutex m_mutex;
    enum class LoadState { NotStarted, Loading, Loaded, Failed, Cancelled };
    LoadState m_state = LoadState::NotStarted;
    VeskError m_error;
    VeskMediaAssetInfo m_info;
    // Completions with the load they wait for.
    std::vector<std::pair<std::shared_ptr<std::atomic<bool>>, std::function<void()>>> m_completions;
    std::shared_ptr<std::atomic<bool>> m_abort;
};

} // namespace vesk
