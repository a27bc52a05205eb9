#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace vesk::test {

// A small PNG picture, as a cover the tag writers embed.
inline QByteArray smallPNG()
{
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace vesk::test
