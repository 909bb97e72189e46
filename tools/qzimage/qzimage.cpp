// qzimage FILE [OUT.pam | OUT.tga]: loads a picture through the picture loader
// (so any registered format), prints "CLASS WIDTHxHEIGHT PIXELFORMAT" and,
// given OUT, writes the decoded pixels as a PAM file (RGB_ALPHA, MAXVAL 255;
// alpha 255 where the picture has none) or, for a name ending in ".tga", as a
// run-length compressed Targa file in the bitmap's own pixel format. On
// failure it prints the error and exits 1.
#include <cstdio>
#include <string>
#include <vector>

#include "imaging/ImageFormats.h"
#include "imaging/ImageFormatsTarga.h"
#include "platform/graphics/exceptions.h"
#include "platform/graphics/picture.h"
#include "platform/graphics/strings.h"

namespace {

void WritePam(const qz::TBitmap& bitmap, const std::string& fileName) {
    const int w = bitmap.Width(), h = bitmap.Height();
    std::string out = qz::Format(
        "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", {w, h});
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(w) * 4);
    for (int y = 0; y < h; ++y) {
        bitmap.ScanLineToBGRA(y, bgra.data());
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = bgra.data() + 4 * x;
            out += static_cast<char>(p[2]);
            out += static_cast<char>(p[1]);
            out += static_cast<char>(p[0]);
            out += static_cast<char>(p[3]);
        }
    }
    qz::TFileStream f(fileName, qz::fmCreate);
    f.WriteBuffer(out.data(), static_cast<std::int64_t>(out.size()));
}

void WriteTarga(const qz::TBitmap& bitmap, const std::string& fileName) {
    TTargaGraphic targa;
    targa.Assign(&bitmap);
    qz::TFileStream f(fileName, qz::fmCreate);
    targa.SaveToStream(f, true);
}

bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: qzimage FILE [OUT.pam | OUT.tga]\n");
        return 2;
    }
    RegisterImageFormats();
    try {
        qz::TPicture picture;
        picture.LoadFromFile(argv[1]);
        const qz::TBitmap* bitmap = picture.Bitmap();
        if (!bitmap)
            throw qz::EInvalidGraphic("The picture is not a bitmap");
        std::printf("%s %dx%d %s\n", bitmap->ClassType()->ClassName, bitmap->Width(),
                    bitmap->Height(), qz::PixelFormatName(bitmap->PixelFormat()));
        if (argc == 3 && EndsWith(argv[2], ".tga"))
            WriteTarga(*bitmap, argv[2]);
        else if (argc == 3)
            WritePam(*bitmap, argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
