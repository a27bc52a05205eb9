/*
 * Applies the listener's output policy and DSP settings to the running engine. The policy is
 * stored, handed to the output controller and, with a track current, used to prepare the device
 * for that track's sample rate. DSP settings are stored in normalized form and pushed to every tap
 * the engine holds, so the current, prepared and loop audio share one configuration. Installing
 * the meter tap ties the two halves of the audio path together: it replaces the old tap,
 * configures the new one and then brings metering up to date.
 */
#include "PlayerEngine.h"

#include "AudioDSPParameterGroup.h"
#include "AudioOutputController.h"
#include "playback/tap/VeskAudioMeterTap.h"

#include "platform/media/VeskMediaPlayer.h"
#include "platform/media/VeskPlayerItem.h"

#include <mutex>

namespace vesk {

namespace {

void sendGroup(VeskAudioMeterTap& tap, AudioDSPParameterGroup group, const AudioDSPConfiguration& c)
{
    switch (group) {
    case AudioDSPParameterGroup::Equalizer:
        tap.configureEqualizer(c.equalizerEnabled, c.equalizerPreampDB, c.equalizerBandGainsDB);
        return;
    case AudioDSPParameterGroup::Crossfeed:
        tap.configureCrossfeed(c.crossfeedEnabled, c.crossfeedAmount, c.crossfeedCutoffHz);
        return;
    case AudioDSPParameterGroup::Dither:
        tap.configureDither(c.ditherEnabled, c.ditherTargetBitDepth, c.noiseShaping);
        return;
    case AudioDSPParameterGroup::ChannelMixer:
        tap.configureChannelMixer(c.channelMixerEnabled, c.channelInputMap, c.channelGainsDB, c.channelMutes,
            c.channelSolos, c.channelPolarityInverted);
        return;
    }
}

} // namespace

// MARK: output policy

void PlayerEngine::setOutputPolicy(const std::optional<QString>& deviceUID, bool matchSampleRate, bool exclusiveMode)
{
    AudioOutputPolicy policy;
    if (deviceUID) {
        const QString trimmed = deviceUID->trimmed();
        // A blank UID is treated like none at all, so the policy names no device.
        if (!trimmed.isEmpty())
            policy.deviceUID = trimmed;
    }
    policy.matchSampleRate = matchSampleRate;
    policy.exclusiveMode = exclusiveMode;
    m_outputPolicy = policy;
    {
        // The inner scope frees the lock before applyOutputPolicy() below takes it again.
        std::lock_guard operation(m_outputController->operationLock());
        m_outputController->apply(policy);
    }
    if (m_currentTrack)
        applyOutputPolicy(*m_currentTrack);
}

void PlayerEngine::applyOutputPolicy(const Track& track)
{
    {
        std::lock_guard operation(m_outputController->operationLock());
        m_outputController->apply(m_outputPolicy);
    }
    // The file's rate is known once its item is open. Matching waits for it:
    // the item's ready report applies the policy again.
    const bool itemOpening = m_item && m_item->url() == track.url
        && m_item->status() == VeskPlayerItem::Status::Unknown;
    if (m_outputPolicy.matchSampleRate && itemOpening)
        return;
    std::optional<double> sourceRate;
    // The rate is used only if the open item belongs to this track, so an item left from another
    // track cannot lend its rate. An unknown rate of 0 is passed on as no value.
    if (m_item && m_item->url() == track.url && m_item->sourceSampleRate() > 0)
        sourceRate = m_item->sourceSampleRate();
    const std::optional<QString> warning = m_outputController->prepareOutput(track.url, sourceRate);
    if (warning && onOutputPolicyWarning)
        onOutputPolicyWarning(*warning);
}

void PlayerEngine::releaseOutputDevice()
{
    std::lock_guard operation(m_outputController->operationLock());
    m_outputController->releaseExclusiveMode();
}

// MARK: DSP

void PlayerEngine::applyDSPConfiguration(const AudioDSPConfiguration& configuration)
{
    if (configuration == m_dspConfiguration)
        return;
    // The second comparison catches input that differs from the stored settings only until it is
    // normalized, so no tap is reconfigured for it.
    const AudioDSPConfiguration normalized = configuration.normalized();
    if (normalized == m_dspConfiguration)
        return;
    // The new settings must be in the member before the push, which reads them there and compares
    // them with the previous ones.
    const AudioDSPConfiguration previous = std::exchange(m_dspConfiguration, normalized);
    pushDSPConfiguration(previous);
}

void PlayerEngine::pushDSPConfiguration(const std::optional<AudioDSPConfiguration>& previous)
{
    for (VeskAudioMeterTap* tap : {m_audioMeterTap.get(), m_preparedTap.get(), m_loopTap.get()}) {
        if (!tap)
            continue;
        const QList<AudioDSPParameterGroup> groups = previous
            ? changedDSPParameterGroups(*previous, m_dspConfiguration)
            : QList<AudioDSPParameterGroup>{};
        // A single changed group is sent alone. With several groups, or with no previous settings
        // to compare, the tap gets the whole configuration.
        if (groups.size() == 1)
            sendGroup(*tap, groups.first(), m_dspConfiguration);
        else
            tap->configureDSP(m_dspConfiguration);
    }
}

std::shared_ptr<VeskAudioMeterTap> PlayerEngine::makeConfiguredTap() const
{
    auto tap = std::make_shared<VeskAudioMeterTap>();
    tap->configureDSP(m_dspConfiguration);
    return tap;
}

// MARK: tap

void PlayerEngine::scheduleMeterTapInstall(VeskPlayerItem* item, QUuid generation)
{
    // The tap goes on once the item knows its audio (it is ready); until
    // then the install waits.
    if (!isCurrent(generation, item) && !(generation == m_playbackGeneration && item == m_item.get()))
        return;
    if (item->status() != VeskPlayerItem::Status::ReadyToPlay) {
        // Only an item still opening is worth waiting for; one in any other state that is not
        // ready leaves no install pending.
        m_meterTapInstallPending = item->status() == VeskPlayerItem::Status::Unknown;
        return;
    }
    m_meterTapInstallPending = false;
    m_meterTapInstallGeneration = QUuid::createUuid();
    releaseTap();
    m_audioMeterTap = std::make_shared<VeskAudioMeterTap>();
    // Passing no previous settings forces a full configuration, and doing it before setAudioTap()
    // means the item receives a tap that is already set up.
    pushDSPConfiguration(std::nullopt);
    item->setAudioTap(m_audioMeterTap);
    refreshMeterPresentationVisibility();
    // The new tap gets its metering state here, since the state set earlier went to the tap just
    // released.
    updateMeteringState();
}

void PlayerEngine::releaseTap()
{
    if (!m_audioMeterTap)
        return;
    m_audioMeterTap->setMeteringEnabled(false);
    // The item detaches it on the audio thread; the item may be gone already.
    if (m_item && m_player->currentItem() == m_item.get())
        m_item->setAudioTap(nullptr);
    m_audioMeterTap.reset();
}

} // namespace vesk
