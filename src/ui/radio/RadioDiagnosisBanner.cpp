/*
 * Shows one diagnosis result in a single row and reports a click on "Dismiss" as a signal, leaving
 * it to the owner to hide the banner. showDiagnostic() fills the labels and stores the verdict;
 * applyLook() turns that verdict into symbol and colour, and runs again when the palette or font
 * changes.
 */
#include "ui/radio/RadioDiagnosisBanner.h"

#include "ui/radio/RadioSignalColors.h"
#include "ui/radio/RadioStationTexts.h"

#include "ui/common/ElidedLabel.h"
#include "ui/common/PanelFonts.h"
#include "ui/common/PlainToolTip.h"
#include "ui/common/SecondaryText.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace vesk {

namespace {
constexpr int kSymbolPixels = 16;
} // namespace

RadioDiagnosisBanner::RadioDiagnosisBanner(QWidget* parent)
    : QWidget(parent)
    , m_symbol(new QLabel(this))
    , m_name(new ElidedLabel(Qt::ElideRight, this))
    , m_summary(new QLabel(this))
    , m_bitrate(new QLabel(this))
    , m_icyName(new ElidedLabel(Qt::ElideRight, this))
    , m_dismiss(new QPushButton(QStringLiteral("Dismiss"), this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    auto* label = new QHBoxLayout;
    label->setSpacing(5);
    label->addWidget(m_symbol);
    label->addWidget(m_name);
    row->addLayout(label);
    row->addWidget(m_summary);
    row->addWidget(m_bitrate);
    row->addWidget(m_icyName, 1);
    row->addStretch(0);
    row->addWidget(m_dismiss);
    // Shown literally, so markup in these texts is not interpreted.
    for (QLabel* text : {m_summary, m_bitrate})
        text->setTextFormat(Qt::PlainText);
    // A long name is shortened rather than widening the window.
    m_name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    showAsSecondaryText(m_icyName);
    connect(m_dismiss, &QPushButton::clicked, this, &RadioDiagnosisBanner::dismissed);
    // Uses the initial "failed" verdict until showDiagnostic() brings a real one.
    applyLook();
}

void RadioDiagnosisBanner::showDiagnostic(const InternetRadioStation& station, const RadioStreamDiagnostic& diagnostic)
{
    // Stored first, because applyLook() at the end reads the verdict from here.
    m_state = diagnostic.state;
    m_name->setFullText(station.name);
    setPlainToolTip(*m_name, station.name);
    m_summary->setText(diagnostic.summaryText());
    // The banner is reused, so a missing bitrate must hide and empty the label, or the previous
    // station's value would remain.
    m_bitrate->setVisible(diagnostic.icyBitrateKbps.has_value());
    m_bitrate->setText(diagnostic.icyBitrateKbps ? RadioStationTexts::icyBitrate(*diagnostic.icyBitrateKbps) : QString());
    m_icyName->setVisible(!diagnostic.icyName.isEmpty());
    m_icyName->setFullText(diagnostic.icyName);
    setPlainToolTip(*m_icyName, diagnostic.icyName);
    applyLook();
}

void RadioDiagnosisBanner::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        applyLook();
}

void RadioDiagnosisBanner::applyLook()
{
    const QColor color = RadioSignalColors::color(m_state, palette());
    m_symbol->setPixmap(
        playerSymbolPixmap(RadioSignalColors::symbol(m_state), color, kSymbolPixels, devicePixelRatioF()));
    // Starts from the label's own palette, so only the text colour changes.
    QPalette namePalette = m_name->palette();
    namePalette.setColor(QPalette::WindowText, color);
    m_name->setPalette(namePalette);
    // Derived from the application font and not from the label's current one, so repeated calls do
    // not build on each other.
    const QFont caption = shellFont(ShellTextStyle::caption, QApplication::font());
    // The cast gives the braced list a single element type.
    for (QLabel* text : {m_summary, m_bitrate, static_cast<QLabel*>(m_icyName)})
        text->setFont(caption);
}

} // namespace vesk

#include "moc_RadioDiagnosisBanner.cpp"
