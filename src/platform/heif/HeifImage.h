#pragma once

#include "core/VeskResult.h"

#include <QByteArray>
#include <QImage>

namespace vesk::heif {

// Whether `bytes` hold a HEIF still image coded as HEIC (the format phone
// cameras write), which Qt's image readers here cannot read. Only the
// file's leading type box is looked at. Any thread.
bool isHeicData(const QByteArray& bytes);

// The primary image of HEIC `bytes`, with the rotation and mirroring the
// file states applied, as the QImage other formats give: RGB32, or ARGB32
// when the picture has transparency. The size is read from the file's
// header first, and a picture of more than `maximumPixels` is refused
// without decoding anything. Failures are sentences for the user. Any
// thread; blocking.
VeskResult<QImage> decodeHeicImage(const QByteArray& bytes, qint64 maximumPixels);

} // namespace vesk::heif
