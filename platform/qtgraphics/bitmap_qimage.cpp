/*
 * Converts pixels between TBitmap and QImage: BitmapToQImage copies each row as BGRA and then
 * fixes alpha (opaque when none is set, zero on the transparent colour); QImageToBitmap brings any
 * image to RGB32 and writes three bytes per pixel.
 */
#include "platform/qtgraphics/bitmap_qimage.h"

#include <cstring>

namespace qz {

QImage BitmapToQImage(const TBitmap& bitmap) {
    if (bitmap.Empty())
        return {};
    const int w = bitmap.Width(), h = bitmap.Height();
    QImage image(w, h, QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    // Becomes true at the first non-zero alpha byte; after that, rows are still copied but no
    // longer checked.
    bool anyAlpha = false;
    for (int y = 0; y < h; ++y) {
        auto* line = image.scanLine(y);
        // ARGB32 is blue, green, red, alpha in memory on little-endian hosts.
        bitmap.ScanLineToBGRA(y, line);
        for (int x = 0; x < w && !anyAlpha; ++x)
            anyAlpha = line[4 * x + 3] != 0;
    }
    // When every alpha byte is 0, every pixel is made opaque instead of invisible.
    if (!anyAlpha) {
        for (int y = 0; y < h; ++y) {
            auto* line = image.scanLine(y);
            for (int x = 0; x < w; ++x)
                line[4 * x + 3] = 255;
        }
    }
    const TColor key = bitmap.TransparentColor();
    // Only a key whose top byte is zero is compared; each pixel matching its blue, green and red
    // gets alpha 0.
    if (bitmap.Transparent() && (key & 0xFF000000) == 0) {
        for (int y = 0; y < h; ++y) {
            auto* line = image.scanLine(y);
            for (int x = 0; x < w; ++x) {
                std::uint8_t* p = line + 4 * x;
                if (p[0] == GetBValue(key) && p[1] == GetGValue(key) && p[2] == GetRValue(key))
                    p[3] = 0;
            }
        }
    }
    return image;
}

void QImageToBitmap(const QImage& image, TBitmap& bitmap) {
    bitmap.Clear();
    if (image.isNull())
        return;
    // RGB32 gives one QRgb per pixel whatever the source format, so each pixel needs a single
    // read.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(rgb.width(), rgb.height());
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        auto* out = static_cast<std::uint8_t*>(bitmap.ScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            out[3 * x] = static_cast<std::uint8_t>(qBlue(in[x]));
            out[3 * x + 1] = static_cast<std::uint8_t>(qGreen(in[x]));
            out[3 * x + 2] = static_cast<std::uint8_t>(qRed(in[x]));
        }
    }
}

}  // namespace qz
