/*
 * Turns a track identity of any length into a fixed-length D-Bus object path by hashing it.
 */
#include "VeskMprisMetadata.h"

#include <QCryptographicHash>

namespace vesk {

QString veskMprisTrackObjectPath(const QString& trackIdentity)
{
    // Hex digits are allowed in an object path; the identity's own characters may not be.
    const QByteArray digest = QCryptographicHash::hash(
        trackIdentity.normalized(QString::NormalizationForm_C).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("/com/quenmar/audio/track/") + QString::fromLatin1(digest.toHex());
}

} // namespace vesk
