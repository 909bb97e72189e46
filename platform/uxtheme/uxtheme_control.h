// Test control of the visual-styles stand-in (libuxtheme.so): its state,
// its colour tables and what was asked of it. A test links the library; the
// program's run-time loading of the same file then shares this state.
#pragma once

#include <cstdint>

#include "platform/graphics/types.h"

extern "C" {
// Back to the state as loaded: styles from QZWLAN_VISUALSTYLES, application
// properties 7, the built-in colour table, no calls counted. Open theme
// handles stay open.
void QzUxReset();
void QzUxSetThemeActive(int active);
void QzUxSetAppThemed(int themed);
void QzUxSetAppProperties(std::uint32_t properties);
// The answer of GetThemeColor for a class, part and property (any state);
// clNone takes the entry out, so that the query fails.
void QzUxSetColor(const char* themeClass, int part, int propId, qz::TColor color);
// How often a function of the library was called since the last reset.
int QzUxCallCount(const char* function);
// Theme handles opened and not closed.
int QzUxOpenHandles();
// The colours DrawThemeBackground uses for a part in a state; false for an
// unknown class.
int QzUxPartColors(const char* themeClass, int part, int state, qz::TColor* fill,
                   qz::TColor* frame);
}
