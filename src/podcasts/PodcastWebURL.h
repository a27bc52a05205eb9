#pragma once

#include <QUrl>

namespace vesk {

// Whether `url` is an address the podcasts may fetch or stream: http or
// https (any case), a non-empty host, and an encoded form of at most 8192
// bytes. Feeds, media, artwork and stored feed addresses all pass this test.
bool isPodcastWebURL(const QUrl& url);

} // namespace vesk
