#pragma once

class QPushButton;
class QWidget;

namespace vesk {

// The looks the library window's sheets share.
namespace LibrarySheetStyle {

// Draws the button in the accent colour, the one action a sheet leads to; a
// disabled button keeps the plain look so that it reads as off.
void makeProminent(QPushButton* button);

} // namespace LibrarySheetStyle

} // namespace vesk
