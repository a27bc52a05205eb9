/*
 * Shows why a diagnosis failed, as a red warning symbol and message, and passes a click on
 * "Dismiss" on as a signal. The text comes in through setMessage(), while applyLook() sets colour
 * and font independently of it, so either can change alone.
 */
#include "ui/radio/RadioDiagnosisFailureBanner.h"

#include "ui/radio/RadioSignalColors.h"

#include "ui/common/PanelFonts.h"
#include "ui/common/PlayerSymbols.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace vesk {

namespace {
constexpr int kSymbolPixels = 14;
} // namespace

RadioDiagnosisFailureBanner::RadioDiagnosisFailureBanner(QWidget* parent)
    : QWidget(parent)
    , m_symbol(new QLabel(this))
    , m_message(new QLabel(this))
    , m_dismiss(new QPushButton(QStringLiteral("Dismiss"), this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->addWidget(m_symbol);
    row->addWidget(m_message, 1);
    row->addWidget(m_dismiss);
    m_message->setTextFormat(Qt::PlainText);
    // A long message wraps onto more lines instead of widening the window.
    m_message->setWordWrap(true);
    connect(m_dismiss, &QPushButton::clicked, this, &RadioDiagnosisFailureBanner::dismissed);
    applyLook();
}

void RadioDiagnosisFailureBanner::setMessage(const QString& message)
{
    // Replaces the whole text, so the prefix does not pile up over several failures.
    m_message->setText(kPrefix + message);
}

void RadioDiagnosisFailureBanner::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        applyLook();
}

void RadioDiagnosisFailureBanner::applyLook()
{
    const QColor red = RadioSignalColors::red(palette());
    // The red is drawn into the pixmap, so it has to be made again for each new palette.
    m_symbol->setPixmap(
        playerSymbolPixmap(PlayerSymbol::exclamationTriangleFill, red, kSymbolPixels, devicePixelRatioF()));
    QPalette messagePalette = m_message->palette();
    messagePalette.setColor(QPalette::WindowText, red);
    m_message->setPalette(messagePalette);
    // Taken afresh from the application font, so repeated calls give the same size.
    m_message->setFont(shellFont(ShellTextStyle::caption, QApplication::font()));
}

} // namespace vesk

#include "moc_RadioDiagnosisFailureBanner.cpp"
