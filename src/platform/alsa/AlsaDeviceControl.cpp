/*
 * Opens a card's ALSA control handle and reads the card's id, name and playback PCM devices
 * through it. The handle has one owner at a time: a move leaves null in the source, and the
 * queries answer null with empty results. Text is copied into QString before the ALSA structure
 * holding it is freed.
 */
#include "AlsaDeviceControl.h"

#include "AlsaDeviceError.h"

#include <alsa/asoundlib.h>

#include <memory>
#include <utility>

namespace vesk {

namespace {

struct CardInfoDeleter {
    void operator()(snd_ctl_card_info_t* info) const { snd_ctl_card_info_free(info); }
};
struct PcmInfoDeleter {
    void operator()(snd_pcm_info_t* info) const { snd_pcm_info_free(info); }
};

// Null when the allocation or the query fails. The structure gets its owner before the query, so a
// failed query frees it too.
std::unique_ptr<snd_ctl_card_info_t, CardInfoDeleter> readCardInfo(snd_ctl_t* handle)
{
    snd_ctl_card_info_t* info = nullptr;
    if (snd_ctl_card_info_malloc(&info) < 0)
        return {};
    std::unique_ptr<snd_ctl_card_info_t, CardInfoDeleter> owned(info);
    if (snd_ctl_card_info(handle, info) < 0)
        return {};
    return owned;
}

} // namespace

VeskResult<AlsaDeviceControl> AlsaDeviceControl::open(int card)
{
    const QString name = QStringLiteral("hw:%1").arg(card);
    snd_ctl_t* handle = nullptr;
    const int result = snd_ctl_open(&handle, name.toUtf8().constData(), 0);
    if (result < 0)
        return alsaDeviceError(result, name, QStringLiteral("be opened"));
    return AlsaDeviceControl(handle);
}

AlsaDeviceControl::AlsaDeviceControl(AlsaDeviceControl&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr))
{
}

AlsaDeviceControl& AlsaDeviceControl::operator=(AlsaDeviceControl&& other) noexcept
{
    // Without this check a self-move would close the handle and then keep the closed pointer.
    if (this != &other) {
        if (m_handle)
            snd_ctl_close(m_handle);
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

AlsaDeviceControl::~AlsaDeviceControl()
{
    if (m_handle)
        snd_ctl_close(m_handle);
}

QString AlsaDeviceControl::cardId() const
{
    const auto info = m_handle ? readCardInfo(m_handle) : nullptr;
    return info ? QString::fromUtf8(snd_ctl_card_info_get_id(info.get())) : QString();
}

QString AlsaDeviceControl::cardName() const
{
    const auto info = m_handle ? readCardInfo(m_handle) : nullptr;
    return info ? QString::fromUtf8(snd_ctl_card_info_get_name(info.get())) : QString();
}

QList<AlsaPcmDeviceInfo> AlsaDeviceControl::playbackDevices(int maxDevices) const
{
    QList<AlsaPcmDeviceInfo> devices;
    if (!m_handle || maxDevices <= 0)
        return devices;
    snd_pcm_info_t* raw = nullptr;
    if (snd_pcm_info_malloc(&raw) < 0)
        return devices;
    std::unique_ptr<snd_pcm_info_t, PcmInfoDeleter> info(raw);

    // -1 asks for the first device, and ALSA sets it again after the last: with devices 0 and 3
    // the calls give 0, 3, -1. Skipped devices do not count towards `maxDevices`.
    int device = -1;
    while (devices.size() < maxDevices) {
        if (snd_ctl_pcm_next_device(m_handle, &device) < 0 || device < 0)
            break;
        // These three fields select what snd_ctl_pcm_info describes, so they are set again before
        // each query.
        snd_pcm_info_set_device(raw, static_cast<unsigned>(device));
        snd_pcm_info_set_subdevice(raw, 0);
        snd_pcm_info_set_stream(raw, SND_PCM_STREAM_PLAYBACK);
        // A device without a playback stream answers -ENOENT here.
        if (snd_ctl_pcm_info(m_handle, raw) < 0)
            continue;
        devices.append({device, QString::fromUtf8(snd_pcm_info_get_name(raw))});
    }
    return devices;
}

} // namespace vesk
