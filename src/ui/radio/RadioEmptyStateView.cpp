#include "ui/radio/RadioEmptyStateView.h"

#include <QLabel>

namespace vesk {

namespace {
constexpr int kMargin = 30;
constexpr int kDetailMaximumWidth = 440;
} // namespace

RadioEmptyStateView::RadioEmptyStateView(
    PlayerSymbol symbol, const QString& title, const QString& detail, QWidget* parent)
    : EmptyStateView(symbol, title, detail, Look{42, 15, 13}, parent)
{
    setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    for (QLabel* label : findChildren<QLabel*>()) {
        if (label->wordWrap())
            m_detail = label;
    }
}

void RadioEmptyStateView::resizeEvent(QResizeEvent* event)
{
    // The detail wraps in a centred column at most 440 wide, which reads
    // better than one line across a wide window.
    if (m_detail) {
        const int side = std::max(0, (contentsRect().width() - kDetailMaximumWidth) / 2);
        m_detail->setContentsMargins(side, 0, side, 0);
    }
    EmptyStateView::resizeEvent(event);
}

} // namespace vesk

#include "moc_RadioEmptyStateView.cpp"
