#pragma once

#include "ui/common/PlayerSymbols.h"

#include <QPalette>
#include <QWidget>

namespace vesk {

// A symbol drawn in a colour of the palette (at an opacity), so it follows a
// light or dark palette. Hidden from accessibility: it only decorates.
class ShellSymbolView : public QWidget {
    Q_OBJECT
public:
    ShellSymbolView(PlayerSymbol symbol, int sizePx, QPalette::ColorRole role, double opacity = 1.0,
        QWidget* parent = nullptr);

    PlayerSymbol symbol() const { return m_symbol; }
    void setSymbol(PlayerSymbol symbol);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PlayerSymbol m_symbol;
    int m_sizePx;
    QPalette::ColorRole m_role;
    double m_opacity;
};

} // namespace vesk
