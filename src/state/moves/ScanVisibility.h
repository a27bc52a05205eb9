#pragma once

#include <QAnyStringView>
#include <QSet>
#include <QString>

namespace vesk {

// The walk's rule for hidden entries: a name beginning with "." is left out,
// with everything inside it. Vesk's own working files (a staged tag write,
// a backup, a journal) are hidden by their names, so the rule keeps them
// out as well.
inline bool isHiddenEntryName(QAnyStringView name)
{
    return !name.isEmpty() && name.front() == QLatin1Char('.');
}

// Whether a walk from one of `folderPaths` comes to `path` by its name: the
// path is one of the folders, or lies below the nearest of them with no
// hidden component in between. A path below none of the folders must have
// no hidden component at all. Only the text is looked at (both standardized
// alike); whether anything is there, links and limits are not.
bool scanWalkReachesPath(const QString& path, const QSet<QString>& folderPaths);

} // namespace vesk
