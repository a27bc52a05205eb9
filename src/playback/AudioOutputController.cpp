/*
 * Turns the stored policy into one open output. Preparing a file finds the device, settles the
 * card reservation, then reads the rates, picks one and opens the result through a chain of
 * fallbacks, gathering warning sentences on the way. m_operationLock spans a whole operation and
 * is recursive, because operations such as handleDevicesChanged() call others that lock it again.
 * m_lock covers only short reads and writes of the recorded state, so the getters do not wait for
 * a slow open. The recorded target decides whether anything has to be reopened.
 */
#include "AudioOutputController.h"

#include "AudioSampleRateChoice.h"

#include <cmath>
#include <utility>

namespace vesk {

namespace {

const QString kDeviceUnavailable = QStringLiteral("The selected output device is no longer available.");
const QString kPreviousNotReleased = QStringLiteral(
    "Exclusive Mode could not release the previous output device; the new device was not locked.");
const QString kSourceRateUnknown = QStringLiteral(
    "The source sample rate could not be determined; the output device was restored to its original rate.");
const QString kRatesUnreadable = QStringLiteral("The selected output device does not expose its current sample rate.");

// Rates in sentences drop their fraction: 44100.7 reads 44100.
QString wholeHertz(double rate)
{
    return QString::number(static_cast<qint64>(std::trunc(rate)));
}

// Serves both a refused reservation and a failed open of the hardware device, so the number comes
// from the reserver in one case and from the opener in the other.
QString lockFailed(int alsaError)
{
    return QStringLiteral("Exclusive Mode could not lock the selected output device (ALSA error %1).")
        .arg(alsaError);
}

QString notAdvertised(double rate)
{
    return QStringLiteral("The selected output device does not advertise %1 Hz.").arg(wholeHertz(rate));
}

QString rateNotSet(double rate, int alsaError)
{
    return QStringLiteral("The output sample rate could not be changed to %1 Hz (ALSA error %2).")
        .arg(wholeHertz(rate))
        .arg(alsaError);
}

std::optional<QString> joined(const QStringList& warnings)
{
    if (warnings.isEmpty())
        return std::nullopt;
    return warnings.join(QLatin1Char(' '));
}

// The UID of the device the policy names; empty for the system default.
QString chosenDeviceUid(const AudioOutputPolicy& policy)
{
    // Absent, blank and "default" all end up empty, so " default " and an unset UID count as the
    // same choice when apply() compares two policies.
    const QString uid = policy.deviceUID.value_or(QString()).trimmed();
    return uid == kSystemDefaultOutputUid ? QString() : uid;
}

// ALSA's default converts whatever it is given; converting here as well
// would only convert twice.
AudioOutputTarget systemDefaultTarget()
{
    // These values never vary, so openSystemDefault() can tell by plain equality that the default
    // is already open and leave it running.
    return {kSystemDefaultOutputUid, kSystemDefaultOutputUid, 0, false};
}

} // namespace

AudioOutputController::AudioOutputController(std::shared_ptr<AudioOutputDeviceSource> source,
    AudioDeviceReserver& reserver, AudioOutputOpener& opener)
    : m_manager(std::move(source))
    , m_reserver(reserver)
    , m_opener(opener)
{
}

AudioOutputController::~AudioOutputController()
{
    std::lock_guard operation(m_operationLock);
    releaseExclusiveMode();
}

AudioOutputPolicy AudioOutputController::policy() const
{
    std::lock_guard guard(m_lock);
    return m_policy;
}

std::optional<AudioOutputTarget> AudioOutputController::openTarget() const
{
    std::lock_guard guard(m_lock);
    return m_openTarget;
}

std::optional<int> AudioOutputController::reservedCard() const
{
    std::lock_guard guard(m_lock);
    return m_reservedCard;
}

void AudioOutputController::apply(const AudioOutputPolicy& policy)
{
    std::lock_guard operation(m_operationLock);
    AudioOutputPolicy old;
    {
        std::lock_guard guard(m_lock);
        old = std::exchange(m_policy, policy);
    }
    // Switching exclusive mode on or changing rate matching leaves the current output running; the
    // next prepareOutput() finds the difference when it compares targets.
    if (chosenDeviceUid(old) != chosenDeviceUid(policy) || (old.exclusiveMode && !policy.exclusiveMode))
        releaseExclusiveMode();
}

std::optional<QString> AudioOutputController::prepareOutput(const QUrl& sourceUrl,
    std::optional<double> sourceSampleRate)
{
    std::lock_guard operation(m_operationLock);
    return applyPolicy(sourceUrl, sourceSampleRate);
}

std::optional<QString> AudioOutputController::applyPolicy(const QUrl& sourceUrl,
    std::optional<double> sourceSampleRate)
{
    const AudioOutputPolicy policy = this->policy();
    const QString uid = chosenDeviceUid(policy);
    QStringList warnings;

    // Releasing the reservation closes only an exclusive output, so a system default that is
    // already open plays on without a gap.
    if (uid.isEmpty()) {
        (void)releaseReservation();
        openSystemDefault(warnings);
        return joined(warnings);
    }

    const std::optional<AlsaPlaybackDevice> device = m_manager.findDevice(uid);
    if (!device) {
        releaseExclusiveMode();
        warnings.append(kDeviceUnavailable);
        openSystemDefault(warnings);
        return joined(warnings);
    }

    // Exclusivity comes first: a card that a sound server holds can only be
    // asked for its rates once the server has let go of it.
    bool exclusive = policy.exclusiveMode;
    // At most one card is recorded at a time. If the old one cannot be given back, the new card is
    // not requested and its device is opened through the converting PCM instead. A card already
    // held for this device is kept without asking again.
    const std::optional<int> held = reservedCard();
    if (held && (*held != device->card || !exclusive)) {
        if (!releaseReservation().ok() && exclusive) {
            warnings.append(kPreviousNotReleased);
            exclusive = false;
        }
    }
    if (exclusive && reservedCard() != device->card) {
        // Our own output may still hold the card through the converting
        // device; the target changes anyway.
        closeOutput();
        const VeskStatus reserved = m_reserver.reserveCard(device->card, device->displayName());
        if (reserved.ok()) {
            std::lock_guard guard(m_lock);
            m_reservedCard = device->card;
        } else {
            warnings.append(lockFailed(reserved.error().code));
            exclusive = false;
        }
    }

    // Must follow the reservation steps: when they close the output they also clear the remembered
    // rates, which makes this a fresh query.
    const auto rates = acceptedRates(*device);
    const auto sourceRate = AudioSampleRateChoice::usableSourceRate(sourceUrl, sourceSampleRate);
    // Calling with matching off adds no warning. The result is the rate to retry with when the
    // matched one fails to open.
    const unsigned baseRate = chooseRate(false, std::nullopt, rates, warnings);
    const unsigned rate = chooseRate(policy.matchSampleRate, sourceRate, rates, warnings);
    AudioOutputTarget target{uid, exclusive ? device->uid() : device->convertingPcmName(), rate, exclusive};
    openWithFallbacks(std::move(target), &*device, baseRate, rates, warnings);
    return joined(warnings);
}

std::optional<QList<AlsaRateRange>> AudioOutputController::acceptedRates(const AlsaPlaybackDevice& device)
{
    {
        std::lock_guard guard(m_lock);
        // Rates remembered as unknown are returned as unknown, with no new query while the device
        // stays open.
        if (m_openTarget && m_openTarget->deviceUid == device.uid())
            return m_openRates;
    }
    return m_manager.source().acceptedSampleRates(device.uid());
}

// Example with accepted rates 44100 and 96000: the base rate is 44100, 3900 Hz away from 48000. A
// matched source of 88200 is not accepted, so a warning is added and 96000 is returned, 7800 Hz
// away against 44100 Hz for the other.
unsigned AudioOutputController::chooseRate(bool match, std::optional<double> sourceRate,
    const std::optional<QList<AlsaRateRange>>& rates, QStringList& warnings) const
{
    const bool ratesKnown = rates && !rates->isEmpty();
    const unsigned baseRate = ratesKnown
        ? AudioSampleRateChoice::nearestAccepted(*rates, kPreferredOutputRateHz).value_or(kPreferredOutputRateHz)
        : kPreferredOutputRateHz;
    if (!match)
        return baseRate;
    if (!sourceRate) {
        warnings.append(kSourceRateUnknown);
        return baseRate;
    }
    if (!ratesKnown) {
        warnings.append(kRatesUnreadable);
        return baseRate;
    }
    // Acceptance allows half a hertz on either side, so 44100.4 on a 44100 device opens at 44100
    // with no warning.
    if (AudioSampleRateChoice::accepts(*rates, *sourceRate))
        return static_cast<unsigned>(std::lround(*sourceRate));
    warnings.append(notAdvertised(*sourceRate));
    return AudioSampleRateChoice::nearestAccepted(*rates, *sourceRate).value_or(baseRate);
}

// Closes before opening, so a failed attempt leaves no output recorded. The target and its rates
// are stored only after success, and *failure is written only on failure.
bool AudioOutputController::tryOpen(const AudioOutputTarget& target,
    const std::optional<QList<AlsaRateRange>>& rates, VeskStatus* failure)
{
    closeOutput();
    VeskStatus opened = m_opener.openOutput(target);
    if (!opened.ok()) {
        *failure = std::move(opened);
        return false;
    }
    std::lock_guard guard(m_lock);
    m_openTarget = target;
    m_openRates = rates;
    return true;
}

// Example: an exclusive target at 96000 with base rate 48000 is tried on the hardware, then
// through the converting PCM at 96000, then there at 48000, and last the system default is opened.
// The steps edit the same target, so exclusivity once dropped stays dropped.
void AudioOutputController::openWithFallbacks(AudioOutputTarget target, const AlsaPlaybackDevice* device,
    unsigned baseRate, const std::optional<QList<AlsaRateRange>>& rates, QStringList& warnings)
{
    if (openTarget() == target)
        return;
    VeskStatus failure;
    if (tryOpen(target, rates, &failure))
        return;

    if (target.exclusive && device) {
        // Somebody outside the reservation protocol holds the device, or it
        // refuses the rate; play on through the converting device.
        warnings.append(lockFailed(failure.error().code));
        (void)releaseReservation();
        target.exclusive = false;
        target.pcmName = device->convertingPcmName();
        if (tryOpen(target, rates, &failure))
            return;
    }
    // Skipped when the target already has the base rate, since that would only repeat the open
    // that just failed.
    if (target.sampleRate != baseRate) {
        warnings.append(rateNotSet(target.sampleRate, failure.error().code));
        target.sampleRate = baseRate;
        if (tryOpen(target, rates, &failure))
            return;
    }
    // By now this is the error of the latest attempt, not of the first.
    warnings.append(failure.error().message);
    if (target.deviceUid != kSystemDefaultOutputUid)
        openSystemDefault(warnings);
}

void AudioOutputController::openSystemDefault(QStringList& warnings)
{
    const AudioOutputTarget target = systemDefaultTarget();
    if (openTarget() == target)
        return;
    VeskStatus failure;
    if (!tryOpen(target, std::nullopt, &failure))
        warnings.append(failure.error().message);
}

void AudioOutputController::closeOutput()
{
    // The record is cleared before the opener is called, and m_lock is free during that call, so a
    // getter running meanwhile reports no output instead of blocking.
    bool wasOpen = false;
    {
        std::lock_guard guard(m_lock);
        wasOpen = m_openTarget.has_value();
        m_openTarget.reset();
        m_openRates.reset();
    }
    if (wasOpen)
        m_opener.closeOutput();
}

VeskStatus AudioOutputController::releaseReservation()
{
    // With no card held this counts as success and leaves the output alone, so callers need not
    // check first.
    const std::optional<int> card = reservedCard();
    if (!card)
        return {};
    // The card goes back only once nothing of ours has it open.
    const auto open = openTarget();
    if (open && open->exclusive)
        closeOutput();
    VeskStatus released = m_reserver.releaseCard(*card);
    if (released.ok()) {
        std::lock_guard guard(m_lock);
        if (m_reservedCard == card)
            m_reservedCard.reset();
    }
    return released;
}

void AudioOutputController::releaseExclusiveMode()
{
    std::lock_guard operation(m_operationLock);
    // Closes a converting output too, which releaseReservation() alone would leave running.
    closeOutput();
    (void)releaseReservation();
}

std::optional<QString> AudioOutputController::handleDevicesChanged()
{
    std::lock_guard operation(m_operationLock);
    const auto open = openTarget();
    // findDevice() looks among the card devices, so the system default's UID is ruled out before
    // the lookup.
    if (!open || open->deviceUid == kSystemDefaultOutputUid || m_manager.findDevice(open->deviceUid))
        return std::nullopt;
    releaseExclusiveMode();
    QStringList warnings{kDeviceUnavailable};
    openSystemDefault(warnings);
    return joined(warnings);
}

} // namespace vesk
