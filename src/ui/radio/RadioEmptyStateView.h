#pragma once

#include "ui/common/EmptyStateView.h"

class QLabel;

namespace vesk {

// The directory pane's message when it has no results to show: a large
// symbol, a title and a line of detail, centred in the pane.
class RadioEmptyStateView : public EmptyStateView {
    Q_OBJECT
public:
    RadioEmptyStateView(PlayerSymbol symbol, const QString& title, const QString& detail, QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* m_detail = nullptr;
};

} // namespace vesk
