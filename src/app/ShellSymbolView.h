#pragma once

#include "app/ShellSymbols.h"

#include <QPalette>
#include <QWidget>

namespace vesk {

// A symbol drawn in a colour of the palette (at an opacity), so it follows a
// light or dark palette. Hidden from accessibility: it only decorates.
class ShellSymbolView : public QWidget {
    Q_OBJECT
public:
    ShellSymbolView(ShellSymbol symbol, int sizePx, QPalette::ColorRole role, double opacity = 1.0,
        QWidget* parent = nullptr);

    ShellSymbol symbol() const { return m_symbol; }
    void setSymbol(ShellSymbol symbol);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ShellSymbol m_symbol;
    int m_sizePx;
    QPalette::ColorRole m_role;
    double m_opacity;
};

} // namespace vesk
