#pragma once

#include "AudioDeviceReserver.h"
#include "AudioOutputManager.h"
#include "AudioOutputOpener.h"
#include "AudioOutputPolicy.h"
#include "AudioOutputTarget.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <mutex>
#include <optional>

namespace vesk {

// Opens the output the policy asks for, carries out exclusive mode and
// sample-rate matching on it, and undoes both when the policy, the device or
// playback changes. Problems never fail an operation: each becomes a warning
// sentence and playback goes on, on the chosen device if it can be opened
// at all, else on the system default output.
//
// Exclusive mode asks a sound server to give up the card
// (org.freedesktop.ReserveDevice1), then opens the `hw:` device directly;
// releasing closes it and gives the card back. Sample-rate matching opens
// the device at the file's rate when it accepts it, else at the nearest rate
// it accepts; without matching the device runs at its own rate (the one
// nearest kPreferredOutputRateHz) and the player converts. The system
// default output takes each file at its own rate (ALSA's default converts).
// The output is reopened only when the device, the rate or the exclusivity
// changes, so files of the same rate play on without a gap.
//
// Every operation may be called from any thread (in practice the player
// engine's); `operationLock()` makes each a unit and may be held by the
// caller across several. Nothing is held across calls into the opener or the
// reserver except the operation lock.
class AudioOutputController {
public:
    // The rate an output runs at when no file dictates one; sound servers
    // run at it by default.
    static constexpr unsigned kPreferredOutputRateHz = 48000;

    // `reserver` and `opener` must outlive the controller.
    AudioOutputController(std::shared_ptr<AudioOutputDeviceSource> source,
        AudioDeviceReserver& reserver, AudioOutputOpener& opener);
    // Closes the output and gives back any reserved card.
    ~AudioOutputController();

    AudioOutputController(const AudioOutputController&) = delete;
    AudioOutputController& operator=(const AudioOutputController&) = delete;

    std::recursive_mutex& operationLock() { return m_operationLock; }

    // Stores the policy. Opens nothing: the next prepareOutput() does. When
    // the device changes or exclusive mode is switched off, the output is
    // closed and a reserved card given back at once.
    void apply(const AudioOutputPolicy& policy);

    // Makes the output ready for the file about to play: `sourceSampleRate`
    // is the rate the decoder reported for it (absent when it could not
    // tell). Returns the warnings, joined by one blank, or nothing when all
    // went as asked.
    std::optional<QString> prepareOutput(const QUrl& sourceUrl, std::optional<double> sourceSampleRate);

    // Closes the output and gives back a reserved card (at stop, when the
    // item fails, at shutdown). A card that cannot be given back stays
    // recorded and the next release tries again. The policy is kept.
    void releaseExclusiveMode();

    // To be called when the observer reports a change. When the device the
    // output is open on is gone, playback moves to the system default output
    // and the sentence saying so is returned; otherwise nothing happens.
    std::optional<QString> handleDevicesChanged();

    AudioOutputPolicy policy() const;
    // What the output is open on now, if anything.
    std::optional<AudioOutputTarget> openTarget() const;
    // The card reserved for exclusive playback, if any.
    std::optional<int> reservedCard() const;

private:
    std::optional<QString> applyPolicy(const QUrl& sourceUrl, std::optional<double> sourceSampleRate);
    std::optional<QList<AlsaRateRange>> acceptedRates(const AlsaPlaybackDevice& device);
    unsigned chooseRate(bool match, std::optional<double> sourceRate,
        const std::optional<QList<AlsaRateRange>>& rates, QStringList& warnings) const;
    void openWithFallbacks(AudioOutputTarget target, const AlsaPlaybackDevice* device, unsigned baseRate,
        const std::optional<QList<AlsaRateRange>>& rates, QStringList& warnings);
    bool tryOpen(const AudioOutputTarget& target, const std::optional<QList<AlsaRateRange>>& rates,
        VeskStatus* failure);
    void openSystemDefault(QStringList& warnings);
    void closeOutput();
    VeskStatus releaseReservation();

    AudioOutputManager m_manager;
    AudioDeviceReserver& m_reserver;
    AudioOutputOpener& m_opener;

    std::recursive_mutex m_operationLock;
    // Guards the fields below; held only to read or write them.
    mutable std::mutex m_lock;
    AudioOutputPolicy m_policy;
    std::optional<int> m_reservedCard;
    std::optional<AudioOutputTarget> m_openTarget;
    // The open device's rates, read before it was opened: a device that this
    // process holds open cannot be asked again.
    std::optional<QList<AlsaRateRange>> m_openRates;
};

} // namespace vesk
