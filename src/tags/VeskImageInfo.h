#pragma once

#include <QByteArray>
#include <QString>

namespace vesk {

// What a picture frame or block says about its image: the MIME type sniffed
// from the first bytes ("image/jpeg" when unknown) and the size and colour
// depth in bits per pixel as the image reports them (0, 0 and 24 when it
// does not open).
struct VeskImageInfo {
    QString mimeType;
    qint64 width = 0;
    qint64 height = 0;
    qint64 bitsPerPixel = 24;

    static QString sniffMimeType(const QByteArray& data);
    static VeskImageInfo describe(const QByteArray& data);
};

} // namespace vesk
