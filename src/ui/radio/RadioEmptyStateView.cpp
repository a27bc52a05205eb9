#include "ui/radio/RadioEmptyStateView.h"

namespace vesk {

namespace {
constexpr int kMargin = 30;
} // namespace

RadioEmptyStateView::RadioEmptyStateView(
    PlayerSymbol symbol, const QString& title, const QString& detail, QWidget* parent)
    : EmptyStateView(symbol, title, detail, Look{42, 15, 13}, parent)
{
    setContentsMargins(kMargin, kMargin, kMargin, kMargin);
}

} // namespace vesk
