/*
 * Builds a Device error that keeps ALSA's code and puts its reason into the message; `action` must
 * read on from "could not", as "be opened" does.
 */
#include "AlsaDeviceError.h"

#include <alsa/asoundlib.h>

namespace vesk {

VeskError alsaDeviceError(int alsaError, const QString& pcmName, const QString& action)
{
    const QString reason = QString::fromLocal8Bit(snd_strerror(alsaError));
    return VeskError{VeskError::Domain::Device, alsaError, pcmName,
        QStringLiteral("The output device \u201C%1\u201D could not %2 (ALSA error %3: %4).")
            .arg(pcmName, action, QString::number(alsaError), reason)};
}

} // namespace vesk
