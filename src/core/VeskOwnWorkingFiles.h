#pragma once

#include <QStringView>

namespace vesk {

// Whether the last component of `path` is a name Vesk gives the files it
// writes beside the user's own while it works: a staged tag write, artwork
// embed or export, a backup on its way into place, an organization journal,
// a probe. All of them begin with ".vesk-" (hidden), and none is ever music
// the user put there. Only the text is looked at.
bool isOwnWorkingFilePath(QStringView path);

} // namespace vesk
