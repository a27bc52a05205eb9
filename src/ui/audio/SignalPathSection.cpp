/*
 * Shows the audio path as a numbered list of text rows with an optional note below. All the rows
 * are created once, and showSummary then fills and hides them from a summary computed from the
 * settings store and the selected output. The section only reads: signals from the store and the
 * app state trigger a full recomputation, and nothing is written back.
 */
#include "ui/audio/SignalPathSection.h"

#include "ui/audio/SignalPathSummary.h"
#include "ui/common/PanelColors.h"
#include "ui/common/PanelFonts.h"

#include "playback/AdvancedAudioSettingsStore.h"
#include "state/appstate/AppState.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace vesk {

namespace {

constexpr int kSectionSpacing = 7;
// The highest step number that can be shown; it sizes the rows and the flags in showSummary, so a
// summary with more steps needs a larger value here.
constexpr int kStepCount = 7;
constexpr int kBadgeSize = 18;
constexpr int kRowSpacing = 8;
constexpr int kNoteExtraSpace = 4;
constexpr double kBadgeOpacity = 0.09;

// A step's number on a quiet filled circle.
class StepBadge : public QWidget {
public:
    StepBadge(int number, QWidget* parent)
        : QWidget(parent)
        , m_number(QString::number(number))
    {
        setFixedSize(kBadgeSize, kBadgeSize);
        QFont font = shellFont(ShellTextStyle::caption, QApplication::font());
        font.setBold(true);
        setFont(font);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The palette is read at each paint, so the badge follows a palette change; the font, in
        // contrast, is fixed in the constructor.
        p.setBrush(primaryColor(kBadgeOpacity, palette()));
        p.drawEllipse(QRectF(rect()));
        // The circle was drawn without a pen, and text needs one, so it is set again before the
        // number.
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignCenter, m_number);
    }

private:
    QString m_number;
};

} // namespace

SignalPathSection::SignalPathSection(AppState& state, AdvancedAudioSettingsStore& settings, QWidget* parent)
    : AudioSectionBox(QStringLiteral("Current Signal Path"), kSectionSpacing, parent)
    , m_state(state)
    , m_settings(settings)
{
    const QFont textFont = shellFont(ShellTextStyle::callout, QApplication::font());
    // Row and text for step n both sit at index n - 1, and the two lists must stay parallel.
    for (int number = 1; number <= kStepCount; ++number) {
        auto* row = new QWidget(this);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(kRowSpacing);
        layout->addWidget(new StepBadge(number, row), 0, Qt::AlignTop);
        auto* text = new QLabel(row);
        text->setFont(textFont);
        text->setWordWrap(true);
        layout->addWidget(text, 1, Qt::AlignTop);
        content()->addWidget(row);
        m_rows.append(row);
        m_texts.append(text);
    }
    content()->addSpacing(kNoteExtraSpace);
    m_note = makeSectionCaption(directPathNote(), this);
    content()->addWidget(m_note);

    // Every setting that the summary depends on needs its signal in this list, or the text would
    // go stale until some other one changes.
    for (auto signal : {&AdvancedAudioSettingsStore::equalizerEnabledChanged,
             &AdvancedAudioSettingsStore::equalizerPresetChanged, &AdvancedAudioSettingsStore::crossfeedEnabledChanged,
             &AdvancedAudioSettingsStore::crossfeedAmountChanged, &AdvancedAudioSettingsStore::crossfeedCutoffHzChanged,
             &AdvancedAudioSettingsStore::ditherEnabledChanged, &AdvancedAudioSettingsStore::ditherTargetBitDepthChanged,
             &AdvancedAudioSettingsStore::channelMixerEnabledChanged,
             &AdvancedAudioSettingsStore::sampleRateMatchingEnabledChanged,
             &AdvancedAudioSettingsStore::exclusiveModeEnabledChanged})
        connect(&settings, signal, this, &SignalPathSection::showSummary);
    connect(&state, &AppState::selectedAudioOutputUIDChanged, this, &SignalPathSection::showSummary);
    showSummary();
}

void SignalPathSection::showSummary()
{
    const SignalPathSummary summary = signalPathSummary(signalPathSettings(m_settings, m_state.selectedAudioOutputUID()));
    QList<bool> shown(kStepCount, false);
    for (const SignalPathStep& step : summary.steps) {
        // The number is used as an index below, so a step outside 1 to 7 is dropped.
        if (step.number < 1 || step.number > kStepCount)
            continue;
        shown[step.number - 1] = true;
        m_texts[step.number - 1]->setText(step.text);
    }
    // Rows without a step are hidden, and the others keep their numbers: steps 1, 3 and 7 leave
    // rows 0, 2 and 6 visible, with gaps in the numbering.
    for (int i = 0; i < kStepCount; ++i)
        m_rows[i]->setVisible(shown[i]);
    m_note->setVisible(summary.showsDirectPathNote);
}

QStringList SignalPathSection::shownSteps() const
{
    QStringList steps;
    for (int i = 0; i < kStepCount; ++i) {
        // isHidden reflects the row's own flag, while isVisible would also be false for every row
        // as long as the window is not on screen.
        if (!m_rows[i]->isHidden())
            steps.append(QString::number(i + 1) + QLatin1Char(' ') + m_texts[i]->text());
    }
    return steps;
}

} // namespace vesk

#include "moc_SignalPathSection.cpp"
