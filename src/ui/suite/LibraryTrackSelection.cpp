/*
 * Keeps the picked ids and the anchor in step as clicks arrive, working on ids and turning them
 * into rows only to span a range.
 */
#include "ui/suite/LibraryTrackSelection.h"

#include <algorithm>

namespace vesk {

void LibraryTrackSelection::selectAll(const QStringList& libraryIDs)
{
    selected = QSet<QString>(libraryIDs.cbegin(), libraryIDs.cend());
    anchor = libraryIDs.isEmpty() ? std::nullopt : std::optional<QString>(libraryIDs.back());
}

void LibraryTrackSelection::clear()
{
    selected.clear();
    anchor.reset();
}

void LibraryTrackSelection::click(const QStringList& libraryIDs, const QString& clicked, bool extend, bool toggle)
{
    if (extend && anchor) {
        const qsizetype a = libraryIDs.indexOf(*anchor);
        const qsizetype c = libraryIDs.indexOf(clicked);
        // An id no longer in the list gives -1, and the click is then handled as if there were no
        // anchor.
        if (a >= 0 && c >= 0) {
            QSet<QString> range;
            for (qsizetype i = std::min(a, c); i <= std::max(a, c); ++i)
                range.insert(libraryIDs.at(i));
            if (toggle)
                selected.unite(range);
            else
                selected = range;
            // Leaving the anchor alone lets the range be redrawn: from row 2, Shift-clicks on 5
            // and then 3 give 2-5, then 2-3.
            return;
        }
    }
    if (toggle) {
        if (!selected.remove(clicked))
            selected.insert(clicked);
    } else {
        selected = {clicked};
    }
    anchor = clicked;
}

} // namespace vesk
