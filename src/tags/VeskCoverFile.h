#pragma once

#include "core/VeskResult.h"

#include <QByteArray>
#include <QString>

namespace vesk {

// "cover.png" for PNG bytes, "cover.jpg" for anything else.
QString coverFileName(const QByteArray& image);

// Writes `image` as the cover file of `folder`, crash-safely: a replaced
// cover keeps its permission bits, owner and group (and is first copied to
// the folder's tag backups when `backup` is set); a new one gets the
// permissions of any new file (0666 less the umask). Returns its path.
VeskResult<QString> writeCoverFile(const QString& folder, const QByteArray& image, bool backup);

} // namespace vesk
