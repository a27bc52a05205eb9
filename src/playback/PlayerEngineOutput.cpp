#include "PlayerEngine.h"

#include "AudioOutputController.h"
#include "playback/tap/VeskAudioMeterTap.h"

#include "platform/media/VeskMediaPlayer.h"
#include "platform/media/VeskPlayerItem.h"

#include <mutex>

namespace vesk {

namespace {

enum class DSPGroup { Equalizer, Crossfeed, Dither, ChannelMixer };

QList<DSPGroup> changedGroups(const AudioDSPConfiguration& a, const AudioDSPConfiguration& b)
{
    QList<DSPGroup> groups;
    if (a.equalizerEnabled != b.equalizerEnabled || a.equalizerPreampDB != b.equalizerPreampDB
        || a.equalizerBandGainsDB != b.equalizerBandGainsDB)
        groups.append(DSPGroup::Equalizer);
    if (a.crossfeedEnabled != b.crossfeedEnabled || a.crossfeedAmount != b.crossfeedAmount
        || a.crossfeedCutoffHz != b.crossfeedCutoffHz)
        groups.append(DSPGroup::Crossfeed);
    if (a.ditherEnabled != b.ditherEnabled || a.ditherTargetBitDepth != b.ditherTargetBitDepth
        || a.noiseShaping != b.noiseShaping)
        groups.append(DSPGroup::Dither);
    if (a.channelMixerEnabled != b.channelMixerEnabled || a.channelInputMap != b.channelInputMap
        || a.channelGainsDB != b.channelGainsDB || a.channelMutes != b.channelMutes
        || a.channelSolos != b.channelSolos || a.channelPolarityInverted != b.channelPolarityInverted)
        groups.append(DSPGroup::ChannelMixer);
    return groups;
}

void sendGroup(VeskAudioMeterTap& tap, DSPGroup group, const AudioDSPConfiguration& c)
{
    switch (group) {
    case DSPGroup::Equalizer:
        tap.configureEqualizer(c.equalizerEnabled, c.equalizerPreampDB, c.equalizerBandGainsDB);
        return;
    case DSPGroup::Crossfeed:
        tap.configureCrossfeed(c.crossfeedEnabled, c.crossfeedAmount, c.crossfeedCutoffHz);
        return;
    case DSPGroup::Dither:
        tap.configureDither(c.ditherEnabled, c.ditherTargetBitDepth, c.noiseShaping);
        return;
    case DSPGroup::ChannelMixer:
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
        if (!trimmed.isEmpty())
            policy.deviceUID = trimmed;
    }
    policy.matchSampleRate = matchSampleRate;
    policy.exclusiveMode = exclusiveMode;
    m_outputPolicy = policy;
    {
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
    // The file's rate is known once its item is open: a prepared item, or
    // the item of a track loaded again.
    std::optional<double> sourceRate;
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
    const AudioDSPConfiguration normalized = configuration.normalized();
    if (normalized == m_dspConfiguration)
        return;
    const AudioDSPConfiguration previous = std::exchange(m_dspConfiguration, normalized);
    pushDSPConfiguration(previous);
}

void PlayerEngine::pushDSPConfiguration(const std::optional<AudioDSPConfiguration>& previous)
{
    for (VeskAudioMeterTap* tap : {m_audioMeterTap.get(), m_preparedTap.get()}) {
        if (!tap)
            continue;
        const QList<DSPGroup> groups = previous ? changedGroups(*previous, m_dspConfiguration) : QList<DSPGroup>{};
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
        m_meterTapInstallPending = item->status() == VeskPlayerItem::Status::Unknown;
        return;
    }
    m_meterTapInstallPending = false;
    m_meterTapInstallGeneration = QUuid::createUuid();
    releaseTap();
    m_audioMeterTap = std::make_shared<VeskAudioMeterTap>();
    pushDSPConfiguration(std::nullopt);
    item->setAudioTap(m_audioMeterTap);
    refreshMeterPresentationVisibility();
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
