// Feeds arbitrary bytes to the graphics layer's icon reader (directory,
// bitmap images with masks, PNG images through the image library's PNG
// reader), then draws and saves what loaded. Every failure must be one of the
// library's exceptions; anything else is a finding.
#include <cstdint>
#include <span>

#include "imaging/ImageFormats.h"
#include "platform/graphics/exceptions.h"
#include "platform/graphics/icon.h"
#include "tests/fuzz/read_back.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    RegisterImageFormats();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qz::TMemoryStream stream(std::span<const std::uint8_t>(data, size));
    qz::TIcon icon;
    try {
        icon.LoadFromStream(stream);
    } catch (const qz::Exception&) {
        return 0;
    }
    fuzz::ReadBack(icon.Image());
    qz::TBitmap target;
    target.SetPixelFormat(qz::pf24bit);
    target.SetSize(7, 5);
    target.Canvas().StretchDraw(qz::Rect(6, 0, -1, 5), icon);
    qz::TMemoryStream saved;
    icon.SaveToStream(saved);
    return 0;
}
