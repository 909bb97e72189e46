/*
 * Answers the display-position query from the current air's display rectangle, copied field by
 * field into the caller's four-element array.
 */
#include "platform/lcdbridge/lcdbridge.h"

#include "platform/sim/sim_core.h"

extern "C" int Get5LCDRectPos(std::int32_t* rect) {
    qz::sim::Session s("Get5LCDRectPos", qz::sim::ArgPtr(rect));
    const auto& display = s->CurrentAir().display;
    if (rect == nullptr || !display)
        return 0;
    rect[0] = display->left;
    rect[1] = display->top;
    rect[2] = display->right;
    rect[3] = display->bottom;
    return 1;
}
