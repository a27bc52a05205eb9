#pragma once

#include <QList>
#include <QUrl>

namespace vesk {

// The URLs an open request may go on with: only the first `limit` URLs of
// `urls` are looked at (not the first `limit` valid ones); each is
// standardized ("." and ".." removed, links not resolved), dropped unless it
// is a safe local file URL, and dropped when its path came before. Input
// order is kept.
QList<QUrl> uniqueStandardizedFileURLs(const QList<QUrl>& urls, qsizetype limit);

} // namespace vesk
