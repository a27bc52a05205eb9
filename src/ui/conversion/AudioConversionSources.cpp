/*
 * Merges newly chosen files into the source list without duplicates, up to a fixed limit, and
 * sorts the result by file name.
 */
#include "ui/conversion/AudioConversionSources.h"

#include "core/VeskPaths.h"

#include <QCollator>
#include <QLocale>
#include <QSet>

#include <algorithm>

namespace vesk {

AudioConversionSources::Addition AudioConversionSources::add(const QList<QString>& current, const QList<QUrl>& chosen)
{
    Addition addition{current, 0, false};
    QSet<QString> known;
    // Both sides are compared as standardized paths, so two spellings of one path count as the
    // same file.
    for (const QString& path : current)
        known.insert(VeskPaths::standardizedLocalPath(path));
    for (const QUrl& url : chosen) {
        const QString path = VeskPaths::standardizedPath(url);
        if (path.isEmpty() || known.contains(path))
            continue;
        // Remembered before the limit is checked, so a file chosen twice is counted once in
        // notAdded. With 9,999 sources and three new files, one is appended and two are counted.
        known.insert(path);
        if (addition.sources.size() >= kMaximumSources) {
            ++addition.notAdded;
            continue;
        }
        addition.sources.append(path);
        addition.changed = true;
    }
    sortByFileName(addition.sources);
    return addition;
}

void AudioConversionSources::sortByFileName(QList<QString>& sources)
{
    // Qt's collator ignores the numeric mode in the C locale, which a desktop
    // session may well run in; English collation orders the same there.
    const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setIgnorePunctuation(false);
    // Equal names in different folders keep their earlier order, as the sort is stable.
    std::stable_sort(sources.begin(), sources.end(), [&](const QString& a, const QString& b) {
        return collator.compare(VeskPaths::lastPathComponent(a), VeskPaths::lastPathComponent(b)) < 0;
    });
}

} // namespace vesk
