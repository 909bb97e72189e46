// The calls of the drawing reference file (drawing_golden.py) made on a
// canvas: one line's routine name and arguments.
#pragma once

#include <string>
#include <vector>

#include "platform/graphics/bitmap.h"

namespace drawing_calls {

// The test's source pictures, as pattern() of the script makes them.
void Pattern(qz::TBitmap& bitmap, int width, int height);
// Runs one call; border routines add the rectangle they return.
void Run(qz::TCanvas& canvas, const std::vector<std::string>& call,
         std::vector<qz::TRect>& results);

}  // namespace drawing_calls
