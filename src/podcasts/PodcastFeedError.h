#pragma once

#include <core/VeskError.h>

#include <QString>

namespace vesk {

// The feed failures the podcasts report, as errors whose messages are the
// sentences shown to the user.
namespace PodcastFeedError {

VeskError serverStatus(int statusCode); // "The podcast server returned HTTP 404."
VeskError invalidURL();
VeskError invalidResponse();
VeskError responseTooLarge();
VeskError invalidFeed();
VeskError subscriptionLimit();
// "The podcast feed is not valid XML (line L: reason)."
VeskError notValidXML(qint64 line, const QString& reason);

} // namespace PodcastFeedError

} // namespace vesk
