// JPEG images, decoded through libjpeg into a bitmap: grey images become
// pf8bit with a 256-level grey palette, colour images (YCbCr, RGB, CMYK)
// pf24bit. libjpeg's fatal errors raise EInvalidGraphic with libjpeg's own
// message; its warnings (for example data that ends early) are not errors, and
// the picture keeps what libjpeg made of the data (see Warning). A load counts
// against the decode budget (budget.h), libjpeg's buffers included, and a
// file of more than MaxJpegScans scans is refused (jpeg_error.h).
#pragma once

#include <string>

#include "platform/graphics/bitmap.h"

namespace qz {

class TJPEGImage : public TBitmap {
public:
    static const TGraphicClass* StaticClass();
    const TGraphicClass* ClassType() const override;

    // Decodes the JPEG data from the stream's position to its end. On
    // failure the picture is unchanged.
    void LoadFromStream(TStream& stream) override;
    // Writing JPEG is not offered: raises EInvalidGraphicOperation.
    void SaveToStream(TStream& stream) override;

    // libjpeg's first warning of the last load that succeeded (for example
    // corrupt data it read past, or data that ended early); empty when it had
    // none.
    const std::string& Warning() const { return warning_; }

private:
    std::string warning_;
};

}  // namespace qz
