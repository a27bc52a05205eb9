#pragma once

#include <QString>

namespace vesk {

// The eight commands other programs and scripts may send, in order.
enum class VeskScriptAction { playPause, previous, next, stop, volumeUp, volumeDown, showLibrary, showRadio };

// The utility-window keys the two show commands open.
inline const QString kLibraryManagerWindowKey = QStringLiteral("library-manager");
inline const QString kInternetRadioWindowKey = QStringLiteral("internet-radio");

} // namespace vesk
