#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

namespace vesk {

// Documents waiting to be opened: standardized file URLs with safe paths,
// each path once, in arrival order, at most kMaxEntries of them.
class OpenDocumentList {
public:
    static constexpr qsizetype kMaxEntries = 100'000;

    // Adds each URL in order: standardized ("." and ".." removed), dropped
    // unless it is a safe local file URL or when its path is already listed.
    // Stops once the list is full; the rest of `urls` is dropped.
    void append(const QList<QUrl>& urls);
    // The list, leaving this one empty.
    QList<QUrl> take();
    void clear();

    const QList<QUrl>& urls() const { return m_urls; }
    bool isEmpty() const { return m_urls.isEmpty(); }
    qsizetype size() const { return m_urls.size(); }

private:
    QList<QUrl> m_urls;
    QSet<QString> m_paths;
};

} // namespace vesk
