#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

namespace vesk {

// What the subscription lists of one import yield.
struct PodcastOpmlFeedList {
    // The distinct feed addresses, in the order found.
    QList<QUrl> urls;
    // For each file that was refused rather than read, the sentence that
    // says why, in the order of the files.
    QStringList refusals;
};

} // namespace vesk
