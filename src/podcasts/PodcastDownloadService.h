#pragma once

#include "PodcastEpisode.h"
#include "PodcastRecordLimits.h"

#include <core/VeskBoundedNetworkSession.h>
#include <core/VeskResult.h>

#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

namespace vesk {

class VeskSerialWorkerThread;

// Downloads episodes for offline listening into
// "<downloads folder>/<subscription UUID>/<title>-<hash>.<extension>".
//
// Transfers run side by side on the network thread of the service's own
// bounded session (request time-out 60 s, resource time-out 2 h), which
// makes a transfer's temporary file only when its request is sent; the
// checks, the hand-over into place and the commit run one download at a
// time on the service's worker thread. A transfer that breaks off after part
// of the body arrived is continued up to three times with "Range" and
// "If-Range"; only a 206 that starts where the data ended continues it, any
// other success starts over. A body shorter than it announced, empty, over
// 8 GiB or a web page is never committed, and no failure or cancellation
// leaves a temporary or staging file behind.
class PodcastDownloadService {
public:
    static constexpr qint64 kMaximumBytes = PodcastRecordLimits::kMaximumDownloadedFileBytes;
    static constexpr int kMaximumResumes = 3;
    static constexpr const char* kStagingPrefix = ".vesk-podcast-";

    // Called once, on the service's worker thread (or at once on the
    // caller's when the service is gone): the committed file's standardized
    // path, or the failure as a sentence; transport errors and cancellation
    // as the session reports them.
    using Completion = std::function<void(VeskResult<QString>)>;

    explicit PodcastDownloadService(QString downloadsDirectory);
    // For tests: a service over another session.
    PodcastDownloadService(QString downloadsDirectory, std::unique_ptr<VeskBoundedNetworkSession> session);
    // Cancels every running download and waits for each to end.
    ~PodcastDownloadService();
    PodcastDownloadService(const PodcastDownloadService&) = delete;
    PodcastDownloadService& operator=(const PodcastDownloadService&) = delete;

    // Any thread; returns at once. `stop` cancels the download. `origin`
    // says who named the episode's address: its feed, for episodes of a
    // subscription, so that a feed from the internet cannot send the
    // download to this machine or the local network.
    void downloadEpisode(const PodcastEpisode& episode, const QUuid& subscriptionID, std::stop_token stop,
        Completion completion, const VeskNetworkOrigin& origin = VeskNetworkOrigin::user());

    // Ends running downloads and refuses later ones.
    void invalidate();
    // The same, and returns once every download has called its completion:
    // nothing the service does can move a file into place afterwards. Any
    // thread but the worker's; blocks while a commit under way ends.
    void endAll();

    const QString& downloadsDirectory() const { return m_downloadsDirectory; }

private:
    struct Job;
    void request(const std::shared_ptr<Job>& job);
    void receive(const std::shared_ptr<Job>& job, VeskResult<VeskNetworkDownload> result);
    // Takes a received body into the job; false when the job has ended.
    bool takeBody(const std::shared_ptr<Job>& job, const VeskNetworkDownload& download);
    VeskResult<QString> commit(Job& job);
    void finish(const std::shared_ptr<Job>& job, VeskResult<QString> result);

    const QString m_downloadsDirectory;
    std::mutex m_sessionMutex;
    std::unique_ptr<VeskBoundedNetworkSession> m_session; // guarded by m_sessionMutex; empty once gone
    std::unique_ptr<VeskSerialWorkerThread> m_worker;
};

} // namespace vesk
