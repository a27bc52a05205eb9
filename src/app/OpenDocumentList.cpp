/*
 * Queues file URLs for a later open, with a set of their paths beside the list so that a repeat is
 * found without walking the list.
 */
#include "app/OpenDocumentList.h"

#include "core/VeskPaths.h"

namespace vesk {

void OpenDocumentList::append(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls) {
        if (m_urls.size() >= kMaxEntries)
            return;
        const QUrl standardized = VeskPaths::standardizedFileURL(url);
        if (!VeskPaths::isSafeLocalFileURL(standardized))
            continue;
        const QString path = VeskPaths::path(standardized);
        if (m_paths.contains(path))
            continue;
        m_paths.insert(path);
        m_urls.append(standardized);
    }
}

QList<QUrl> OpenDocumentList::take()
{
    // Without this, a document taken once would count as a duplicate and could not be queued
    // again.
    m_paths.clear();
    return std::exchange(m_urls, {});
}

void OpenDocumentList::clear()
{
    m_urls.clear();
    m_paths.clear();
}

} // namespace vesk
