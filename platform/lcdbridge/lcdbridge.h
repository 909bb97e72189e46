// LcdBridge (libLcdBridge.so): where the keyboard's small display sits.
#pragma once

#include <cstdint>

extern "C" {
// Fills rect[0..3] with left, top, right, bottom in screen coordinates from
// the air; 1 then. 0, with rect untouched, when the air names no display.
int Get5LCDRectPos(std::int32_t* rect);
}
