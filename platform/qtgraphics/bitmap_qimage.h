// TBitmap to QImage, for showing pictures in Qt widgets.
#pragma once

#include <QImage>

#include "platform/graphics/bitmap.h"

namespace qz {

// A QImage (Format_ARGB32) with the bitmap's pixels. Alpha comes from
// 32-bit bitmaps whose alpha is defined, unless every pixel's alpha is 0
// (then the image is opaque); a transparent bitmap shows its transparent
// colour as fully transparent. An empty bitmap gives a null QImage.
QImage BitmapToQImage(const TBitmap& bitmap);

// The image's colours into `bitmap`, which becomes pf24bit of the image's
// size; alpha is dropped. A null image empties it.
void QImageToBitmap(const QImage& image, TBitmap& bitmap);

}  // namespace qz
