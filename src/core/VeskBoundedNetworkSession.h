#pragma once

#include "VeskNetworkConfiguration.h"
#include "VeskNetworkDownload.h"
#include "VeskNetworkRequest.h"
#include "VeskResult.h"

#include <functional>
#include <memory>
#include <stop_token>

namespace vesk {

// Vesk's one HTTP client. Each download names a byte limit and writes the
// response body, as it arrives, into a new file "VeskNetwork-<UUID>.tmp" in
// Vesk's private temporary folder, made when its request is about to be sent
// (a download waiting for a free connection has none); no more than the
// limit ever reaches the disk, and nothing larger than one received piece is
// held in memory. A
// response that announces or delivers more than the limit fails with
// VeskBoundedNetworkDownloadError::responseTooLarge; a response head whose
// Content-Length values disagree, or with a line over 64 KiB or more than
// 200 lines, fails with VeskNetworkErrorCode::badServerResponse. Only http
// and https are fetched, also on redirects (at most 10); TLS peers are
// verified against the system's certificate store.
//
// On success the file belongs to the caller, who checks the status code
// (404 and 500 arrive with their bodies), reads the file within its own
// limit and removes it, or moves it into place. On every failure the file
// has been removed before the caller hears of it.
//
// One network thread per session drives all of its transfers; several
// downloads may run at once from any threads. A session opens at most the
// configured number of connections to one host (the host name and port);
// further transfers to that host wait in order for one of them, and never
// hold up the transfers to other hosts. Each request of a redirect chain
// counts against the host it goes to: a redirected transfer gives its
// connection back and waits in the line of the host it now asks.
// Destroying the session invalidates it: every running download ends with
// VeskNetworkErrorCode::cancelled. The owner must not destroy the session
// while another thread may still be starting a download.
class VeskBoundedNetworkSession {
public:
    using Completion = std::function<void(VeskResult<VeskNetworkDownload>)>;

    // The configuration the radio and podcast services use: ephemeral, at
    // most four connections per host, and the two time-outs in seconds.
    static VeskNetworkConfiguration makeConfiguration(double requestTimeoutSeconds, double resourceTimeoutSeconds);

    explicit VeskBoundedNetworkSession(const VeskNetworkConfiguration& configuration);
    ~VeskBoundedNetworkSession();
    VeskBoundedNetworkSession(const VeskBoundedNetworkSession&) = delete;
    VeskBoundedNetworkSession& operator=(const VeskBoundedNetworkSession&) = delete;

    // Downloads `request` and blocks until it has finished; for background
    // tasks. A stop request on the current task's token (VeskTaskContext)
    // cancels it: before it starts the result is the cancellation error and
    // no file is made, afterwards VeskNetworkErrorCode::cancelled.
    // `maximumBytes` 0 lets only an empty body through; a negative limit
    // fails with VeskBoundedNetworkDownloadError::invalidMaximumBytes.
    VeskResult<VeskNetworkDownload> download(const VeskNetworkRequest& request, qint64 maximumBytes);

    // The same without blocking: `completion` runs exactly once, either
    // before this call returns (the download was refused at once) or later
    // on the session's network thread, where it must not block for long nor
    // destroy the session. `stopToken` cancels the download.
    void download(const VeskNetworkRequest& request, qint64 maximumBytes, std::stop_token stopToken,
        Completion completion);

    // Ends every running download with VeskNetworkErrorCode::cancelled and
    // refuses every later one. Any thread; a second call does nothing.
    void invalidate();

private:
    class Driver;
    std::unique_ptr<Driver> m_driver;
};

} // namespace vesk
