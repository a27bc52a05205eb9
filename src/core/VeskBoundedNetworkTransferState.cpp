#include "VeskBoundedNetworkTransferState.h"

#include "VeskNetworkAddressScope.h"
#include "VeskNetworkError.h"

#include <sys/socket.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace vesk {

namespace {

constexpr long kMaximumRedirects = 10;
constexpr const char* kAllowedSchemes = "http,https";
// libcurl's low-speed check counts whole seconds: the idle time-out is "less
// than one byte per second over that many seconds".
constexpr long kLowSpeedLimitBytesPerSecond = 1;
// A response head is refused as unreadable when one of its lines, its number
// of lines, or all heads of the transfer together (interim answers,
// redirects, trailers) are larger than any real server sends. libcurl has
// limits of its own (100 KB per line, 300 KB of heads) but reports them as
// running out of memory or as a lost connection; the total here stays a
// whole line below libcurl's, so that it is always this refusal that the
// caller sees.
constexpr qsizetype kMaximumHeaderLineBytes = 64 * 1024;
constexpr int kMaximumHeaderLines = 200;
constexpr qint64 kMaximumResponseHeadBytes = 192 * 1024;

bool isUsableTimeout(double seconds)
{
    return std::isfinite(seconds) && seconds > 0;
}

long milliseconds(double seconds)
{
    const double value = std::ceil(seconds * 1000.0);
    return value >= double(LONG_MAX) ? LONG_MAX : std::max(1L, long(value));
}

long wholeSeconds(double seconds)
{
    const double value = std::ceil(seconds);
    return value >= double(LONG_MAX) ? LONG_MAX : std::max(1L, long(value));
}

// One Content-Length value: decimal digits only.
std::optional<qint64> parsedLength(QByteArrayView text)
{
    const QByteArrayView digits = text.trimmed();
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// The length a response head announces for its body: -1 when none is
// announced or the body is chunked (which ignores any Content-Length), and
// nothing when the head is invalid because its lengths disagree or one is not
// a number. Repeats of one value ("42, 42", or the header twice) agree.
std::optional<qint64> announcedLength(const QList<QPair<QByteArray, QByteArray>>& headers)
{
    std::optional<qint64> length;
    bool chunked = false;
    for (const auto& [name, value] : headers) {
        if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
            chunked = true;
        if (name.compare("Content-Length", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray& element : value.split(',')) {
            const std::optional<qint64> parsed = parsedLength(element);
            if (!parsed || (length && *length != *parsed))
                return std::nullopt;
            length = parsed;
        }
    }
    if (chunked || !length)
        return -1;
    return length;
}

QByteArray hostKeyOf(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
    return QByteArray::number(url.port(defaultPort)) + '/' + url.host(QUrl::FullyEncoded).toLower().toUtf8();
}

// The scheme, port and host a request goes to: the credentials in its
// headers are sent to this origin only.
QByteArray originOf(const QUrl& url)
{
    return url.scheme().toLower().toUtf8() + ':' + hostKeyOf(url);
}

bool isCredentialHeader(QByteArrayView name)
{
    return name.compare("Authorization", Qt::CaseInsensitive) == 0
        || name.compare("Cookie", Qt::CaseInsensitive) == 0;
}

} // namespace

VeskResult<std::unique_ptr<VeskBoundedNetworkTransferState>> VeskBoundedNetworkTransferState::make(const VeskNetworkRequest& request,
    qint64 maximumBytes, const VeskNetworkConfiguration& configuration, VeskNetworkCompletion completion)
{
    const bool isHead = request.method == VeskHttpMethod::head;
    std::unique_ptr<VeskBoundedNetworkTransferState> transfer(
        new VeskBoundedNetworkTransferState(maximumBytes, isHead, request.keepsPartialBody && !isHead,
            std::move(completion)));
    transfer->m_addressesTakenAsPublic = configuration.addressesTakenAsPublic;
    transfer->m_hostKey = hostKeyOf(request.url);
    transfer->m_firstOrigin = originOf(request.url);
    transfer->m_requestHeaders = request.headers;
    transfer->m_mayReachLocalNetwork = request.origin.mayReachLocalNetwork(configuration.addressesTakenAsPublic);
    curl::CurlEasy& easy = transfer->m_easy;
    if (!easy.isValid())
        return VeskNetworkError::make(VeskNetworkErrorCode::transportFailed, QStringLiteral("out of memory"));

    if (!transfer->setHeaderLines(false))
        return VeskNetworkError::make(VeskNetworkErrorCode::transportFailed, QStringLiteral("out of memory"));

    // Shoutcast servers answer with the status line "ICY 200 OK", which
    // libcurl refuses unless it is named as an alias of HTTP/1.0 200.
    if (!transfer->m_statusLineAliases.append(QByteArrayLiteral("ICY 200 OK")))
        return VeskNetworkError::make(VeskNetworkErrorCode::transportFailed, QStringLiteral("out of memory"));

    const double requestTimeout = configuration.requestTimeoutSeconds;
    const double resourceTimeout = configuration.resourceTimeoutSeconds;
    if (!isUsableTimeout(requestTimeout) || !isUsableTimeout(resourceTimeout))
        return VeskNetworkError::make(VeskNetworkErrorCode::transportFailed, QStringLiteral("no usable time limit"));
    const QByteArray url = request.url.toEncoded();

    CURLcode result = CURLE_OK;
    const auto set = [&](CURLoption option, auto value) {
        if (result == CURLE_OK)
            result = easy.set(option, value);
    };
    set(CURLOPT_URL, url.constData());
    // Only the web: no file:, ftp:, smb: or other scheme, neither asked for
    // nor reached through a redirect.
    set(CURLOPT_PROTOCOLS_STR, kAllowedSchemes);
    // Redirects are followed by takeRedirect(), not by libcurl: a request
    // libcurl follows to another host would wait there for a connection
    // while still holding its place at the first.
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_CONNECTTIMEOUT_MS, milliseconds(requestTimeout));
    set(CURLOPT_LOW_SPEED_LIMIT, kLowSpeedLimitBytesPerSecond);
    set(CURLOPT_LOW_SPEED_TIME, wholeSeconds(requestTimeout));
    // Set again when the request goes out, to what is left of it then.
    set(CURLOPT_TIMEOUT_MS, milliseconds(resourceTimeout));
    transfer->m_resourceTimeoutMilliseconds = milliseconds(resourceTimeout);
    transfer->m_madeAt = std::chrono::steady_clock::now();
    if (isHead)
        set(CURLOPT_NOBODY, 1L);
    set(CURLOPT_HTTP200ALIASES, transfer->m_statusLineAliases.get());
    // Every address is checked where it is connected to, so that a name
    // resolving differently a moment later cannot slip by, and once more
    // before each request is sent, which also covers a reused connection.
    set(CURLOPT_OPENSOCKETFUNCTION, &VeskBoundedNetworkTransferState::openSocket);
    set(CURLOPT_OPENSOCKETDATA, static_cast<void*>(transfer.get()));
    set(CURLOPT_PREREQFUNCTION, &VeskBoundedNetworkTransferState::checkPeerBeforeRequest);
    set(CURLOPT_PREREQDATA, static_cast<void*>(transfer.get()));
    set(CURLOPT_HEADERFUNCTION, &VeskBoundedNetworkTransferState::receiveHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(transfer.get()));
    set(CURLOPT_WRITEFUNCTION, &VeskBoundedNetworkTransferState::receiveBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(transfer.get()));
    if (result != CURLE_OK)
        return VeskNetworkError::make(VeskNetworkErrorCode::transportFailed, QString::fromUtf8(curl_easy_strerror(result)));
    return transfer;
}

VeskBoundedNetworkTransferState::VeskBoundedNetworkTransferState(qint64 maximumBytes, bool isHead,
    bool keepsPartialBody, VeskNetworkCompletion completion)
    : m_maximumBytes(maximumBytes)
    , m_isHead(isHead)
    , m_keepsPartialBody(keepsPartialBody)
    , m_completion(std::move(completion))
{
}

VeskBoundedNetworkTransferState::~VeskBoundedNetworkTransferState() = default;

bool VeskBoundedNetworkTransferState::setHeaderLines(bool forAnotherOrigin)
{
    curl::CurlSlist lines;
    for (const auto& [name, value] : m_requestHeaders) {
        // Credentials stay with the host they were given for, as libcurl
        // keeps them when it follows a redirect itself.
        if (forAnotherOrigin && isCredentialHeader(name))
            continue;
        // "Name;" is how libcurl is told to send a header with an empty value.
        const QByteArray line = value.isEmpty() ? name + ';' : name + ": " + value;
        if (!lines.append(line))
            return false;
    }
    if (m_easy.set(CURLOPT_HTTPHEADER, lines.get()) != CURLE_OK)
        return false;
    m_headerLines = std::move(lines);
    return true;
}

VeskResult<bool> VeskBoundedNetworkTransferState::takeRedirect()
{
    if (!m_redirectPending || m_terminalError)
        return false;
    if (m_redirectsFollowed >= kMaximumRedirects)
        return VeskNetworkError::make(VeskNetworkErrorCode::tooManyRedirects);
    // libcurl has resolved the Location against the address it answered.
    const QByteArray next = m_easy.redirectUrl();
    const QUrl url = QUrl::fromEncoded(next, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (next.isEmpty() || !url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return VeskNetworkError::make(VeskNetworkErrorCode::unsupportedURL);
    if (m_easy.set(CURLOPT_URL, next.constData()) != CURLE_OK || !setHeaderLines(originOf(url) != m_firstOrigin))
        return VeskNetworkError::make(VeskNetworkErrorCode::transportFailed, QStringLiteral("out of memory"));
    ++m_redirectsFollowed;
    m_redirectPending = false;
    m_hostKey = hostKeyOf(url);
    // A redirect's body is skipped, so the file is empty; the next request
    // makes it again, and a transfer waiting for a connection has none.
    m_file.reset();
    return true;
}

bool VeskBoundedNetworkTransferState::takeTimeLeft()
{
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_madeAt);
    if (waited.count() >= m_resourceTimeoutMilliseconds)
        return false;
    return m_easy.set(CURLOPT_TIMEOUT_MS, long(m_resourceTimeoutMilliseconds - waited.count())) == CURLE_OK;
}

void VeskBoundedNetworkTransferState::watchStopToken(std::stop_token token, std::function<void()> wake)
{
    m_stopCallback.emplace(std::move(token), [this, wake = std::move(wake)] {
        m_cancellationRequested.store(true);
        wake();
    });
}

curl_socket_t VeskBoundedNetworkTransferState::openSocket(void* transfer, curlsocktype purpose, curl_sockaddr* address)
{
    auto* self = static_cast<VeskBoundedNetworkTransferState*>(transfer);
    if (purpose == CURLSOCKTYPE_IPCXN && !self->mayConnectTo(&address->addr)) {
        // libcurl tries the name's other addresses, if any, and otherwise
        // fails to connect; the refusal is what the caller hears then.
        self->m_refusedLocalAddress = true;
        return CURL_SOCKET_BAD;
    }
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

int VeskBoundedNetworkTransferState::checkPeerBeforeRequest(void* transfer, char* peerAddress, char*, int, int)
{
    auto* self = static_cast<VeskBoundedNetworkTransferState*>(transfer);
    if (!self->m_mayReachLocalNetwork
        && veskIsLocalNetworkAddress(QString::fromLatin1(peerAddress), self->m_addressesTakenAsPublic)) {
        self->m_terminalError = VeskNetworkError::make(VeskNetworkErrorCode::localAddressRefused);
        return CURL_PREREQFUNC_ABORT;
    }
    // The transfer starts now: only from here on may it leave a file.
    return self->ensureFile() ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

bool VeskBoundedNetworkTransferState::ensureFile()
{
    if (m_file)
        return true;
    auto file = VeskNetworkTemporaryFile::create();
    if (!file) {
        m_terminalError = file.error();
        return false;
    }
    m_file = std::move(*file);
    return true;
}

bool VeskBoundedNetworkTransferState::mayConnectTo(const sockaddr* address)
{
    return m_mayReachLocalNetwork || !veskIsLocalNetworkAddress(address, m_addressesTakenAsPublic);
}

size_t VeskBoundedNetworkTransferState::receiveHeader(char* data, size_t size, size_t count, void* transfer)
{
    const size_t length = size * count;
    return static_cast<VeskBoundedNetworkTransferState*>(transfer)->takeHeaderLine(QByteArrayView(data, qsizetype(length)))
        ? length
        : 0;
}

size_t VeskBoundedNetworkTransferState::receiveBody(char* data, size_t size, size_t count, void* transfer)
{
    const size_t length = size * count;
    return static_cast<VeskBoundedNetworkTransferState*>(transfer)->takeBody(data, length) ? length : 0;
}

bool VeskBoundedNetworkTransferState::takeHeaderLine(QByteArrayView line)
{
    if (m_terminalError)
        return false;
    m_headBytes += line.size();
    if (line.size() > kMaximumHeaderLineBytes || m_headBytes > kMaximumResponseHeadBytes)
        return refuseUnreadableHead();
    if (line.startsWith("HTTP/") || line.startsWith("ICY ")) {
        // A new head: an interim answer or a redirect came before it.
        m_headBeingRead.clear();
        m_headLines = 0;
        m_finalHeadComplete = false;
        m_redirectPending = false;
        return true;
    }
    if (m_finalHeadComplete)
        return true; // trailers after a chunked body change nothing
    const QByteArrayView content = line.trimmed();
    if (content.isEmpty())
        return completeHead();
    if (++m_headLines > kMaximumHeaderLines)
        return refuseUnreadableHead();
    if ((line.startsWith(' ') || line.startsWith('\t')) && !m_headBeingRead.isEmpty()) {
        // A folded continuation of the previous header.
        m_headBeingRead.last().second += ' ' + content.toByteArray();
        return true;
    }
    const qsizetype colon = content.indexOf(':');
    if (colon <= 0)
        return true;
    m_headBeingRead.append({content.first(colon).trimmed().toByteArray(),
        content.sliced(colon + 1).trimmed().toByteArray()});
    return true;
}

bool VeskBoundedNetworkTransferState::refuseUnreadableHead()
{
    m_terminalError = VeskNetworkError::make(VeskNetworkErrorCode::badServerResponse);
    return false;
}

bool VeskBoundedNetworkTransferState::completeHead()
{
    const long statusCode = m_easy.responseCode();
    if (statusCode >= 100 && statusCode < 200)
        return true; // interim; the real head follows

    VeskNetworkResponse response;
    response.url = QUrl::fromEncoded(m_easy.effectiveUrl());
    response.peerAddress = QString::fromLatin1(m_easy.primaryIp());
    response.statusCode = int(statusCode);
    response.headers = std::exchange(m_headBeingRead, {});
    // Lengths that disagree leave no way to tell where the body ends.
    const std::optional<qint64> announced = announcedLength(response.headers);
    if (!announced)
        return refuseUnreadableHead();
    response.expectedContentLength = *announced;
    // A redirect's body is skipped, and a HEAD response announces the length
    // of a body that never comes: neither counts against the limit.
    const bool isRedirect = statusCode >= 300 && statusCode < 400 && !response.headerValue("Location").isEmpty();
    const qint64 lengthToCheck = (isRedirect || m_isHead) ? -1 : response.expectedContentLength;
    // The address a redirect names is named by the server that redirects.
    if (isRedirect)
        m_mayReachLocalNetwork = veskIsLocalNetworkAddress(response.peerAddress, m_addressesTakenAsPublic);
    m_response = std::move(response);
    m_finalHeadComplete = !isRedirect;
    m_redirectPending = isRedirect;

    if (m_maximumBytes < 0 || m_receivedBytes > m_maximumBytes
        || (lengthToCheck >= 0 && lengthToCheck > m_maximumBytes)) {
        m_terminalError = VeskNetworkError::responseTooLarge(m_maximumBytes);
        return false;
    }
    return true;
}

bool VeskBoundedNetworkTransferState::takeBody(const char* data, size_t length)
{
    if (m_terminalError)
        return false;
    if (m_redirectPending)
        return true; // a redirect's body is read to keep its connection, and dropped
    if (m_receivedBytes < 0 || m_maximumBytes < m_receivedBytes
        || quint64(m_maximumBytes - m_receivedBytes) < quint64(length)) {
        m_terminalError = VeskNetworkError::responseTooLarge(m_maximumBytes);
        return false;
    }
    if (!ensureFile())
        return false;
    if (VeskStatus written = m_file->write(data, length); !written) {
        m_terminalError = written.error();
        return false;
    }
    m_receivedBytes += qint64(length);
    return true;
}

std::optional<VeskError> VeskBoundedNetworkTransferState::errorForResult(CURLcode code) const
{
    using Code = VeskNetworkErrorCode;
    switch (code) {
    case CURLE_OK:
        return std::nullopt;
    case CURLE_OPERATION_TIMEDOUT:
        return VeskNetworkError::make(Code::timedOut);
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return VeskNetworkError::make(Code::unsupportedURL);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return VeskNetworkError::make(Code::cannotFindHost);
    case CURLE_COULDNT_CONNECT:
        if (m_refusedLocalAddress)
            return VeskNetworkError::make(Code::localAddressRefused);
        return VeskNetworkError::make(Code::cannotConnectToHost);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
        return VeskNetworkError::make(Code::networkConnectionLost);
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
        return VeskNetworkError::make(Code::badServerResponse);
    case CURLE_OUT_OF_MEMORY:
        // libcurl refuses a head line longer than it buffers (one without
        // an end, or over 100 KB, longer than this class would accept
        // anyway) as running out of memory.
        if (!m_finalHeadComplete)
            return VeskNetworkError::make(Code::badServerResponse);
        return VeskNetworkError::make(Code::transportFailed, QString::fromUtf8(m_easy.errorText(code)));
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return VeskNetworkError::make(Code::secureConnectionFailed);
    default:
        return VeskNetworkError::make(Code::transportFailed, QString::fromUtf8(m_easy.errorText(code)));
    }
}

void VeskBoundedNetworkTransferState::finish(std::optional<VeskError> transportError)
{
    // No cancellation may reach this transfer once its outcome is decided.
    m_stopCallback.reset();
    VeskResult<VeskNetworkDownload> result = outcome(std::move(transportError));
    // Dropping the file removes it unless the outcome handed it over, so a
    // failed caller never finds it on disk.
    m_file.reset();
    if (VeskNetworkCompletion completion = std::exchange(m_completion, nullptr))
        completion(std::move(result));
}

VeskResult<VeskNetworkDownload> VeskBoundedNetworkTransferState::outcome(std::optional<VeskError> transportError)
{
    if (m_file) {
        if (VeskStatus closed = m_file->close(); !closed)
            return closed.error();
    }
    if (m_terminalError)
        return *m_terminalError;
    std::optional<VeskError> interruption;
    if (transportError) {
        // A cancellation ends the download whatever has arrived; a broken
        // transfer of a caller who asked for parts hands back what came.
        const bool cancelled = transportError->isCancelled()
            || VeskNetworkError::is(*transportError, VeskNetworkErrorCode::cancelled);
        if (!m_keepsPartialBody || cancelled || !m_response || !m_finalHeadComplete || m_receivedBytes <= 0)
            return *transportError;
        interruption = std::move(transportError);
    }
    // A response means the request was sent, and so that the file was made.
    if (!m_response || !m_file)
        return VeskNetworkError::make(VeskNetworkErrorCode::badServerResponse);

    const VeskResult<qint64> size = m_file->sizeOnDisk();
    if (!size)
        return size.error();
    if (m_maximumBytes < 0 || *size > m_maximumBytes)
        return VeskError::file(VeskFileErrorCode::fileWriteOutOfSpace, m_file->path());
    if (*size != m_receivedBytes)
        return VeskError::file(VeskFileErrorCode::fileReadCorruptFile, m_file->path());

    VeskNetworkResponse response = std::move(*m_response);
    response.url = QUrl::fromEncoded(m_easy.effectiveUrl());
    return VeskNetworkDownload{m_file->release(), std::move(response), std::move(interruption)};
}

} // namespace vesk
