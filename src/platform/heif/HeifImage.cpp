/*
 * Recognises HEVC-coded HEIF stills from their leading bytes and decodes the primary image into a
 * QImage. The decoder runs the type check itself, so callers need not do it first. The pixel limit
 * is applied to the declared size before decoding and to the real size after it. Every libheif
 * object is held by a unique_ptr with its own release call, so each early return frees what was
 * acquired.
 */
#include "HeifImage.h"

#include <libheif/heif.h>

#include <climits>
#include <cstring>
#include <memory>

namespace vesk::heif {

namespace {

struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};

// libheif's own type check needs this many bytes before it answers.
constexpr qsizetype kTypeBoxBytes = 12;

VeskError unreadable()
{
    return VeskError::decoding(QStringLiteral("The HEIC picture could not be read."));
}

} // namespace

bool isHeicData(const QByteArray& bytes)
{
    if (bytes.size() < kTypeBoxBytes)
        return false;
    // libheif takes the length as an int, so larger arrays are clamped to INT_MAX instead of
    // wrapping to a negative length.
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    if (heif_check_filetype(data, int(std::min<qsizetype>(bytes.size(), INT_MAX))) != heif_filetype_yes_supported)
        return false;
    // AVIF shares the container; only HEVC-coded stills are taken here.
    const char* mime = heif_get_file_mime_type(data, int(std::min<qsizetype>(bytes.size(), INT_MAX)));
    return mime && (std::strcmp(mime, "image/heic") == 0 || std::strcmp(mime, "image/heif") == 0);
}

VeskResult<QImage> decodeHeicImage(const QByteArray& bytes, qint64 maximumPixels)
{
    if (!isHeicData(bytes))
        return unreadable();
    // The context reads straight from the caller's bytes without copying them, so they must stay
    // unchanged until this function returns.
    std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context)
        return unreadable();
    // Reading the context parses the boxes only; no picture data is decoded.
    if (heif_context_read_from_memory_without_copy(context.get(), bytes.constData(), size_t(bytes.size()), nullptr).code
        != heif_error_Ok)
        return unreadable();
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok || !rawHandle)
        return unreadable();
    std::unique_ptr<heif_image_handle, HandleRelease> handle(rawHandle);

    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0)
        return unreadable();
    // The product is taken in 64 bits: 50,000 by 50,000 is 2,500,000,000, which overflows a 32-bit
    // int. Testing here spares the memory and time of decoding an oversized picture.
    if (qint64(width) * qint64(height) > maximumPixels) {
        return VeskError::decoding(QStringLiteral("The HEIC picture is larger than %1 megapixels.")
                                       .arg(maximumPixels / 1'000'000));
    }

    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr).code
            != heif_error_Ok
        || !rawImage)
        return unreadable();
    std::unique_ptr<heif_image, ImageRelease> image(rawImage);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int decodedWidth = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int decodedHeight = heif_image_get_height(image.get(), heif_channel_interleaved);
    const int bytesPerPixel = alpha ? 4 : 3;
    // Each row must hold all its pixels, or the copy below would read past it: 100 RGB pixels need
    // a stride of at least 300 bytes.
    if (!plane || decodedWidth <= 0 || decodedHeight <= 0 || stride < decodedWidth * bytesPerPixel
        || qint64(decodedWidth) * qint64(decodedHeight) > maximumPixels)
        return unreadable();

    QImage rows(decodedWidth, decodedHeight, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (rows.isNull())
        return unreadable();
    // Rows are copied one by one because the two strides may differ: 101 RGB pixels take 303
    // bytes, which QImage pads to 304.
    for (int y = 0; y < decodedHeight; ++y)
        std::memcpy(rows.scanLine(y), plane + qsizetype(y) * stride, size_t(decodedWidth) * size_t(bytesPerPixel));
    return rows.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

} // namespace vesk::heif
