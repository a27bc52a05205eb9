#pragma once

#include "support/WholeFile.h"

#include <QByteArray>
#include <QString>

namespace vesk::test {

// A small gradient image encoded by Qt's writer for `format` ("JPEG",
// "PNG", "TIFF", "WEBP"); empty when no writer is installed.
QByteArray encodedTestImage(const char* format, int width = 40, int height = 30);

// encodedTestImage's PNG gradient as HEIC, encoded by heif-enc at high
// quality; empty when that fails.
QByteArray encodedHeicTestImage(int width = 40, int height = 30);

// HEIC `bytes` whose header boxes claim `width` × `height` pixels while the
// coded picture stays as it is.
QByteArray heicClaimingSize(QByteArray bytes, quint32 width, quint32 height);

// A PNG of valid structure whose header claims `width` × `height` pixels
// and whose data holds almost nothing.
QByteArray pngClaimingSize(quint32 width, quint32 height);

} // namespace vesk::test
