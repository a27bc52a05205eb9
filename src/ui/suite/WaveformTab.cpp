/*
 * Analyses the current track into a waveform and links the drawing to the player in both
 * directions. Player signals lead to refreshPositions, which shifts the player's times into the
 * waveform's and passes them to the view; the view's scrub signals lead back through
 * seekFromWaveform, which undoes that shift. Both use segmentOffset, because the player counts
 * from the start of the current track while the drawing counts from the start of the part that was
 * analysed. A press may pause playback for the length of the drag, and the release resumes it.
 */
#include "ui/suite/WaveformTab.h"

#include "ui/common/ElidedLabel.h"
#include "ui/common/EmptyStateView.h"
#include "ui/suite/SuiteStyle.h"
#include "ui/suite/SuiteTimeFormat.h"
#include "ui/suite/VeskWaveformView.h"

#include "analysis/VeskWaveformService.h"
#include "state/appstate/AppState.h"
#include "suite/SuiteOperation.h"
#include "suite/VeskProfessionalSuiteStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vesk {

namespace {

// Gives no path both for a missing track and for one whose address is not a local file, so callers
// need a single test.
std::optional<QString> localPath(const std::optional<Track>& track)
{
    if (!track || !track->url.isLocalFile())
        return std::nullopt;
    return track->url.toLocalFile();
}

// Gives "A 01:05.250" for 65.25 seconds and a dash for a point that is not set.
QString markerText(const QString& name, std::optional<double> seconds)
{
    return name + QLatin1Char(' ') + (seconds ? formatMinutesSecondsMilliseconds(*seconds) : QStringLiteral("\u2014"));
}

// Keeps an unset loop point unset instead of turning it into the bare offset.
std::optional<double> shifted(std::optional<double> seconds, double offset)
{
    if (!seconds)
        return std::nullopt;
    return *seconds + offset;
}

} // namespace

WaveformTab::WaveformTab(AppState& appState, VeskProfessionalSuiteStore& store, QWidget* parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_store(store)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    m_title = new ElidedLabel(Qt::ElideRight, this);
    m_title->setFont(shellFont(ShellTextStyle::headline, QApplication::font()));
    m_title->setMinimumWidth(80);
    m_analyze = new QPushButton(QStringLiteral("Analyze Current Track"), this);
    m_audible = new QCheckBox(QStringLiteral("Audible scrub"), this);
    m_setA = new QPushButton(QStringLiteral("Set A at Current"), this);
    m_setB = new QPushButton(QStringLiteral("Set B at Current"), this);
    m_clear = new QPushButton(QStringLiteral("Clear A\u2013B"), this);
    header->addWidget(m_title, 1);
    for (QWidget* control : {static_cast<QWidget*>(m_analyze), static_cast<QWidget*>(m_audible),
             static_cast<QWidget*>(m_setA), static_cast<QWidget*>(m_setB), static_cast<QWidget*>(m_clear)})
        header->addWidget(control);
    column->addLayout(header);

    // The empty state is added first and the waveform second; showWaveform relies on these page
    // numbers, 0 and 1.
    m_stack = new QStackedWidget(this);
    m_empty = new EmptyStateView(PlayerSymbol::waveform, QStringLiteral("Waveform Not Analyzed"),
        QStringLiteral("Analyze a local track for silent scrubbing and A\u2013B loop markers."), m_stack);
    m_stack->addWidget(m_empty);
    auto* shown = new QWidget(m_stack);
    auto* shownColumn = new QVBoxLayout(shown);
    shownColumn->setContentsMargins(0, 0, 0, 0);
    shownColumn->setSpacing(8);
    m_view = new VeskWaveformView(shown);
    m_view->setMinimumHeight(kMinimumWaveformHeight);
    shownColumn->addWidget(m_view, 1);
    auto* info = new QHBoxLayout;
    m_duration = makeSuiteText(QString(), ShellTextStyle::caption, shown);
    m_loopA = makeSuiteText(QString(), ShellTextStyle::caption, shown);
    m_loopB = makeSuiteText(QString(), ShellTextStyle::caption, shown);
    for (QLabel* label : {m_duration, m_loopA, m_loopB})
        showInTone(label, SuiteTone::secondary);
    info->addWidget(m_duration);
    info->addStretch(1);
    info->addWidget(m_loopA);
    info->addSpacing(12);
    info->addWidget(m_loopB);
    shownColumn->addLayout(info);
    m_stack->addWidget(shown);
    column->addWidget(m_stack, 1);

    connect(m_analyze, &QPushButton::clicked, this, &WaveformTab::analyzeCurrentWaveform);
    // The loop buttons act on the player only. Its change signals then bring the new points back
    // to the labels and the view.
    connect(m_setA, &QPushButton::clicked, &m_appState, &AppState::setABLoopStart);
    connect(m_setB, &QPushButton::clicked, &m_appState, &AppState::setABLoopEnd);
    connect(m_clear, &QPushButton::clicked, this, &WaveformTab::clearABLoop);
    connect(m_view, &VeskWaveformView::scrubBegan, this, &WaveformTab::beginSilentScrub);
    connect(m_view, &VeskWaveformView::scrubbed, this, &WaveformTab::seekFromWaveform);
    connect(m_view, &VeskWaveformView::scrubEnded, this, &WaveformTab::endSilentScrub);

    connect(&m_store.operations(), &SuiteOperationRunner::isBusyChanged, this, &WaveformTab::refreshHeader);
    connect(&m_appState, &AppState::currentIndexChanged, this, &WaveformTab::refreshHeader);
    connect(&m_appState, &AppState::tracksChanged, this, &WaveformTab::refreshHeader);
    // The loop can take these signals together because they share one member pointer type. The
    // track signals are among them since another current track can change the segment offset even
    // if the progress stays the same.
    for (auto signal : {&AppState::progressChanged, &AppState::abLoopStartChanged, &AppState::abLoopEndChanged,
             &AppState::currentIndexChanged, &AppState::tracksChanged})
        connect(&m_appState, signal, this, &WaveformTab::refreshPositions);
    refreshHeader();
    showWaveform();
}

// The button needs a local file and an idle runner, so this follows the busy state as well as the
// current track.
void WaveformTab::refreshHeader()
{
    const std::optional<Track> current = m_appState.currentTrack();
    m_title->setFullText(current ? current->title : QStringLiteral("No current track"));
    m_analyze->setEnabled(localPath(current) && !m_store.operations().isBusy());
}

// What to add to a player time to get a waveform time. If the part analysed starts at 180 s of the
// file and the current track at 400 s of the same file, the offset is 220, and 10 s into the track
// is drawn at 230 s. It is 0 when the current track's file is not the one analysed.
double WaveformTab::segmentOffset() const
{
    const std::optional<Track> current = m_appState.currentTrack();
    if (!current || localPath(current) != m_waveformPath)
        return 0;
    const std::optional<VeskAudioSegment> segment = VeskAudioSegment::of(*current);
    return (segment ? segment->startSeconds : 0) - m_waveformStart;
}

// Only the view gets shifted times; the A and B labels show the player's own, counted from the
// start of the track.
void WaveformTab::refreshPositions()
{
    const double offset = segmentOffset();
    m_view->setPositions(m_appState.progress() + offset, shifted(m_appState.abLoopStart(), offset),
        shifted(m_appState.abLoopEnd(), offset));
    m_loopA->setText(markerText(QStringLiteral("A"), m_appState.abLoopStart()));
    m_loopB->setText(markerText(QStringLiteral("B"), m_appState.abLoopEnd()));
}

void WaveformTab::showWaveform()
{
    if (m_waveform) {
        m_view->setEnvelope(*m_waveform);
        m_duration->setText(QStringLiteral("Duration ") + formatMinutesSecondsMilliseconds(m_waveform->duration));
    }
    m_stack->setCurrentIndex(m_waveform ? 1 : 0);
    // A new waveform can have another start, so the markers are placed again even though the
    // player has not moved.
    refreshPositions();
}

// Can be called without the button, so it repeats the tests that enable it. Path and segment are
// fixed at the start: if the player moves on during the analysis, the stored path and start still
// belong to the envelope that arrives.
void WaveformTab::analyzeCurrentWaveform()
{
    if (m_store.operations().isBusy())
        return;
    const std::optional<Track> current = m_appState.currentTrack();
    const std::optional<QString> path = localPath(current);
    if (!path)
        return;
    const std::optional<VeskAudioSegment> segment = VeskAudioSegment::of(*current);
    QPointer<WaveformTab> self(this);
    runSuiteOperation(m_store.operations(), m_store.services().waveformService(),
        QStringLiteral("Analyzing waveform\u2026"), SuiteResultUse::changesViewState,
        [path = *path, segment](VeskWaveformService& service, const SuiteOperationProgress&) {
            return service.envelope(path, kEnvelopePoints, segment, VeskTaskContext::currentStopToken());
        },
        [self, path = *path, segment](VeskWaveformEnvelope& envelope) {
            if (self) {
                // These three belong together, since segmentOffset would place markers wrongly
                // with a new envelope and an old start; they are set before showWaveform reads
                // them.
                self->m_waveform = envelope;
                self->m_waveformPath = path;
                self->m_waveformStart = segment ? segment->startSeconds : 0;
                self->showWaveform();
            }
            return SuiteOperationResult{VeskProfessionalOperationOutcome::succeeded, QStringLiteral("Waveform ready")};
        });
}

// Pauses a playing track for the drag unless the scrub should be heard, and notes that it did so.
// A track already paused is left alone, so the release does not start it. The wheel emits no
// scrubBegan and so seeks without pausing.
void WaveformTab::beginSilentScrub()
{
    if (m_audible->isChecked() || !m_appState.isPlaying())
        return;
    m_resumeAfterSilentScrub = true;
    m_appState.togglePlayPause();
}

void WaveformTab::seekFromWaveform(double seconds)
{
    // The reverse of refreshPositions: with an offset of 220, a press at 230 s seeks to 10 s. A
    // press at 100 s would give -120, before the track's start, and seeks to 0.
    const double position = seconds - segmentOffset();
    m_appState.seek(position > 0 ? position : 0);
}

// Goes by the note from the press and not by the checkbox, so switching audible scrub during a
// drag does not leave the track paused. The note is cleared so that one pause is answered by one
// resume.
void WaveformTab::endSilentScrub()
{
    if (!m_resumeAfterSilentScrub)
        return;
    m_resumeAfterSilentScrub = false;
    m_appState.togglePlayPause();
}

void WaveformTab::clearABLoop()
{
    m_appState.clearABLoop();
}

} // namespace vesk

#include "moc_WaveformTab.cpp"
