/*
 * Builds the list of selectable outputs from a fresh read of the source, and the snapshot from
 * that list, so a snapshot's default name and its entries come from the same read.
 */
#include "AudioOutputManager.h"

#include "core/icu/IcuCollation.h"

#include <algorithm>
#include <utility>

namespace vesk {

namespace {

QString defaultOutputName(const AlsaDeviceEnumerator::DefaultOutput& output)
{
    return output.description.isEmpty() ? AudioOutputManager::kDefaultOutputName : output.description;
}

} // namespace

AudioOutputManager::AudioOutputManager(std::shared_ptr<AudioOutputDeviceSource> source)
    : m_source(std::move(source))
{
}

QList<AudioOutputDevice> AudioOutputManager::outputDevices() const
{
    QList<AudioOutputDevice> devices;
    const auto defaultOutput = m_source->defaultOutput();
    if (defaultOutput.defined)
        devices.append({kSystemDefaultOutputUid, defaultOutputName(defaultOutput), true});

    // The default entry takes one of the 1024 places, so with a default defined at most 1023 card
    // devices are added.
    for (const AlsaPlaybackDevice& device : m_source->playbackDevices(kMaxOutputDevices)) {
        if (devices.size() >= kMaxOutputDevices)
            break;
        const QString name = device.displayName();
        if (device.cardId.isEmpty() || name.isEmpty())
            continue;
        devices.append({device.uid(), name, false});
    }

    // The comparator puts the default first whatever its name; names are compared only between
    // entries of the same kind.
    std::stable_sort(devices.begin(), devices.end(), [](const AudioOutputDevice& a, const AudioOutputDevice& b) {
        if (a.isDefault != b.isDefault)
            return a.isDefault;
        return IcuCollation::compare(a.name, b.name) < 0;
    });
    return devices;
}

AudioOutputSnapshot AudioOutputManager::outputSnapshot() const
{
    AudioOutputSnapshot snapshot;
    snapshot.devices = outputDevices();
    const auto defaultEntry = std::find_if(snapshot.devices.cbegin(), snapshot.devices.cend(),
        [](const AudioOutputDevice& device) { return device.isDefault; });
    snapshot.defaultKnown = defaultEntry != snapshot.devices.cend();
    // The iterator may be read only when an entry was found, hence the fallback name otherwise.
    snapshot.currentOutputName = snapshot.defaultKnown ? defaultEntry->name : kCurrentOutputFallbackName;
    return snapshot;
}

// Searches the source's devices directly, so a device that outputDevices() leaves out for its
// empty name can still be found here.
std::optional<AlsaPlaybackDevice> AudioOutputManager::findDevice(const QString& uid) const
{
    if (uid.isEmpty())
        return std::nullopt;
    for (const AlsaPlaybackDevice& device : m_source->playbackDevices(kMaxOutputDevices))
        if (device.uid() == uid)
            return device;
    return std::nullopt;
}

} // namespace vesk
