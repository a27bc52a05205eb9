/*
 * Confirms under a lock that a requested output can still be found, and turns a lost one into an
 * error that names it; no audio is routed here.
 */
#include "state/outputs/AudioOutputSwitchCoordinator.h"

namespace vesk {

AudioOutputSwitchCoordinator::AudioOutputSwitchCoordinator(AudioOutputManager manager)
    : m_manager(std::move(manager))
{
}

VeskResult<AudioOutputSwitchCoordinator::Outcome> AudioOutputSwitchCoordinator::switchOutput(
    const AudioOutputDevice& device, quint64 sequence)
{
    std::lock_guard locker(m_lock);
    if (sequence < m_highestSequence)
        return Outcome::dropped;
    // Raised before the presence check, so a failed request still outdates lower numbers: after 5
    // fails, 4 is dropped, while a second 5 is checked again.
    m_highestSequence = sequence;
    const bool present = device.uid == kSystemDefaultOutputUid
        ? m_manager.source().defaultOutput().defined
        : m_manager.findDevice(device.uid).has_value();
    if (!present) {
        const QString name = device.name.isEmpty() ? QStringLiteral("selected device") : device.name;
        VeskError error{VeskError::Domain::Device, 0, {},
            QStringLiteral("Could not switch ALSA audio output to %1.").arg(name)};
        return error;
    }
    return Outcome::switched;
}

} // namespace vesk
