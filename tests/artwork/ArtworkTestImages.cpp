/*
 * Builds image bytes in memory for the artwork tests, both sound pictures and ones whose headers
 * lie about their size. Qt's writer encodes a gradient, and the HEIC variant passes that PNG
 * through heif-enc by way of a scratch folder. The lying PNG is put together chunk by chunk, while
 * the lying HEIC is made by patching the size fields of bytes the caller supplies. The encoders
 * report failure as an empty array and give no other error.
 */
#include "ArtworkTestImages.h"

#include "support/TestSupport.h"
#include "support/ToolProcess.h"

#include <QBuffer>
#include <QImage>
#include <QtEndian>

namespace vesk::test {

namespace {

// Bitwise CRC-32 in the reflected form PNG uses: 0u - (crc & 1u) is all ones or zero, so the
// polynomial is mixed in only when the bit shifted out was set.
quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The length counts `data` alone, while the CRC covers the type and the data.
QByteArray pngChunk(const char* type, const QByteArray& data)
{
    QByteArray typed = QByteArray(type) + data;
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    chunk += typed;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(crc32(typed), crc.data());
    return chunk + crc;
}

} // namespace

QByteArray encodedTestImage(const char* format, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 128));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        return {};
    return bytes;
}

QByteArray pngClaimingSize(quint32 width, quint32 height)
{
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(width, header.data());
    qToBigEndian<quint32>(height, header.data() + 4);
    header[8] = 8;  // bit depth
    header[9] = 6;  // RGBA
    // One empty zlib stream: the rows it should hold are missing.
    const QByteArray idat = QByteArray::fromHex("789c030000000001");
    return QByteArray::fromHex("89504e470d0a1a0a") + pngChunk("IHDR", header) + pngChunk("IDAT", idat)
        + pngChunk("IEND", {});
}

QByteArray encodedHeicTestImage(int width, int height)
{
    const QString folder = makeScratchFolder(QStringLiteral("heic"));
    const QString png = folder + QStringLiteral("/in.png");
    const QString heic = folder + QStringLiteral("/in.heic");
    if (!writeWholeFile(png, encodedTestImage("PNG", width, height)))
        return {};
    if (runTool(QStringLiteral("heif-enc"), {QStringLiteral("-q"), QStringLiteral("95"), QStringLiteral("-o"), heic, png})
        != 0)
        return {};
    return readWholeFile(heic);
}

QByteArray heicClaimingSize(QByteArray bytes, quint32 width, quint32 height)
{
    // Every image spatial extent box: "ispe", version and flags, width, height.
    for (qsizetype at = bytes.indexOf("ispe"); at >= 0 && at + 16 <= bytes.size(); at = bytes.indexOf("ispe", at + 4)) {
        qToBigEndian<quint32>(width, bytes.data() + at + 8);
        qToBigEndian<quint32>(height, bytes.data() + at + 12);
    }
    return bytes;
}

} // namespace vesk::test
