#pragma once

#include <QString>

class QWidget;

namespace vesk {

// How a plain tooltip lays out its text: as written, its line breaks kept
// and never wrapped (a path, a station's name over its address), or wrapped
// to the tooltip's width (a feed's title).
enum class ToolTipLines { asWritten, wrapped };

// A tooltip that shows `text` as it is: Qt would take text that looks like
// markup (a file name, a station's or a feed's title) as rich text, so the
// text is escaped inside a rich-text frame. No text gives no tooltip.
QString plainToolTip(const QString& text, ToolTipLines lines = ToolTipLines::asWritten);

// Gives `widget` the plain tooltip of `text`, and `text` itself as its
// description for assistive tools, which would otherwise read the tooltip's
// markup aloud.
void setPlainToolTip(QWidget& widget, const QString& text, ToolTipLines lines = ToolTipLines::asWritten);

} // namespace vesk
