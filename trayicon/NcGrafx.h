// NcGrafx: the component library's stateless drawing routines. Transparent,
// tiled, centred, stretched and flipped bitmaps; gradients in ten directions
// built from solid bands; trapezoid geometry and bevelled trapezoid borders;
// and a control's parent painted under the control. Every routine draws on
// a canvas handed in by the caller; its temporary bitmaps are its own and
// go on every path.
#pragma once

#include <array>
#include <cstdint>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "trayicon/NcCommon.h"

class QWidget;

enum TGradientDirection : std::uint8_t {
    gdDiagonalUp,
    gdDiagonalDown,
    gdHorizontalEnd,
    gdHorizontalCenter,
    gdHorizontalBox,
    gdVerticalEnd,
    gdVerticalCenter,
    gdVerticalBox,
    gdSquareBox,
    gdBigSquareBox,
};

// Top-left, top-right, bottom-right, bottom-left.
using TTrap = std::array<qz::TPoint, 4>;
enum TTrapShape : std::uint8_t { tsLeft, tsCenter, tsRight };
enum TTrapDirect : std::uint8_t { tdLargeToSmall, tdSmallToLarge };
enum TTrapBevelStyle : std::uint8_t { bsNone, bsLowered, bsRaised };

// ---- bitmaps ---------------------------------------------------------------------

// The source rectangle stretched to the destination; pixels of the
// transparent colour leave the canvas as it was.
void DrawFullTransparentBitmap(qz::TCanvas& canvas, qz::TBitmap& bitmap, const qz::TRect& dest,
                               const qz::TRect& source, TColor transparentColor);
// The same through a mask ANDed and the picture ORed onto the canvas.
void DrawTransparentBitmap(qz::TCanvas& canvas, qz::TBitmap& bitmap, const qz::TRect& dest,
                           const qz::TRect& source, TColor transparentColor);
void TileTransparentBitmap(qz::TCanvas& canvas, qz::TBitmap& bitmap, const qz::TRect& rect,
                           TColor transparentColor);
void StretchTransparentBitmap(qz::TCanvas& canvas, qz::TBitmap& bitmap, const qz::TRect& rect,
                              TColor transparentColor);
// Tiles from the rectangle's corner, cut at its right and bottom.
void TileBitmap(qz::TCanvas& canvas, qz::TBitmap& bitmap, const qz::TRect& rect);
// Tiles aligned to the canvas origin.
void TileRealizedBitmap(qz::TCanvas& canvas, qz::TBitmap& bitmap, const qz::TRect& rect);
void CenterBitmap(qz::TCanvas& canvas, qz::TBitmap& bitmap, const qz::TRect& rect);
void StretchBitmap(qz::TCanvas& canvas, qz::TBitmap& bitmap, const qz::TRect& rect);
// Upside down.
void FlipBitmap(qz::TBitmap& bitmap);
// The parent's own painting (background, no children) under the control,
// on a canvas whose logical origin is the control's top-left corner. With
// invalidateParent, a parent that is not a window is repainted afterwards.
void DrawParentImage(QWidget* control, qz::TCanvas& canvas, bool invalidateParent = false);

// ---- gradients ---------------------------------------------------------------------

// A gradient over `rect` (corners in either order), painted in bands of at
// least the length the colour count asks for (see NcGrafx.cpp).
void PaintGradient(qz::TCanvas& canvas, const qz::TRect& rect, TGradientDirection direction,
                   TColor startColor, TColor stopColor, std::uint8_t colorCount = 255);
void FillGrad(qz::TCanvas& dc, int x, int y, int size, TColor first, TColor second,
              std::uint8_t colorCount);
void FillGradRect(qz::TCanvas& dc, int width, int height, int xInset, int yInset, TColor first,
                  TColor second, std::uint8_t colorCount);
void FillGradDiag(qz::TCanvas& dc, int width, int height, TColor first, TColor second,
                  std::uint8_t colorCount);
void BitFillBlit(qz::TCanvas& dc, int x, int y, int fullWidth, int fullHeight, int filledWidth,
                 int filledHeight, std::uint32_t rop);
void BoxBitMirrorBlit(qz::TCanvas& dc, int x, int y, std::uint32_t rop, int height, int width);

// ---- trapezoids ---------------------------------------------------------------------

void SetTrapezoid(TTrap& trap, const qz::TRect& rect, int size, TTrapShape shape,
                  TDirection direction, TTrapDirect trapDirect);
TTrap AdjustTrapezoid(const TTrap& trap, const qz::TRect& rect, TDirection direction);
// The point of the line p1-p2 at p3's x (dirLeft, dirRight) or y (dirUp,
// dirDown).
void Intersect(qz::TPoint p1, qz::TPoint p2, qz::TPoint p3, qz::TPoint& result,
               TDirection direction);
void InflateTrapezoid(TTrap& trap, int amount);
void DrawTrapezoidBorder(qz::TCanvas& canvas, const TTrap& trap, TTrapBevelStyle style, int width);
