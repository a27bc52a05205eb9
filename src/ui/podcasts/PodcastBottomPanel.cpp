/*
 * Builds the rows at the bottom of the podcasts window and shows or hides them as told. The
 * constructor creates all widgets once, forwards the button clicks as the panel's own signals, and
 * ends by calling the three show methods with nothing to show. After that showAudit(),
 * showSelectionButtons() and showPlaying() change only texts, visibility and enabling. Icons and
 * status colours come from applyColors(), which runs after each showAudit() and on a palette
 * change and relies on m_warns being up to date.
 */
#include "ui/podcasts/PodcastBottomPanel.h"

#include "ui/podcasts/PodcastAuditTexts.h"
#include "ui/podcasts/PodcastWindowTexts.h"

#include "ui/common/ElidedLabel.h"
#include "ui/common/PanelColors.h"
#include "ui/common/PanelFonts.h"
#include "ui/common/PlainToolTip.h"
#include "ui/common/PlayerSymbols.h"
#include "ui/common/SecondaryText.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk {

namespace {
constexpr int kInset = 12;
constexpr int kRowSpacing = 8;
constexpr int kItemSpacing = 10;

QLabel* plainLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    // QLabel would otherwise guess the format and could render a text that looks like markup as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

void setTextColor(QLabel* label, const QColor& color)
{
    // Changes a copy of the label's own palette, so its other colour roles stay as they are.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}
} // namespace

PodcastBottomPanel::PodcastBottomPanel(QWidget* parent)
    : QWidget(parent)
{
    const QFont base = QApplication::font();
    const QFont caption = shellFont(ShellTextStyle::caption, base);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kInset, kInset, kInset, kInset);
    column->setSpacing(kRowSpacing);

    // The summary is a widget of its own, not just a layout, so that hiding it hides all its parts
    // at once; the failure row below works the same way.
    m_summaryRow = new QWidget(this);
    auto* summary = new QHBoxLayout(m_summaryRow);
    summary->setContentsMargins(0, 0, 0, 0);
    summary->setSpacing(kItemSpacing);
    m_summaryIcon = new QLabel(m_summaryRow);
    m_summaryTitle = plainLabel(m_summaryRow);
    m_summaryTitle->setText(PodcastAuditTexts::kTitle);
    m_counts = plainLabel(m_summaryRow);
    m_counts->setFont(caption);
    m_active = plainLabel(m_summaryRow);
    m_active->setFont(caption);
    showAsSecondaryText(m_active);
    m_dismissAudit = new QPushButton(QStringLiteral("Dismiss"), m_summaryRow);
    auto* titleBox = new QHBoxLayout;
    titleBox->setSpacing(4);
    titleBox->addWidget(m_summaryIcon);
    titleBox->addWidget(m_summaryTitle);
    summary->addLayout(titleBox);
    summary->addWidget(m_counts);
    summary->addWidget(m_active);
    summary->addStretch(1);
    summary->addWidget(m_dismissAudit);
    column->addWidget(m_summaryRow);

    m_examples = new ElidedLabel(Qt::ElideRight, this);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system's fixed font brings its own size, so it is set to that of the caption2 style to
    // match the panel's other small text.
    mono.setPointSizeF(shellFont(ShellTextStyle::caption2, base).pointSizeF());
    m_examples->setFont(mono);
    showAsSecondaryText(m_examples);
    column->addWidget(m_examples);

    m_failureRow = new QWidget(this);
    auto* failure = new QHBoxLayout(m_failureRow);
    failure->setContentsMargins(0, 0, 0, 0);
    m_failureIcon = new QLabel(m_failureRow);
    m_failure = plainLabel(m_failureRow);
    m_failure->setFont(caption);
    m_dismissFailure = new QPushButton(QStringLiteral("Dismiss"), m_failureRow);
    auto* failureBox = new QHBoxLayout;
    failureBox->setSpacing(4);
    failureBox->addWidget(m_failureIcon);
    failureBox->addWidget(m_failure);
    failure->addLayout(failureBox);
    failure->addStretch(1);
    failure->addWidget(m_dismissFailure);
    column->addWidget(m_failureRow);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(kItemSpacing);
    m_markPlayed = new QPushButton(QStringLiteral("Mark Played"), this);
    m_markUnplayed = new QPushButton(QStringLiteral("Mark Unplayed"), this);
    m_download = new QPushButton(QStringLiteral("Download"), this);
    m_playingIcon = new QLabel(this);
    m_playing = new ElidedLabel(Qt::ElideRight, this);
    showAsSecondaryText(m_playing);
    m_stop = new QPushButton(QStringLiteral("Stop Podcast"), this);
    bar->addWidget(m_markPlayed);
    bar->addWidget(m_markUnplayed);
    bar->addWidget(m_download);
    bar->addStretch(1);
    auto* playingBox = new QHBoxLayout;
    playingBox->setSpacing(4);
    playingBox->addWidget(m_playingIcon);
    // The title takes the width left beside its icon, and the box itself has a stretch in the bar,
    // so a long title gets room before it is elided.
    playingBox->addWidget(m_playing, 1);
    bar->addLayout(playingBox, 1);
    bar->addWidget(m_stop);
    column->addLayout(bar);

    // These connect signal to signal: a click is passed on, and the panel itself changes nothing.
    // A dismissed row stays until showAudit() is called again.
    connect(m_dismissAudit, &QPushButton::clicked, this, &PodcastBottomPanel::dismissAuditClicked);
    connect(m_dismissFailure, &QPushButton::clicked, this, &PodcastBottomPanel::dismissFailureClicked);
    connect(m_markPlayed, &QPushButton::clicked, this, &PodcastBottomPanel::markPlayedClicked);
    connect(m_markUnplayed, &QPushButton::clicked, this, &PodcastBottomPanel::markUnplayedClicked);
    connect(m_download, &QPushButton::clicked, this, &PodcastBottomPanel::downloadClicked);
    connect(m_stop, &QPushButton::clicked, this, &PodcastBottomPanel::stopPodcastClicked);

    // Hides what has no content yet, so that an empty row or a stray button does not show before
    // the window's first call.
    showAudit(std::nullopt, std::nullopt);
    showSelectionButtons(false, false);
    showPlaying(std::nullopt);
}

void PodcastBottomPanel::showAudit(
    const std::optional<PodcastStorageAuditReport>& report, const std::optional<QString>& error)
{
    const QLocale locale;
    m_summaryRow->setVisible(report.has_value());
    // A report wins over an error: given both, only the summary shows. Given neither, both rows
    // are hidden.
    m_failureRow->setVisible(!report && error);
    // Hidden first and shown again only for a report with examples, so those of an earlier audit
    // do not linger beside a failure or a newer report.
    m_examples->setVisible(false);
    if (report) {
        // Set only with a report; after a failure or a dismissal it keeps its last value, which
        // then only colours the hidden summary.
        m_warns = PodcastAuditTexts::needsAttention(*report);
        m_counts->setText(PodcastAuditTexts::countsText(*report, locale));
        const std::optional<QString> active = PodcastAuditTexts::activeDownloadsText(*report);
        m_active->setText(active.value_or(QString()));
        m_active->setVisible(active.has_value());
        if (const std::optional<QString> examples = PodcastAuditTexts::orphanExamplesText(*report)) {
            m_examples->setFullText(*examples);
            setPlainToolTip(*m_examples, *examples, ToolTipLines::wrapped);
            m_examples->setVisible(true);
        }
    } else if (error) {
        m_failure->setText(PodcastAuditTexts::failureText(*error));
    }
    // Must come after m_warns is set, since the summary's icon and colour are chosen from it.
    applyColors();
}

void PodcastBottomPanel::showSelectionButtons(bool shown, bool downloadEnabled)
{
    m_markPlayed->setVisible(shown);
    m_markUnplayed->setVisible(shown);
    m_download->setVisible(shown);
    // Set even when the buttons are hidden, so "Download" never reappears with an outdated state.
    m_download->setEnabled(downloadEnabled);
}

void PodcastBottomPanel::showPlaying(const std::optional<QString>& episodeTitle)
{
    // Without an episode the text is emptied as well as hidden, and the tool tip, read back from
    // the label, is emptied with it.
    m_playing->setFullText(episodeTitle ? PodcastWindowTexts::playingText(*episodeTitle) : QString());
    setPlainToolTip(*m_playing, m_playing->fullText(), ToolTipLines::wrapped);
    // The casts give the braced list one element type; the three pointers have different ones.
    for (QWidget* widget : {static_cast<QWidget*>(m_playingIcon), static_cast<QWidget*>(m_playing),
             static_cast<QWidget*>(m_stop)})
        widget->setVisible(episodeTitle.has_value());
}

void PodcastBottomPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The icons are pixmaps drawn in fixed colours and do not follow the palette by themselves.
    // applyColors() sets palettes on the child labels only, so it does not trigger this event for
    // the panel again.
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void PodcastBottomPanel::applyColors()
{
    // Icons scale with the panel's font: a font height of 17 gives a side of 15, and 13 for the
    // failure icon, whose text is smaller. The device pixel ratio is passed along so the pixmaps
    // can be sharp on dense screens.
    const int side = QFontMetrics(font()).height() - 2;
    const qreal ratio = devicePixelRatioF();
    const QColor summaryColor = statusToneColor(m_warns ? StatusTone::warning : StatusTone::healthy, palette());
    m_summaryIcon->setPixmap(playerSymbolPixmap(
        m_warns ? PlayerSymbol::exclamationTriangleFill : PlayerSymbol::checkmarkCircleFill, summaryColor, side, ratio));
    setTextColor(m_summaryTitle, summaryColor);
    const QColor red = statusToneColor(StatusTone::failure, palette());
    m_failureIcon->setPixmap(playerSymbolPixmap(PlayerSymbol::exclamationTriangleFill, red, side - 2, ratio));
    setTextColor(m_failure, red);
    m_playingIcon->setPixmap(playerSymbolPixmap(PlayerSymbol::waveform, secondaryTextColor(palette()), side, ratio));
}

} // namespace vesk

#include "moc_PodcastBottomPanel.cpp"
