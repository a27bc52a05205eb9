/*
 * Lists playback devices by walking the card indexes and opening each card's control interface
 * just long enough to query it. Separately, it looks up the default PCM in ALSA's configuration
 * and takes its description from the name hints.
 */
#include "AlsaDeviceEnumerator.h"

#include "AlsaDeviceControl.h"

#include <alsa/asoundlib.h>

#include <cstdlib>

namespace vesk::AlsaDeviceEnumerator {

namespace {

QString hintField(const void* hint, const char* field)
{
    // The returned string is the caller's to free; null means that the hint has no such field.
    char* value = snd_device_name_get_hint(hint, field);
    if (!value)
        return {};
    QString text = QString::fromUtf8(value);
    std::free(value);
    return text;
}

} // namespace

QList<AlsaPlaybackDevice> playbackDevices(int maxDevices)
{
    QList<AlsaPlaybackDevice> devices;
    int card = -1;
    while (devices.size() < maxDevices) {
        if (snd_card_next(&card) < 0 || card < 0)
            break;
        auto control = AlsaDeviceControl::open(card);
        if (!control.ok())
            continue;
        const QString id = control->cardId();
        if (id.isEmpty())
            continue;
        const QString cardName = control->cardName();
        // Passing on the remaining room keeps the total within the limit: with `maxDevices` 8 and
        // 6 found, this card may add 2.
        for (const AlsaPcmDeviceInfo& pcm : control->playbackDevices(maxDevices - int(devices.size())))
            devices.append({card, id, cardName, pcm.device, pcm.name});
    }
    return devices;
}

DefaultOutput defaultOutput()
{
    DefaultOutput result;
    // Re-read the configuration files when they changed since the last call.
    snd_config_update();
    snd_config_t* node = nullptr;
    result.defined = snd_config && snd_config_search(snd_config, "pcm.default", &node) >= 0;
    if (!result.defined)
        return result;

    void** hints = nullptr;
    // Without hints the default still counts as defined, only with an empty description.
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints)
        return result;
    for (void** hint = hints; *hint; ++hint) {
        if (hintField(*hint, "NAME") != QLatin1String("default"))
            continue;
        // A hint without IOID serves both directions, so only one limited to another direction
        // than output is passed over.
        const QString ioid = hintField(*hint, "IOID");
        if (!ioid.isEmpty() && ioid != QLatin1String("Output"))
            continue;
        result.description = hintField(*hint, "DESC").section(QLatin1Char('\n'), 0, 0).trimmed();
        break;
    }
    snd_device_name_free_hint(hints);
    return result;
}

} // namespace vesk::AlsaDeviceEnumerator
