#pragma once

#include "ui/common/PanelFonts.h"
#include "ui/common/PlayerSymbols.h"

#include <QColor>
#include <QLabel>
#include <QPalette>

class QGroupBox;
class QVBoxLayout;

namespace vesk {

// The suite window's colours beside the palette's own: the secondary and
// tertiary text and the status colours, each as light or dark as the
// palette needs.
enum class SuiteTone { primary, secondary, tertiary, green, orange, red };
QColor suiteToneColor(SuiteTone tone, const QPalette& palette);

// A plain-text label in one of the shell's text styles.
QLabel* makeSuiteText(const QString& text, ShellTextStyle style, QWidget* parent);
// Draws `label`'s text in `tone`, following its parent's palette.
void showInTone(QLabel* label, SuiteTone tone);

// A symbol drawn in a tone, `points` high on a 13-point desktop; it follows
// the palette.
class SuiteSymbolLabel : public QLabel {
    Q_OBJECT
public:
    SuiteSymbolLabel(PlayerSymbol symbol, SuiteTone tone, double points, QWidget* parent = nullptr);

    PlayerSymbol symbol() const { return m_symbol; }
    SuiteTone tone() const { return m_tone; }
    void setSymbol(PlayerSymbol symbol, SuiteTone tone);

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();

    PlayerSymbol m_symbol;
    SuiteTone m_tone;
    double m_points;
};

// A titled section of the suite's forms: a group box whose content is a
// top-down stack with `spacing` between items.
QGroupBox* makeSuiteSection(const QString& title, int spacing, QVBoxLayout** content, QWidget* parent);

} // namespace vesk
