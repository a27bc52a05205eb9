#pragma once

#include "VeskNetworkConfiguration.h"
#include "VeskNetworkDownload.h"
#include "VeskNetworkRequest.h"
#include "VeskNetworkTemporaryFile.h"
#include "VeskResult.h"
#include "curl/CurlEasy.h"
#include "curl/CurlSlist.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace vesk {

using VeskNetworkCompletion = std::function<void(VeskResult<VeskNetworkDownload>)>;

// One download of a VeskBoundedNetworkSession: the libcurl transfer, the file
// its body goes to (made when the request is about to be sent, so that a
// transfer waiting for a connection leaves nothing on disk), the byte limit,
// and the caller's completion. It is built
// on the caller's thread; from the moment it is handed to the session only
// the session's network thread touches it, apart from the stop request
// that watchStopToken() arranges.
class VeskBoundedNetworkTransferState {
public:
    // Prepares the transfer of `request`. Fails only when libcurl cannot
    // allocate what it needs.
    static VeskResult<std::unique_ptr<VeskBoundedNetworkTransferState>> make(const VeskNetworkRequest& request,
        qint64 maximumBytes, const VeskNetworkConfiguration& configuration, VeskNetworkCompletion completion);
    ~VeskBoundedNetworkTransferState();
    VeskBoundedNetworkTransferState(const VeskBoundedNetworkTransferState&) = delete;
    VeskBoundedNetworkTransferState& operator=(const VeskBoundedNetworkTransferState&) = delete;

    curl::CurlEasy& easy() { return m_easy; }
    // The host whose connections this transfer is counted against: the
    // port (the scheme's own when the address names none), "/", and the
    // host name in lower case; taken from the address the transfer asks
    // now, which a redirect changes.
    const QByteArray& hostKey() const { return m_hostKey; }

    // Called when libcurl has ended a request of this transfer without a
    // failure. The session follows redirects itself, so that each request
    // waits for a connection of its own host: when the response was a
    // redirect, this points the transfer at the address it names (at most
    // 10 times, and only to http and https) and drops the body's file,
    // still empty, until the next request is sent; true then, and the
    // transfer is to be handed to libcurl again. False when the response
    // is the final one. A redirect that may not be followed is the failure
    // to finish with.
    VeskResult<bool> takeRedirect();

    // The total time-out counts from when the download was asked for, a
    // wait for a free connection included: called as the transfer is handed
    // to libcurl, this limits it to what is left. False when nothing is.
    bool takeTimeLeft();

    // From now until finish(), a stop request on `token` marks the transfer
    // cancelled and calls `wake` (on the requesting thread) so the network
    // thread notices. A token already stopped does so at once.
    void watchStopToken(std::stop_token token, std::function<void()> wake);
    bool isCancellationRequested() const { return m_cancellationRequested.load(); }

    // Ends the download and resumes its caller, exactly once. The outcome is,
    // in this order of precedence: a failure to close the file; a failure
    // seen while receiving (too large, write error); `transportError`; no
    // response at all; a file on disk that does not hold exactly the bytes
    // received within the limit; otherwise success. On every failure the
    // file is removed before the caller hears of it.
    void finish(std::optional<VeskError> transportError);

    // The error for a transfer that libcurl ended with `code`; nothing for
    // success.
    std::optional<VeskError> errorForResult(CURLcode code) const;

private:
    VeskBoundedNetworkTransferState(qint64 maximumBytes, bool isHead, bool keepsPartialBody,
        VeskNetworkCompletion completion);

    static curl_socket_t openSocket(void* transfer, curlsocktype purpose, curl_sockaddr* address);
    static int checkPeerBeforeRequest(void* transfer, char* peerAddress, char* localAddress, int peerPort,
        int localPort);
    bool mayConnectTo(const sockaddr* address);
    // Makes the body's file unless it exists; false (and the terminal
    // error) when it cannot be made.
    bool ensureFile();
    static size_t receiveHeader(char* data, size_t size, size_t count, void* transfer);
    static size_t receiveBody(char* data, size_t size, size_t count, void* transfer);
    bool takeHeaderLine(QByteArrayView line);
    bool completeHead();
    bool refuseUnreadableHead();
    bool setHeaderLines(bool forAnotherOrigin);
    bool takeBody(const char* data, size_t length);
    VeskResult<VeskNetworkDownload> outcome(std::optional<VeskError> transportError);

    curl::CurlEasy m_easy;
    QByteArray m_hostKey;
    QList<QPair<QByteArray, QByteArray>> m_requestHeaders;
    QByteArray m_firstOrigin; // the scheme and host key of the request's own address
    int m_redirectsFollowed = 0;
    curl::CurlSlist m_headerLines;
    curl::CurlSlist m_statusLineAliases;
    const qint64 m_maximumBytes;
    const bool m_isHead;
    const bool m_keepsPartialBody;
    std::unique_ptr<VeskNetworkTemporaryFile> m_file; // none until the request is sent
    VeskNetworkCompletion m_completion;

    QList<QPair<QByteArray, QByteArray>> m_headBeingRead;
    int m_headLines = 0;      // lines of the head being read, after its status line
    qint64 m_headBytes = 0;   // bytes of every head of this transfer so far
    std::optional<VeskNetworkResponse> m_response;
    // Whether the next hop may lead to this machine or the local network:
    // set by the request's origin, then by each redirecting server.
    bool m_mayReachLocalNetwork = true;
    bool m_refusedLocalAddress = false;
    QStringList m_addressesTakenAsPublic;
    bool m_finalHeadComplete = false;
    bool m_redirectPending = false; // the last head read was a redirect
    qint64 m_receivedBytes = 0;
    std::optional<VeskError> m_terminalError;

    long m_resourceTimeoutMilliseconds = 0;
    std::chrono::steady_clock::time_point m_madeAt;

    std::atomic<bool> m_cancellationRequested = false;
    std::optional<std::stop_callback<std::function<void()>>> m_stopCallback;
};

} // namespace vesk
