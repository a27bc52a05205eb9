#pragma once

#include "ui/common/EmptyStateView.h"

namespace vesk {

// What the podcasts window shows with no subscription, or none selected.
class PodcastEmptyStateView : public EmptyStateView {
    Q_OBJECT
public:
    inline static const QString kTitle = QStringLiteral("No Podcast Selected");
    inline static const QString kDetail =
        QStringLiteral("Subscribe with an RSS/Atom URL or import an OPML subscription list.");

    explicit PodcastEmptyStateView(QWidget* parent = nullptr);
};

} // namespace vesk
