/*
 * Copies the records a view selects into an independent list, in view order.
 */
#include "LibraryTrackRecordView.h"

namespace vesk {

QList<LibraryTrackRecord> LibraryTrackRecordView::toList() const
{
    return QList<LibraryTrackRecord>(begin(), end());
}

} // namespace vesk
