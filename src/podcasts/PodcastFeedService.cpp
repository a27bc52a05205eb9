#include "PodcastFeedService.h"

#include "PodcastFeedError.h"
#include "PodcastFeedParser.h"

#include <core/VeskAtomicPersistence.h>
#include <core/VeskNetworkError.h>
#include <core/VeskTaskContext.h>
#include <core/VeskUserAgent.h>

#include <QRegularExpression>

#include <unistd.h>

namespace vesk {

namespace {

constexpr double kRequestTimeoutSeconds = 25;
constexpr double kResourceTimeoutSeconds = 45;

// The charset parameter of a Content-Type value, if any.
QString charsetOf(const QByteArray& contentType)
{
    static const QRegularExpression charset(QStringLiteral("charset\\s*=\\s*\"?([A-Za-z0-9._:-]{1,64})"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = charset.match(QString::fromLatin1(contentType));
    return match.hasMatch() ? match.captured(1) : QString();
}

// Removes the downloaded body on every path out of a fetch.
class TemporaryFileRemoval {
public:
    explicit TemporaryFileRemoval(QString path) : m_path(std::move(path)) {}
    ~TemporaryFileRemoval() { (void)VeskAtomicPersistence::removeItemIfPresent(m_path); }
    TemporaryFileRemoval(const TemporaryFileRemoval&) = delete;
    TemporaryFileRemoval& operator=(const TemporaryFileRemoval&) = delete;

private:
    QString m_path;
};

} // namespace

PodcastFeedService::PodcastFeedService()
    : PodcastFeedService(std::make_unique<VeskBoundedNetworkSession>(
        VeskBoundedNetworkSession::makeConfiguration(kRequestTimeoutSeconds, kResourceTimeoutSeconds)))
{
}

PodcastFeedService::PodcastFeedService(std::unique_ptr<VeskBoundedNetworkSession> session)
    : m_session(std::move(session))
{
}

PodcastFeedService::~PodcastFeedService() = default;

void PodcastFeedService::invalidate()
{
    m_session->invalidate();
}

VeskResult<ParsedPodcastFeed> PodcastFeedService::fetchFeed(const QUrl& url)
{
    VeskNetworkRequest request;
    request.url = url;
    request.headers = {
        {"User-Agent", veskUserAgent().toUtf8()},
        {"Accept", "application/rss+xml, application/atom+xml, application/xml, text/xml, */*;q=0.5"},
    };
    VeskResult<VeskNetworkDownload> downloaded = m_session->download(request, kMaximumFeedBytes);
    if (!downloaded) {
        if (VeskNetworkError::is(downloaded.error(), VeskBoundedNetworkDownloadError::responseTooLarge))
            return PodcastFeedError::responseTooLarge();
        return downloaded.error();
    }
    const TemporaryFileRemoval removal(downloaded->temporaryPath);
    const VeskNetworkResponse& response = downloaded->response;
    if (response.statusCode < 100 || response.statusCode > 599)
        return PodcastFeedError::invalidResponse();
    if (response.statusCode < 200 || response.statusCode > 299)
        return PodcastFeedError::serverStatus(response.statusCode);
    if (response.expectedContentLength > kMaximumFeedBytes)
        return PodcastFeedError::responseTooLarge();
    const std::optional<QByteArray> body
        = VeskAtomicPersistence::readBoundedFile(downloaded->temporaryPath, kMaximumFeedBytes);
    if (!body) {
        // An empty answer holds no episode; it is not an oversized one.
        const VeskResult<VeskOpenedFile> opened = VeskAtomicPersistence::openRegularFile(downloaded->temporaryPath);
        if (opened) {
            ::close(opened->descriptor);
            if (opened->size == 0)
                return PodcastFeedError::invalidFeed();
        }
        return PodcastFeedError::responseTooLarge();
    }
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();
    const QUrl baseURL = response.url.isEmpty() ? url : response.url;
    VeskResult<ParsedPodcastFeed> parsed
        = PodcastFeedParser::parse(*body, baseURL, charsetOf(response.headerValue("Content-Type")));
    if (!parsed)
        return parsed.error();
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();
    if (parsed->episodes.isEmpty())
        return PodcastFeedError::invalidFeed();
    return parsed;
}

} // namespace vesk
