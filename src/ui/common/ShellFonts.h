#pragma once

#include <QFont>

namespace vesk {

// Text styles of the shell's panels, relative to the desktop's font so they
// follow the user's font size: the design sizes assume a 13-point body.
enum class ShellTextStyle { largeTitle, title, headline, body, callout, caption };

QFont shellFont(ShellTextStyle style, const QFont& base);

} // namespace vesk
