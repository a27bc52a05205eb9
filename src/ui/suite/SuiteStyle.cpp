/*
 * Turns tones into palette colours and keeps text and symbols in them when the palette changes.
 * suiteToneColor is the one place where a tone becomes a colour; ToneFollower applies it to label
 * text and SuiteSymbolLabel to its pixmap. Both work it out again on palette events, because a
 * colour once set or drawn does not change by itself.
 */
#include "ui/suite/SuiteStyle.h"

#include "ui/common/PanelColors.h"
#include "ui/common/SecondaryText.h"
#include "ui/playlist/PlaylistPalette.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QVBoxLayout>

#include <cmath>

namespace vesk {

namespace {

// Keeps a label's text colour at its tone of the palette it inherits.
class ToneFollower : public QObject {
public:
    // The label becomes the parent, so the follower is deleted with it and m_label stays valid.
    ToneFollower(QLabel* label, SuiteTone tone)
        : QObject(label)
        , m_label(label)
        , m_tone(tone)
    {
        label->installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_label
            && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange
                || event->type() == QEvent::Polish))
            apply();
        // Returning false lets the label handle the event too.
        return false;
    }

private:
    void apply()
    {
        // Starts from the parent's palette, because the label's own already carries the tone set
        // here.
        const QWidget* parent = m_label->parentWidget();
        const QPalette inherited = parent ? parent->palette() : QApplication::palette();
        const QColor colour = suiteToneColor(m_tone, inherited);
        // setPalette sends another PaletteChange, which leads back here; this comparison ends the
        // loop.
        if (m_label->palette().color(QPalette::Active, QPalette::WindowText) == colour)
            return;
        QPalette derived;
        // With an empty mask, only the two colours set below count as the label's own, and all
        // others are still inherited.
        derived.setResolveMask(0);
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            derived.setColor(group, QPalette::WindowText, colour);
        m_label->setPalette(derived);
    }

    QLabel* m_label;
    SuiteTone m_tone;
};

} // namespace

QColor suiteToneColor(SuiteTone tone, const QPalette& palette)
{
    switch (tone) {
    case SuiteTone::primary:
        return palette.color(QPalette::WindowText);
    case SuiteTone::secondary:
        return secondaryTextColor(palette);
    case SuiteTone::tertiary:
        return PlaylistPalette::tertiaryLabel(palette);
    case SuiteTone::green:
        return statusToneColor(StatusTone::healthy, palette, StatusToneShades::suite);
    case SuiteTone::orange:
        return statusToneColor(StatusTone::warning, palette, StatusToneShades::suite);
    case SuiteTone::red:
        return PlaylistPalette::alert(palette);
    }
    return palette.color(QPalette::WindowText);
}

QLabel* makeSuiteText(const QString& text, ShellTextStyle style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Keeps text that looks like markup, such as a title containing <b>, from being read as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(shellFont(style, QApplication::font()));
    return label;
}

void showInTone(QLabel* label, SuiteTone tone)
{
    // Tertiary text recedes on purpose; a check of legibility can tell it.
    label->setProperty("suiteTone", int(tone));
    // Each call with a tertiary or status tone adds a follower and none is removed, so give a
    // label its tone once. Primary needs nothing, being the inherited text colour.
    if (tone == SuiteTone::secondary)
        showAsSecondaryText(label);
    else if (tone != SuiteTone::primary)
        new ToneFollower(label, tone);
}

SuiteSymbolLabel::SuiteSymbolLabel(PlayerSymbol symbol, SuiteTone tone, double points, QWidget* parent)
    : QLabel(parent)
    , m_symbol(symbol)
    , m_tone(tone)
    , m_points(points)
{
    setAlignment(Qt::AlignCenter);
    render();
}

void SuiteSymbolLabel::setSymbol(PlayerSymbol symbol, SuiteTone tone)
{
    // Callers may set the same state repeatedly without a redraw.
    if (symbol == m_symbol && tone == m_tone)
        return;
    m_symbol = symbol;
    m_tone = tone;
    render();
}

void SuiteSymbolLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        render();
}

void SuiteSymbolLabel::render()
{
    // The square's side is 80% of the line height of the scaled application font, so symbols grow
    // with the desktop's text: a height of 20 gives 16 pixels.
    const int side = int(std::lround(QFontMetricsF(scaledFont(QApplication::font(), m_points)).height() * 0.8));
    setFixedSize(side, side);
    setPixmap(playerSymbolPixmap(m_symbol, suiteToneColor(m_tone, palette()), side, devicePixelRatioF()));
}

// Hands the inner layout back through `content`, which must not be null. The box owns the layout.
QGroupBox* makeSuiteSection(const QString& title, int spacing, QVBoxLayout** content, QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(spacing);
    *content = layout;
    return box;
}

} // namespace vesk

#include "moc_SuiteStyle.cpp"
