/*
 * Builds the strings that open a playback device through ALSA and the label that shows it, from
 * the stored fields.
 */
#include "AlsaPlaybackDevice.h"

namespace vesk {

QString AlsaPlaybackDevice::uid() const
{
    return QStringLiteral("hw:CARD=%1,DEV=%2").arg(cardId).arg(device);
}

QString AlsaPlaybackDevice::convertingPcmName() const
{
    return QStringLiteral("plughw:CARD=%1,DEV=%2").arg(cardId).arg(device);
}

QString AlsaPlaybackDevice::displayName() const
{
    const QString card = cardName.trimmed();
    const QString pcm = pcmName.trimmed();
    // A PCM name that repeats the card's is dropped; two blank names give an empty label.
    if (pcm.isEmpty() || pcm == card)
        return card;
    if (card.isEmpty())
        return pcm;
    return card + QStringLiteral(": ") + pcm;
}

} // namespace vesk
