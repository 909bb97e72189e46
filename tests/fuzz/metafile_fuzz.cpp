// Feeds arbitrary bytes to the metafile reader and plays what it accepts onto
// a small canvas. Built twice: QZ_ENHANCED 1 keeps only inputs that start like
// an enhanced metafile, 0 only the others (Windows metafiles), so that each
// target spends its time on one format. Every failure must be one of the
// library's exceptions; anything else is a finding.
#include <cstdint>
#include <span>

#include "platform/graphics/exceptions.h"
#include "platform/graphics/metafile.h"
#include "tests/fuzz/read_back.h"

namespace {

// Text of any font as an empty mask of the text's extent: the player's use of
// the engine is what is fuzzed, not glyphs.
class NoGlyphs : public qz::TTextEngine {
public:
    qz::TTextMetric Metrics(const qz::TLogFont& f) override {
        qz::TTextMetric m;
        m.tmHeight = f.lfHeight < 0 ? -f.lfHeight : f.lfHeight;
        m.tmAscent = m.tmHeight;
        return m;
    }
    qz::TSize Extent(const qz::TLogFont& f, std::string_view text) override {
        return qz::TSize{static_cast<int>(text.size()) * 4, Metrics(f).tmHeight};
    }
    qz::TTextMask Render(const qz::TLogFont&, std::string_view) override { return {}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bool enhanced = size >= 4 && data[0] == 1 && data[1] == 0 && data[2] == 0 && data[3] == 0;
    if (enhanced != (QZ_ENHANCED != 0))
        return -1;  // the other target's format
    static NoGlyphs engine;
    qz::SetTextEngine(&engine);
    qz::TMemoryStream stream(std::span<const std::uint8_t>(data, size));
    qz::TMetafile mf;
    try {
        mf.LoadFromStream(stream);
    } catch (const qz::Exception&) {
        return 0;
    }
    qz::TBitmap bitmap;
    bitmap.SetPixelFormat(qz::pf24bit);
    bitmap.SetSize(48, 40);
    try {
        mf.Draw(bitmap.Canvas(), qz::Rect(2, 3, 46, 37));
    } catch (const qz::Exception&) {
        // A bitmap beyond the decode budget may still be refused here.
    }
    fuzz::ReadBack(bitmap);
    qz::TMemoryStream out;
    mf.SaveToStream(out);
    return 0;
}
