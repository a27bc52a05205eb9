#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace vesk {

// The converter's source list: standardized local paths, each once, in the
// order of the desktop's file browser by file name.
struct AudioConversionSources {
    // The core converts at most this many sources at once; the window never
    // holds more, so that every listed file gets a result.
    static constexpr int kMaximumSources = 10'000;

    struct Addition {
        QList<QString> sources;
        // Chosen files that were new but did not fit.
        int notAdded = 0;
        bool changed = false;
    };

    // `current` with the new ones of `chosen` appended (in the panel's order,
    // while they fit), then sorted.
    static Addition add(const QList<QString>& current, const QList<QUrl>& chosen);

    // A stable sort by file name, case-insensitive, with numbers inside names
    // compared by value ("Track 2" before "Track 10").
    static void sortByFileName(QList<QString>& sources);
};

} // namespace vesk
