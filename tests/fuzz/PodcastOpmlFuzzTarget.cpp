#include "fuzz/FuzzSupport.h"

#include "podcasts/PodcastOpmlReader.h"
#include "podcasts/PodcastWebURL.h"

using namespace vesk;

// The subscription list reader on files from strangers: bounded, and only
// web addresses come out.
int veskFuzzPodcastOpml(const uint8_t* data, size_t size)
{
    const QList<QUrl> urls = PodcastOpmlReader::outlineFeedURLs(fuzz::bytes(data, size));
    fuzz::require(urls.size() <= PodcastOpmlReader::kMaximumURLsPerFile, "an OPML file yields too many addresses");
    for (const QUrl& url : urls)
        fuzz::require(isPodcastWebURL(url), "an OPML file yields an address that is not http or https");
    return 0;
}
