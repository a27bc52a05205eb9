#pragma once

class QWidget;

namespace vesk {

// Shows `window` (restoring it when minimized), raises it above the
// program's other windows and gives it the keyboard focus.
void bringToFront(QWidget* window);

} // namespace vesk
