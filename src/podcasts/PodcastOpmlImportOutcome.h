#pragma once

#include <QStringList>

namespace vesk {

// How an OPML import ended.
struct PodcastOpmlImportOutcome {
    // Feeds that were not subscribed before and are now.
    int imported = 0;
    // Feeds whose subscription failed.
    int failed = 0;
    // Why chosen files were not read at all, one sentence per file, to be
    // shown to the user like a feed's failure.
    QStringList refusals;
};

} // namespace vesk
