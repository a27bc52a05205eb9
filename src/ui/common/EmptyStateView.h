#pragma once

#include "ui/common/PlayerSymbols.h"

#include <QFont>
#include <QWidget>

class QLabel;

namespace vesk {

// What a list shows when it has nothing to show: a large thin symbol, a
// bold title and a line of detail in the secondary colour, centred in the
// space it is given. Texts are shown as plain text.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    struct Look {
        // Design sizes in points on a 13-point desktop, scaled to its font.
        double symbolPoints = 36;
        double titlePoints = 15;
        double detailPoints = 13;
    };

    EmptyStateView(PlayerSymbol symbol, const QString& title, const QString& detail, QWidget* parent = nullptr);
    EmptyStateView(PlayerSymbol symbol, const QString& title, const QString& detail, Look look, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setDetail(const QString& detail);
    QString title() const;
    QString detail() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyLook();

    PlayerSymbol m_symbol;
    Look m_look;
    QLabel* m_symbolLabel = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_detail = nullptr;
};

} // namespace vesk
