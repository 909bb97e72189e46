// A text engine of fixed cells, so that pictures holding text can be
// computed outside the program (menu_golden.py draws the same): every
// character is 6 x 13 pixels, its glyph the pixels of a 5 x 9 box from row 2
// where (x + y + code) % 3 == 0, a bold one the whole box.
#pragma once

#include <string_view>

#include "platform/graphics/canvas.h"

namespace qz::test {

class CellTextEngine : public TTextEngine {
public:
    static constexpr int kWidth = 6, kHeight = 13, kAscent = 10;

    TTextMetric Metrics(const TLogFont& font) override {
        TTextMetric tm;
        tm.tmHeight = kHeight;
        tm.tmAscent = kAscent;
        tm.tmDescent = kHeight - kAscent;
        tm.tmAveCharWidth = kWidth;
        tm.tmMaxCharWidth = kWidth;
        tm.tmWeight = font.lfWeight;
        return tm;
    }
    TSize Extent(const TLogFont&, std::string_view text) override {
        return {kWidth * static_cast<int>(text.size()), kHeight};
    }
    TTextMask Render(const TLogFont& font, std::string_view text) override {
        TTextMask mask;
        mask.Width = kWidth * static_cast<int>(text.size());
        mask.Height = kHeight;
        mask.Bits.assign(static_cast<std::size_t>(mask.Width * mask.Height), 0);
        const bool bold = font.lfWeight >= FW_BOLD;
        for (std::size_t n = 0; n < text.size(); ++n) {
            const int code = static_cast<unsigned char>(text[n]);
            for (int y = 2; y < 11; ++y) {
                for (int x = 0; x < 5; ++x) {
                    if (bold || (x + y + code) % 3 == 0)
                        mask.Bits[static_cast<std::size_t>(y * mask.Width) + n * kWidth +
                                  static_cast<std::size_t>(x)] = 1;
                }
            }
        }
        return mask;
    }
};

}  // namespace qz::test
