/*
 * Keeps the converter's choices and drives its two background tasks. A start claims the token and
 * hands copies of the choices to a task, whose outcome comes back through applyPreflight or
 * finishConversion. Changing a choice goes through invalidatePreflight, which drops a preflight
 * but leaves a running conversion alone. Requesting a stop still lets the completion run and tidy
 * up, while cancelling a slot drops it, so code that cancels must reset the flags itself.
 */
#include "ui/conversion/AudioConversionViewState.h"

#include "ui/conversion/AudioConversionPresentation.h"
#include "ui/conversion/AudioConversionSources.h"
#include "ui/conversion/ConversionOperationToken.h"

#include "core/VeskPaths.h"
#include "core/VeskTaskRunner.h"
#include "core/VeskUuid.h"

#include <QCoreApplication>
#include <QPointer>

#include <memory>

namespace vesk {

namespace Presentation = AudioConversionPresentation;

AudioConversionViewState::AudioConversionViewState(ConversionOperationToken token, Calls calls, QObject* parent)
    : QObject(parent)
    , m_token(std::move(token))
    , m_calls(std::move(calls))
{
}

AudioConversionViewState::~AudioConversionViewState()
{
    // Nothing a running task returns is applied any more; each task gives
    // the token back when it ends.
    m_preflightSlot.cancel();
    m_conversionSlot.cancel();
}

// ---- Choices ----

void AudioConversionViewState::addChosenSources(const QList<QUrl>& chosen)
{
    // A positive count replaces the old notice and a changed list with nothing left over clears
    // it. A choice that does neither keeps it: after 3 files did not fit, picking only files
    // already listed still reports 3.
    const AudioConversionSources::Addition addition = AudioConversionSources::add(m_sources, chosen);
    if (addition.notAdded > 0)
        m_notAddedCount = addition.notAdded;
    else if (addition.changed)
        m_notAddedCount = 0;
    m_sources = addition.sources;
    m_results.clear();
    // Goes out before invalidatePreflight emits changed, so listeners have taken over the new list
    // when they refresh the rest.
    Q_EMIT sourcesChanged();
    invalidatePreflight();
}

void AudioConversionViewState::clearSources()
{
    m_sources.clear();
    m_notAddedCount = 0;
    m_results.clear();
    Q_EMIT sourcesChanged();
    invalidatePreflight();
}

std::optional<QString> AudioConversionViewState::notAddedLine() const
{
    if (m_notAddedCount <= 0)
        return std::nullopt;
    return Presentation::notAddedNotice(m_notAddedCount);
}

void AudioConversionViewState::setChosenDestination(const QList<QUrl>& chosen)
{
    if (chosen.isEmpty())
        m_destination.reset();
    else
        m_destination = VeskPaths::standardizedPath(chosen.constFirst());
    invalidatePreflight();
}

AudioConversionOptions AudioConversionViewState::options() const
{
    // The values are matched by position, and bit depth and bitrate are both int, so swapping them
    // would still compile.
    return AudioConversionOptions{m_selectedFormat, m_pcmBitDepth, m_aacBitrateKbps, m_overwriteExisting};
}

void AudioConversionViewState::setFormat(AudioConversionFormat::Kind kind)
{
    // Setting the current value again returns early, here and in the setters below, so it does not
    // throw away a preflight that still fits the choices.
    if (m_selectedFormat.kind == kind)
        return;
    m_selectedFormat = AudioConversionFormat{kind};
    invalidatePreflight();
}

void AudioConversionViewState::setPcmBitDepth(int bits)
{
    if (m_pcmBitDepth == bits)
        return;
    m_pcmBitDepth = bits;
    invalidatePreflight();
}

void AudioConversionViewState::setAacBitrateKbps(int kbps)
{
    if (m_aacBitrateKbps == kbps)
        return;
    m_aacBitrateKbps = kbps;
    invalidatePreflight();
}

void AudioConversionViewState::setOverwriteExisting(bool on)
{
    if (m_overwriteExisting == on)
        return;
    m_overwriteExisting = on;
    invalidatePreflight();
}

void AudioConversionViewState::invalidatePreflight()
{
    // Without the cancel, a report on the old choices could arrive after the reset. The dropped
    // task holds the token until it ends, so a new start may be refused until then.
    m_preflightSlot.cancel();
    m_preflight.reset();
    m_preflightError.reset();
    Q_EMIT changed();
}

// ---- Operations ----

bool AudioConversionViewState::mayStart() const
{
    return Presentation::mayStart(m_sources.size(), m_destination.has_value());
}

bool AudioConversionViewState::mayConvert() const
{
    return Presentation::mayConvert(m_sources.size(), m_destination.has_value(), m_preflight);
}

bool AudioConversionViewState::isBusy() const
{
    return m_converting || m_preflightSlot.isRunning();
}

void AudioConversionViewState::startPreflight()
{
    if (!mayStart() || m_preflightSlot.isRunning() || m_conversionSlot.isRunning())
        return;
    const QUuid id = makeUuid();
    // The claim is the last check, because only the task gives the token back: returning after a
    // successful claim would block later starts.
    if (!m_token.claim(id))
        return;
    m_preflight.reset();
    m_preflightError.reset();
    // The task gets copies and never touches this object, so it can outlast it. Reading
    // *m_destination relies on mayStart having required a folder.
    runInBackground(
        this, m_preflightSlot,
        [preflight = m_calls.preflight, sources = m_sources, folder = *m_destination, options = options(),
            token = m_token, id](std::stop_token) {
            VeskResult<AudioConversionPreflight> report = preflight(sources, folder, options);
            token.releaseLater(id);
            return report;
        },
        [this](VeskResult<AudioConversionPreflight> report) { applyPreflight(std::move(report)); });
    // Read after the start so that it belongs to this run; applyPreflight needs it to tell whether
    // a stop was requested.
    m_preflightStop = m_preflightSlot.stopToken();
    Q_EMIT changed();
}

void AudioConversionViewState::applyPreflight(VeskResult<AudioConversionPreflight> report)
{
    if (report.ok()) {
        // A complete report that arrives after a stop request is dropped, and a cancellation error
        // is not shown. Both leave report and error empty, as startPreflight reset them.
        if (!m_preflightStop.stop_requested())
            m_preflight = *report;
    } else if (!report.error().isCancelled()) {
        m_preflightError = report.error().message;
    }
    Q_EMIT changed();
}

std::optional<QString> AudioConversionViewState::preflightFailureLine() const
{
    if (m_preflight || !m_preflightError)
        return std::nullopt;
    return Presentation::preflightFailedLine(*m_preflightError);
}

void AudioConversionViewState::startConversion()
{
    if (!mayStart() || m_conversionSlot.isRunning() || m_preflightSlot.isRunning())
        return;
    const QUuid id = makeUuid();
    if (!m_token.claim(id))
        return;
    m_results.clear();
    m_completed = 0;
    m_currentFile.clear();
    m_converting = true;

    // Progress comes from a worker; each report hops to the main thread and
    // counts only while this run is current and not cancelled.
    auto runID = std::make_shared<QUuid>();
    // The run's id is known only once runInBackground returns, so the callback shares a pointer to
    // it. A worker may report earlier, but the id is read in the queued call, which has to wait
    // until this method has returned to the event loop.
    QPointer<AudioConversionViewState> self(this);
    AudioBatchConverter::ProgressCallback progress = [self, runID](int completed, int, const QString& name) {
        // Queued on the application object, because this object may be destroyed while the worker
        // is still reporting.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, runID, completed, name] {
                if (self)
                    self->applyConversionProgress(*runID, completed, name);
            },
            Qt::QueuedConnection);
    };
    *runID = runInBackground(
        this, m_conversionSlot,
        [convert = m_calls.convertBatch, sources = m_sources, folder = *m_destination, options = options(),
            token = m_token, id, progress = std::move(progress)](std::stop_token) {
            QList<AudioConversionResult> results = convert(sources, folder, options, progress);
            token.releaseLater(id);
            return results;
        },
        [this](QList<AudioConversionResult> results) { finishConversion(std::move(results)); });
    m_conversionStop = m_conversionSlot.stopToken();
    Q_EMIT changed();
}

void AudioConversionViewState::applyConversionProgress(const QUuid& id, int completed, const QString& fileName)
{
    // A report queued before a cancel can still arrive after it. If 3 files were counted when the
    // stop was requested, a late report of 4 is ignored and the count stays at 3.
    if (!m_conversionSlot.isCurrent(id) || m_conversionStop.stop_requested())
        return;
    m_completed = completed;
    m_currentFile = fileName;
    Q_EMIT progressChanged();
}

QString AudioConversionViewState::progressLine() const
{
    return Presentation::progressLine(m_currentFile);
}

void AudioConversionViewState::finishConversion(QList<AudioConversionResult> results)
{
    if (!m_conversionStop.stop_requested()) {
        // The final count comes from the list, whatever progress report came in last, and is read
        // before the move empties the list. After a stop the results are dropped and the last
        // reported count remains.
        m_completed = int(results.size());
        m_results = std::move(results);
    }
    m_converting = false;
    m_currentFile.clear();
    Q_EMIT changed();
}

void AudioConversionViewState::cancelRunningOperation()
{
    // The slots stay current, so finishConversion still runs and clears m_converting; that is why
    // no flag is reset here.
    m_preflightSlot.requestStop();
    m_conversionSlot.requestStop();
}

void AudioConversionViewState::stopAllWork()
{
    m_preflightSlot.cancel();
    m_conversionSlot.cancel();
    // The cancelled slot no longer delivers finishConversion, so its clean-up is done here.
    // Otherwise isBusy would stay true.
    m_converting = false;
    m_currentFile.clear();
    Q_EMIT changed();
}

} // namespace vesk

#include "moc_AudioConversionViewState.cpp"
