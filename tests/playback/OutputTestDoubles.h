/*
 * Replaces the device list, the card reservation and the opening of outputs with in-memory
 * versions, so that tests can run output selection without sound hardware. A test fills the public
 * fields with devices, rates and error codes beforehand, and the overrides answer from them. The
 * reserver and the opener also record what was asked of them, in order, for the test to compare
 * afterwards. The exception is a rate query passed on to ALSA when the test asks for that.
 */
#pragma once

#include "playback/AudioDeviceReserver.h"
#include "playback/AudioOutputDeviceSource.h"
#include "playback/AudioOutputOpener.h"
#include "support/QtTestPrinters.h"

#include <QHash>
#include <QList>
#include <QString>

#include <cerrno>
#include <optional>
#include <ostream>

namespace vesk {
// GoogleTest finds this by argument-dependent lookup, so it belongs in the target's own namespace
// and not in vesk::test.
inline void PrintTo(const AudioOutputTarget& target, std::ostream* out)
{
    *out << "{" << target.deviceUid.toStdString() << ", " << target.pcmName.toStdString() << ", "
         << target.sampleRate << (target.exclusive ? ", exclusive}" : ", shared}");
}
} // namespace vesk

namespace vesk::test {

// A device table the test writes; rates by PCM name.
class TableDeviceSource : public AudioOutputDeviceSource {
public:
    QList<AlsaPlaybackDevice> devices;
    AlsaDeviceEnumerator::DefaultOutput defaultOut{true, QStringLiteral("Test Default")};
    QHash<QString, QList<AlsaRateRange>> rates;
    // When set, rates come from ALSA itself.
    bool askAlsaForRates = false;
    int rateQueries = 0;

    // A table shorter than maxDevices is returned whole; a longer one loses its last entries.
    QList<AlsaPlaybackDevice> playbackDevices(int maxDevices) override { return devices.mid(0, maxDevices); }
    AlsaDeviceEnumerator::DefaultOutput defaultOutput() override { return defaultOut; }
    std::optional<QList<AlsaRateRange>> acceptedSampleRates(const QString& pcmName) override
    {
        // Counted before the source of the answer is chosen, so queries passed to ALSA and those
        // without an answer count too.
        ++rateQueries;
        if (askAlsaForRates)
            return AlsaAudioOutputDeviceSource().acceptedSampleRates(pcmName);
        // A PCM missing from the table gives no answer at all, which differs from one listed with
        // an empty list of rates.
        if (!rates.contains(pcmName))
            return std::nullopt;
        return rates.value(pcmName);
    }
};

class RecordingReserver : public AudioDeviceReserver {
public:
    QList<QString> calls;          // "reserve 3", "release 3"
    int reserveError = 0;          // negative errno to fail reserving with
    int releaseError = 0;

    VeskStatus reserveCard(int card, const QString&) override
    {
        // Recorded before the error check, so a declined reservation still shows up in calls.
        calls.append(QStringLiteral("reserve %1").arg(card));
        if (reserveError)
            return VeskError{VeskError::Domain::Device, reserveError, {}, QStringLiteral("Declined.")};
        return {};
    }
    VeskStatus releaseCard(int card) override
    {
        calls.append(QStringLiteral("release %1").arg(card));
        if (releaseError)
            return VeskError{VeskError::Domain::Device, releaseError, {}, QStringLiteral("Not given back.")};
        return {};
    }
};

class RecordingOpener : public AudioOutputOpener {
public:
    QList<AudioOutputTarget> opened;   // every successful open, in order
    int closes = 0;
    std::optional<AudioOutputTarget> current;
    QHash<QString, int> failingPcms;          // PCM name -> ALSA error
    QHash<unsigned, int> failingRates;        // rate -> ALSA error

    VeskStatus openOutput(const AudioOutputTarget& target) override
    {
        // An error set for the PCM wins over one set for the rate. 0 means success, so an entry of
        // 0 acts like no entry.
        int error = failingPcms.value(target.pcmName, 0);
        if (!error)
            error = failingRates.value(target.sampleRate, 0);
        if (error)
            return VeskError{VeskError::Domain::Device, error, target.pcmName,
                QStringLiteral("The output device \u201C%1\u201D could not be opened.").arg(target.pcmName)};
        // Reached on success only: a failed open leaves both the list and the current target as
        // they were.
        opened.append(target);
        current = target;
        return {};
    }
    void closeOutput() override
    {
        // Counts calls, including those made while nothing is open.
        ++closes;
        current.reset();
    }
};

inline AlsaPlaybackDevice testCard(int card, const QString& id, const QString& name, int device = 0)
{
    return AlsaPlaybackDevice{card, id, name, device, QStringLiteral("Analog")};
}

} // namespace vesk::test
