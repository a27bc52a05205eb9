/*
 * Keeps a checkable button in step with one setting of the application state and paints it as a
 * switch with a title. A click toggles the button, and the toggled handler writes the new value to
 * the state; the state's change signal then runs refresh, which sets the check mark, texts and
 * size from the state again.
 */
#include "ui/main/ArtworkOnlineToggle.h"

#include "ui/common/PanelColors.h"

#include "state/appstate/AppState.h"

#include <QPainter>

namespace vesk {

namespace {

constexpr int kTrackWidth = 26;
constexpr int kTrackHeight = 14;
constexpr int kGap = 6;

} // namespace

ArtworkOnlineToggle::ArtworkOnlineToggle(AppState& state, QWidget* parent)
    : QAbstractButton(parent)
    , m_state(state)
{
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // refresh also lands here, because setChecked emits toggled when the value changes. The state
    // already holds that value then, so the comparison stops it from being written back.
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        if (on != m_state.fetchArtworkOnline())
            m_state.setFetchArtworkOnline(on);
    });
    connect(&state, &AppState::fetchArtworkOnlineChanged, this, &ArtworkOnlineToggle::refresh);
    refresh();
}

void ArtworkOnlineToggle::setCompact(bool compact)
{
    m_compact = compact;
    refresh();
}

QSize ArtworkOnlineToggle::sizeHint() const
{
    // Must match the layout in paintEvent: track, gap, title, and 2 spare pixels. With a font 17
    // high the height is 17 + 4 = 21.
    return {kTrackWidth + kGap + fontMetrics().horizontalAdvance(text()) + 2,
        std::max(kTrackHeight, fontMetrics().height()) + 4};
}

void ArtworkOnlineToggle::refresh()
{
    const bool on = m_state.fetchArtworkOnline();
    setChecked(on);
    setText(m_compact ? QStringLiteral("Art") : QStringLiteral("Online Art"));
    // The full name stays in compact mode, where the visible "Art" alone would say too little to a
    // screen reader.
    setAccessibleName(QStringLiteral("Online Art"));
    setToolTip(on ? QStringLiteral("Online artwork lookup is enabled")
                  : QStringLiteral("Online artwork lookup is disabled"));
    // The title's width is part of the size hint and the size policy is fixed, so the layout has
    // to ask for the hint again.
    updateGeometry();
    update();
}

void ArtworkOnlineToggle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = palette().color(QPalette::WindowText);
    const QRectF track(0.5, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
    const double radius = kTrackHeight / 2.0;
    const bool on = isChecked();
    QColor fill = on ? palette().color(QPalette::Highlight) : withOpacity(primary, 0.22);
    if (!isEnabled())
        fill = withOpacity(fill, 0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isDown() ? fill.darker(115) : fill);
    painter.drawRoundedRect(track, radius, radius);
    // The knob is 10 wide with a margin of 2 in the track: its left edge is at 2.5 when off and at
    // 26.5 - 2 - 10 = 14.5 when on.
    const double knob = kTrackHeight - 4;
    const double knobX = on ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(on ? palette().color(QPalette::HighlightedText) : palette().color(QPalette::Base));
    painter.drawEllipse(QRectF(knobX, track.top() + 2, knob, knob));
    if (hasFocus())
        drawInsetBorder(painter, track, palette().color(QPalette::Highlight), 1.0, radius);

    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(QRect(kTrackWidth + kGap, 0, width() - kTrackWidth - kGap, height()),
        Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace vesk

#include "moc_ArtworkOnlineToggle.cpp"
