// Feeds arbitrary bytes to the metafile reader and plays what it accepts onto
// a canvas of a few hundred pixels, text through Qt's engine (offscreen), as
// pictures are drawn. Built twice: QZ_ENHANCED 1 keeps only inputs that start
// like an enhanced metafile, 0 only the others (Windows metafiles), so that
// each target spends its time on one format. Every failure must be one of the
// library's exceptions; anything else is a finding.
#include <QGuiApplication>
#include <cstdint>
#include <span>

#include "platform/graphics/exceptions.h"
#include "platform/graphics/metafile.h"
#include "platform/qtgraphics/text_engine_qt.h"
#include "tests/fuzz/read_back.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static int argc = 3;
    static char name[] = "metafile_fuzz", option[] = "-platform", platform[] = "offscreen";
    static char* argv[] = {name, option, platform, nullptr};
    new QGuiApplication(argc, argv);
    qz::InstallQtTextEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bool enhanced = size >= 4 && data[0] == 1 && data[1] == 0 && data[2] == 0 && data[3] == 0;
    if (enhanced != (QZ_ENHANCED != 0))
        return -1;  // the other target's format
    qz::TMemoryStream stream(std::span<const std::uint8_t>(data, size));
    qz::TMetafile mf;
    try {
        mf.LoadFromStream(stream);
    } catch (const qz::Exception&) {
        return 0;
    }
    qz::TBitmap bitmap;
    bitmap.SetPixelFormat(qz::pf24bit);
    bitmap.SetSize(320, 240);
    try {
        mf.Draw(bitmap.Canvas(), qz::Rect(8, 6, 312, 234));
    } catch (const qz::Exception&) {
        // A bitmap beyond the decode budget may still be refused here.
    }
    fuzz::ReadBack(bitmap);
    qz::TMemoryStream out;
    mf.SaveToStream(out);
    return 0;
}
