/*
 * Cleans a list of URLs in one pass, with a set of the paths already accepted.
 */
#include "state/intake/OpenRequestURLs.h"

#include "core/VeskPaths.h"

#include <QSet>

namespace vesk {

QList<QUrl> uniqueStandardizedFileURLs(const QList<QUrl>& urls, qsizetype limit)
{
    QList<QUrl> unique;
    QSet<QString> seen;
    // A negative limit counts as 0 and gives an empty list.
    const qsizetype count = std::min(urls.size(), std::max<qsizetype>(limit, 0));
    for (qsizetype i = 0; i < count; ++i) {
        const QUrl url = VeskPaths::standardizedFileURL(urls[i]);
        if (!VeskPaths::isSafeLocalFileURL(url))
            continue;
        // Compared after standardizing, so /a/./b.mp3 and /a/b.mp3 count as one.
        const QString path = VeskPaths::path(url);
        if (seen.contains(path))
            continue;
        seen.insert(path);
        unique.append(url);
    }
    return unique;
}

} // namespace vesk
