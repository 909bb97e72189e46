// The canvas's text engine over QFont and QPainter: glyphs rendered without
// anti-aliasing, so a text pixel is either the font colour or untouched.
// Needs a QGuiApplication (Qt's font database). Only the part of a text that
// is asked for is painted, in an image counted in a running load (budget.h).
#pragma once

#include "platform/graphics/canvas.h"

namespace qz {

class QtTextEngine : public TTextEngine {
public:
    TTextMetric Metrics(const TLogFont& font) override;
    TSize Extent(const TLogFont& font, std::string_view text) override;
    TTextMask Render(const TLogFont& font, std::string_view text) override;
    TTextMask RenderPart(const TLogFont& font, std::string_view text, const TRect& area) override;
};

// Installs one process-wide QtTextEngine as the canvas's text engine.
void InstallQtTextEngine();

}  // namespace qz
