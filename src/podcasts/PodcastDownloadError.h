#pragma once

#include <core/VeskError.h>

namespace vesk {

// The failures of an episode download that are the podcasts' own, as errors
// whose messages are the sentences shown to the user.
namespace PodcastDownloadError {
VeskError serverStatus(int statusCode); // "The podcast server returned HTTP 404."
VeskError invalidResponse();
VeskError emptyFile();
VeskError fileTooLarge();
VeskError webPage();
} // namespace PodcastDownloadError

} // namespace vesk
