#pragma once

class QWidget;

namespace vesk {

class AppState;

// The modal file panels that bring files into the queue or the library, or
// write them out. Each checks what must hold first, runs its panel on the
// main thread and hands the choice to the AppState operation doing the work;
// a cancelled panel changes nothing.
void presentOpenAudioPanel(AppState& state, QWidget* parent);

} // namespace vesk
