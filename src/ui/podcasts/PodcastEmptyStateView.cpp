/*
 * Hands the shared empty-state view the podcast texts, a microphone symbol and point sizes, then
 * replaces the margins and spacing of the layout which that view has already set up.
 */
#include "ui/podcasts/PodcastEmptyStateView.h"

#include <QLayout>

namespace vesk {

namespace {
constexpr int kInset = 30;

EmptyStateView::Look podcastLook()
{
    EmptyStateView::Look look;
    look.symbolPoints = 46;
    look.titlePoints = 15;
    look.detailPoints = 13;
    return look;
}
} // namespace

PodcastEmptyStateView::PodcastEmptyStateView(QWidget* parent)
    : EmptyStateView(PlayerSymbol::micCircle, kTitle, kDetail, podcastLook(), parent)
{
    layout()->setContentsMargins(kInset, kInset, kInset, kInset);
    layout()->setSpacing(12);
}

} // namespace vesk

#include "moc_PodcastEmptyStateView.cpp"
