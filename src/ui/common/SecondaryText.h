#pragma once

#include <QColor>
#include <QPalette>

class QLabel;
class QWidget;

namespace vesk {

// Secondary text (captions, times, counts, paths, prompts) is the palette's
// text colour dimmed toward the window colour, but never so far that it
// reads at less than 4.5:1 on the window or base colour. It is derived
// from the main roles alone: desktop palettes often leave the placeholder
// role at a default that does not match their own colours.
QColor secondaryTextColor(const QPalette& palette, QPalette::ColorGroup group = QPalette::Active);

// `front` laid over `back` at `amount` (0 to 1), as an opaque colour.
QColor blended(const QColor& front, const QColor& back, double amount);

// The contrast ratio of two opaque colours, 1 to 21 (the lighter colour's
// relative luminance plus 0.05 over the darker one's).
double contrastRatio(const QColor& a, const QColor& b);

// Keeps `widget`'s placeholder role (what line edits draw their prompt in)
// at the secondary colour of its palette, now and whenever the palette
// changes.
void followSecondaryText(QWidget* widget);
// Draws `label`'s text in the secondary colour of its palette.
void showAsSecondaryText(QLabel* label);

} // namespace vesk
