/*
 * Builds the errors an episode download can end with; the two about the server's answer are taken
 * from PodcastFeedError, so both sources word them alike, and the others carry their own sentence.
 */
#include "PodcastDownloadError.h"

#include "PodcastFeedError.h"

namespace vesk::PodcastDownloadError {

VeskError serverStatus(int statusCode)
{
    return PodcastFeedError::serverStatus(statusCode);
}

VeskError invalidResponse()
{
    return PodcastFeedError::invalidResponse();
}

VeskError emptyFile()
{
    return VeskError::generic(QStringLiteral("The downloaded podcast file is empty."));
}

VeskError fileTooLarge()
{
    return VeskError::generic(QStringLiteral("The podcast episode exceeds the 8 GB safety limit."));
}

VeskError webPage()
{
    return VeskError::generic(QStringLiteral("The podcast server returned a web page instead of the episode."));
}

} // namespace vesk::PodcastDownloadError
