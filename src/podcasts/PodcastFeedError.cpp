#include "PodcastFeedError.h"

namespace vesk::PodcastFeedError {

namespace {
VeskError feedError(const char* text)
{
    return VeskError::generic(QString::fromUtf8(text));
}
} // namespace

VeskError serverStatus(int statusCode)
{
    VeskError error = VeskError::generic(
        QStringLiteral("The podcast server returned HTTP ") + QString::number(statusCode) + QLatin1Char('.'));
    error.code = statusCode;
    return error;
}

VeskError invalidURL()
{
    return feedError("Enter a valid HTTP or HTTPS podcast feed URL.");
}

VeskError invalidResponse()
{
    return feedError("The podcast server returned an invalid response.");
}

VeskError responseTooLarge()
{
    return feedError("The podcast feed exceeded the safety limit.");
}

VeskError invalidFeed()
{
    return feedError("No playable podcast episode was found in this RSS or Atom feed.");
}

VeskError subscriptionLimit()
{
    return feedError("The podcast subscription limit was reached.");
}

VeskError notValidXML(qint64 line, const QString& reason)
{
    // The reader's own reasons end with a full stop; the sentence has one.
    QString cause = reason.trimmed();
    while (cause.endsWith(QLatin1Char('.')))
        cause.chop(1);
    return VeskError::decoding(QStringLiteral("The podcast feed is not valid XML (line ") + QString::number(line)
        + QStringLiteral(": ") + cause + QStringLiteral(")."));
}

} // namespace vesk::PodcastFeedError
