#pragma once

class QWidget;

namespace vesk {

// Lets `control` take the wheel only once the user has chosen it: clicked
// it, or reached it with Tab or a shortcut. The focus its window gives it
// as the window comes up does not choose it, and focus that leaves and
// comes back with the window or a pop-up menu changes nothing. Until it is
// chosen, the wheel over the control goes on to what holds it (a scrolled
// page), so that scrolling past a slider, a pop-up menu or a spin box never
// changes it. A turn of the wheel goes on while its notches come less than
// a second apart, and goes where it began: a page scrolled by a turn that
// began elsewhere goes on scrolling when the chosen control comes under
// the pointer. A control that would take focus from the wheel alone takes
// it from a click or Tab instead. Applies once per control, for its
// lifetime.
void takeWheelOnlyWhenChosen(QWidget* control);

} // namespace vesk
