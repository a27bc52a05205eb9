#pragma once

#include "PodcastEpisode.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace vesk {

// One feed as read from its document.
struct ParsedPodcastFeed {
    QString title;  // whitespace collapsed, <= 4096 characters; may be empty
    QString author; // the same
    std::optional<QUrl> artworkURL;
    QList<PodcastEpisode> episodes; // document order, at most 2000
};

} // namespace vesk
