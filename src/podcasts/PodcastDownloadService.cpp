#include "PodcastDownloadService.h"

#include "PodcastDownloadError.h"
#include "PodcastDownloadFileNames.h"

#include <core/VeskAtomicPersistence.h>
#include <core/VeskDirectorySafety.h>
#include <core/VeskNetworkError.h>
#include <core/VeskSerialWorkerThread.h>
#include <core/VeskTaskContext.h>
#include <core/VeskUserAgent.h>
#include <core/VeskUuid.h>

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

constexpr double kRequestTimeoutSeconds = 60;
constexpr double kResourceTimeoutSeconds = 7200;
constexpr qint64 kAppendChunkBytes = 1024 * 1024;

void removeFile(const QString& path)
{
    if (!path.isEmpty())
        (void)VeskAtomicPersistence::removeItemIfPresent(path);
}

// Where a 206 answer's part begins and the whole body's length (-1 when
// the server does not say), from "bytes <first>-<last>/<total>".
struct ContentRange {
    qint64 first = -1;
    qint64 total = -1;
};

std::optional<ContentRange> contentRange(const QByteArray& value)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*bytes\\s+(\\d{1,19})-(\\d{1,19})/(\\d{1,19}|\\*)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(value));
    if (!match.hasMatch())
        return std::nullopt;
    bool firstOK = false;
    bool lastOK = false;
    ContentRange range;
    range.first = match.captured(1).toLongLong(&firstOK);
    const qint64 last = match.captured(2).toLongLong(&lastOK);
    if (!firstOK || !lastOK || last < range.first)
        return std::nullopt;
    if (match.captured(3) != QLatin1String("*")) {
        bool totalOK = false;
        range.total = match.captured(3).toLongLong(&totalOK);
        if (!totalOK || range.total <= last)
            return std::nullopt;
    }
    return range;
}

// The MIME type without parameters, lower-cased; nothing when absent.
std::optional<QString> mimeTypeOf(const VeskNetworkResponse& response)
{
    const QByteArray value = response.headerValue("Content-Type");
    const QString type = QString::fromLatin1(value.split(';').first()).trimmed().toLower();
    if (type.isEmpty())
        return std::nullopt;
    return type;
}

// What "If-Range" may carry: a strong entity tag, else the date.
QByteArray validatorOf(const VeskNetworkResponse& response)
{
    const QByteArray tag = response.headerValue("ETag").trimmed();
    if (!tag.isEmpty() && !tag.startsWith("W/"))
        return tag;
    return response.headerValue("Last-Modified").trimmed();
}

VeskResult<qint64> regularFileSize(const QString& path)
{
    VeskResult<VeskOpenedFile> opened = VeskAtomicPersistence::openRegularFile(path);
    if (!opened)
        return opened.error();
    ::close(opened->descriptor);
    return opened->size;
}

// Appends the file `part` to `whole`, observing cancellation between pieces.
VeskStatus appendFile(const QString& part, const QString& whole)
{
    QFile input(part);
    QFile output(whole);
    if (!input.open(QIODevice::ReadOnly))
        return VeskError::file(VeskFileErrorCode::fileReadCorruptFile, part);
    if (!output.open(QIODevice::WriteOnly | QIODevice::Append))
        return VeskError::file(VeskFileErrorCode::fileWriteOutOfSpace, whole);
    QByteArray buffer;
    while (!input.atEnd()) {
        if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
            return cancelled;
        buffer = input.read(kAppendChunkBytes);
        if (buffer.isEmpty() && !input.atEnd())
            return VeskError::file(VeskFileErrorCode::fileReadCorruptFile, part);
        if (output.write(buffer) != buffer.size())
            return VeskError::file(VeskFileErrorCode::fileWriteOutOfSpace, whole);
    }
    if (!output.flush())
        return VeskError::file(VeskFileErrorCode::fileWriteOutOfSpace, whole);
    return {};
}

bool isSymbolicLink(const QString& path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

bool isCancellation(const VeskError& error)
{
    return error.isCancelled() || VeskNetworkError::is(error, VeskNetworkErrorCode::cancelled);
}

} // namespace

struct PodcastDownloadService::Job {
    PodcastEpisode episode;
    QUuid subscriptionID;
    VeskNetworkOrigin origin;
    std::stop_token stop;
    Completion completion;

    // The body received so far, in a file of the session's temporary folder.
    QString partialPath;
    qint64 receivedBytes = 0;
    qint64 expectedBytes = -1; // the whole body's announced length, -1 unknown
    QByteArray validator;
    std::optional<QString> mimeType;
    int resumesLeft = kMaximumResumes;
    bool resuming = false;
};

PodcastDownloadService::PodcastDownloadService(QString downloadsDirectory)
    : PodcastDownloadService(std::move(downloadsDirectory),
        std::make_unique<VeskBoundedNetworkSession>(
            VeskBoundedNetworkSession::makeConfiguration(kRequestTimeoutSeconds, kResourceTimeoutSeconds)))
{
}

PodcastDownloadService::PodcastDownloadService(QString downloadsDirectory,
    std::unique_ptr<VeskBoundedNetworkSession> session)
    : m_downloadsDirectory(VeskAtomicPersistence::standardizedPath(downloadsDirectory))
    , m_session(std::move(session))
    , m_worker(std::make_unique<VeskSerialWorkerThread>())
{
}

PodcastDownloadService::~PodcastDownloadService()
{
    endAll();
    m_worker.reset();
}

void PodcastDownloadService::endAll()
{
    std::unique_ptr<VeskBoundedNetworkSession> session;
    {
        std::lock_guard lock(m_sessionMutex);
        session = std::move(m_session);
    }
    // Destroying the session ends every transfer and waits for their
    // completions, which only queue work on the worker; the worker then
    // finishes that work, finding no session to continue with, and nothing
    // it runs from then on queues more.
    if (session)
        session->invalidate();
    session.reset();
    std::promise<void> drained;
    m_worker->submit([&drained] { drained.set_value(); });
    drained.get_future().wait();
}

void PodcastDownloadService::invalidate()
{
    std::lock_guard lock(m_sessionMutex);
    if (m_session)
        m_session->invalidate();
}

void PodcastDownloadService::downloadEpisode(const PodcastEpisode& episode, const QUuid& subscriptionID,
    std::stop_token stop, Completion completion, const VeskNetworkOrigin& origin)
{
    auto job = std::make_shared<Job>();
    job->episode = episode;
    job->subscriptionID = subscriptionID;
    job->origin = origin;
    job->stop = std::move(stop);
    job->completion = std::move(completion);
    // Started on the worker, so that the caller (the main thread, starting
    // thousands at a click) never waits for the session.
    m_worker->submit([this, job] { request(job); });
}

void PodcastDownloadService::request(const std::shared_ptr<Job>& job)
{
    VeskNetworkRequest request;
    request.url = job->episode.mediaURL;
    request.keepsPartialBody = true;
    request.origin = job->origin;
    request.headers = {{"User-Agent", veskUserAgent().toUtf8()}};
    if (job->resuming) {
        request.headers.append({"Range", "bytes=" + QByteArray::number(job->receivedBytes) + '-'});
        request.headers.append({"If-Range", job->validator});
    }
    // Starting returns at once; holding the lock meanwhile means the session
    // is never destroyed under a download being started.
    std::unique_lock lock(m_sessionMutex);
    if (!m_session) {
        lock.unlock();
        return finish(job, VeskNetworkError::make(VeskNetworkErrorCode::cancelled));
    }
    m_session->download(request, kMaximumBytes, job->stop, [this, job](VeskResult<VeskNetworkDownload> result) {
        // The network thread only hands over; files are handled on the worker.
        m_worker->submit([this, job, result = std::move(result)]() mutable { receive(job, std::move(result)); });
    });
}

void PodcastDownloadService::receive(const std::shared_ptr<Job>& job, VeskResult<VeskNetworkDownload> result)
{
    VeskTaskContext::Scope scope(job->stop);
    if (!result) {
        const VeskError error = result.error();
        if (VeskNetworkError::is(error, VeskBoundedNetworkDownloadError::responseTooLarge))
            return finish(job, PodcastDownloadError::fileTooLarge());
        // A continuation that failed outright may be tried again while some
        // of the body is kept.
        const bool transport = error.domain == VeskError::Domain::Network && !isCancellation(error)
            && !VeskNetworkError::is(error, VeskBoundedNetworkDownloadError::invalidMaximumBytes)
            && !VeskNetworkError::is(error, VeskNetworkErrorCode::localAddressRefused);
        if (transport && job->resuming && job->resumesLeft > 0 && !job->stop.stop_requested()) {
            --job->resumesLeft;
            return request(job);
        }
        return finish(job, error);
    }
    const VeskNetworkDownload download = std::move(*result);
    if (!takeBody(job, download))
        return;
    if (download.interruption) {
        if (job->resumesLeft > 0 && job->receivedBytes > 0 && !job->stop.stop_requested()) {
            --job->resumesLeft;
            // Without a validator the rest cannot be asked for safely: the
            // body may have changed, so the download starts over.
            job->resuming = !job->validator.isEmpty();
            if (!job->resuming) {
                removeFile(std::exchange(job->partialPath, QString()));
                job->receivedBytes = 0;
            }
            return request(job);
        }
        return finish(job, *download.interruption);
    }
    finish(job, commit(*job));
}

bool PodcastDownloadService::takeBody(const std::shared_ptr<Job>& job, const VeskNetworkDownload& download)
{
    QString part = download.temporaryPath;
    const auto fail = [&](VeskError error) {
        removeFile(part);
        finish(job, std::move(error));
        return false;
    };
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return fail(cancelled.error());
    const VeskNetworkResponse& response = download.response;
    const int status = response.statusCode;
    if (status < 100 || status > 599)
        return fail(PodcastDownloadError::invalidResponse());
    if (status < 200 || status > 299)
        return fail(PodcastDownloadError::serverStatus(status));
    const std::optional<QString> mimeType = mimeTypeOf(response);
    if (mimeType == QLatin1String("text/html"))
        return fail(PodcastDownloadError::webPage());
    const VeskResult<qint64> partSize = regularFileSize(part);
    if (!partSize)
        return fail(partSize.error());

    const std::optional<ContentRange> range
        = status == 206 ? contentRange(response.headerValue("Content-Range")) : std::nullopt;
    if (job->resuming && status == 206 && range && range->first == job->receivedBytes) {
        // The rest of the same body: it joins what came before.
        if (range->total >= 0) {
            if (range->total > kMaximumBytes)
                return fail(PodcastDownloadError::fileTooLarge());
            if (job->expectedBytes >= 0 && job->expectedBytes != range->total)
                return fail(PodcastDownloadError::invalidResponse());
            job->expectedBytes = range->total;
        }
        if (*partSize > kMaximumBytes - job->receivedBytes)
            return fail(PodcastDownloadError::fileTooLarge());
        if (VeskStatus appended = appendFile(part, job->partialPath); !appended)
            return fail(appended.error());
        removeFile(part);
        job->receivedBytes += *partSize;
        return true;
    }
    // A part that was not asked for, or of something else: only the rest of
    // the body received so far may arrive as a 206, and never the first
    // answer, which would be committed as if it were the whole episode.
    if (status == 206)
        return fail(PodcastDownloadError::invalidResponse());
    // A whole body, first or again (a server that ignored the range).
    if (response.expectedContentLength > kMaximumBytes)
        return fail(PodcastDownloadError::fileTooLarge());
    removeFile(std::exchange(job->partialPath, part));
    part.clear();
    job->receivedBytes = *partSize;
    job->expectedBytes = response.expectedContentLength;
    job->validator = validatorOf(response);
    job->mimeType = mimeType;
    job->resuming = false;
    return true;
}

VeskResult<QString> PodcastDownloadService::commit(Job& job)
{
    // A body that ended before its announced length is incomplete, however
    // the transfer ended.
    if (job.expectedBytes >= 0 && job.receivedBytes != job.expectedBytes)
        return PodcastDownloadError::invalidResponse();
    const VeskResult<qint64> size = regularFileSize(job.partialPath);
    if (!size)
        return size.error();
    if (*size < 1)
        return PodcastDownloadError::emptyFile();
    if (*size > kMaximumBytes)
        return PodcastDownloadError::fileTooLarge();

    const QString root = m_downloadsDirectory;
    if (VeskStatus created = VeskAtomicPersistence::createParentDirectory(root); !created)
        return created.error();
    if (VeskStatus real = createDirectoriesWithinRoot(root, root, false); !real)
        return real.error();
    const QString folder = root + QLatin1Char('/') + uuidString(job.subscriptionID);
    if (VeskStatus created = createDirectoriesWithinRoot(folder, root, true); !created)
        return created.error();

    QString extension = PodcastDownloadFileNames::mediaExtension(job.episode.mediaURL);
    if (extension.isEmpty())
        extension = PodcastDownloadFileNames::fileExtension(job.mimeType);
    const QString dottedExtension = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
    const QString name = PodcastDownloadFileNames::downloadFileName(job.episode.title, job.episode.id, extension);
    const QString destination = VeskAtomicPersistence::standardizedPath(folder + QLatin1Char('/') + name);
    if (VeskAtomicPersistence::parentDirectory(destination) != folder)
        return PodcastDownloadError::invalidResponse();

    const QString staging = folder + QLatin1Char('/') + QLatin1String(kStagingPrefix)
        + makeUuidString() + dottedExtension;
    struct StagingRemoval {
        QString path;
        ~StagingRemoval() { removeFile(path); }
    } stagingRemoval{staging};
    // The received file becomes the staging file by a rename where both lie
    // on one file system; elsewhere it is copied.
    VeskStatus moved = VeskAtomicPersistence::renameItem(job.partialPath, staging);
    if (moved) {
        job.partialPath.clear();
    } else if (moved.error().isPosix(EXDEV)) {
        if (VeskStatus copied = VeskAtomicPersistence::copyItem(job.partialPath, staging); !copied)
            return copied.error();
    } else {
        return moved.error();
    }
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();
    const VeskResult<qint64> stagedSize = regularFileSize(staging);
    if (!stagedSize || *stagedSize > kMaximumBytes)
        return PodcastDownloadError::invalidResponse();
    if (*stagedSize < 1)
        return PodcastDownloadError::emptyFile();

    // A symbolic link standing at the episode's name (put there outside
    // Vesk) is no download: the link itself goes and the real file takes
    // its place, its target left as it is. The commit never replaces a
    // link, nor writes through one.
    if (isSymbolicLink(destination)) {
        if (VeskResult<bool> removed = VeskAtomicPersistence::removeItemIfPresent(destination); !removed)
            return removed.error();
    }
    if (VeskStatus committed = VeskAtomicPersistence::commitStagedOutput(staging, destination); !committed)
        return committed.error();
    return destination;
}

void PodcastDownloadService::finish(const std::shared_ptr<Job>& job, VeskResult<QString> result)
{
    removeFile(std::exchange(job->partialPath, QString()));
    if (Completion completion = std::exchange(job->completion, nullptr))
        completion(std::move(result));
}

} // namespace vesk
