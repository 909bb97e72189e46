#include "trayicon/NcGrafx.h"

#include <QImage>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/qtgraphics/bitmap_qimage.h"

using qz::TBitmap;
using qz::TCanvas;
using qz::TPoint;
using qz::TRect;

namespace {

TColor Rgb(TColor c) {
    return qz::ColorToRGB(c) & 0xFFFFFF;
}

// A pf24bit scratch bitmap; its pixels start black.
void MakeScratch(TBitmap& b, int width, int height) {
    b.SetPixelFormat(qz::pf24bit);
    b.SetSize(width, height);
}

// Colour stepping in 16.16 fixed point per channel: from `start` toward
// `target` by (target - start) div (steps + 1) a step, so the target itself
// is never reached.
class Stepper {
public:
    Stepper(TColor start, TColor target, std::int64_t steps) {
        const int shifts[3] = {0, 8, 16};
        for (int i = 0; i < 3; ++i) {
            const std::int64_t s = (start >> shifts[i]) & 0xFF, t = (target >> shifts[i]) & 0xFF;
            value_[i] = s << 16;
            delta_[i] = ((t << 16) - (s << 16)) / (steps + 1);
        }
    }
    TColor Color() const {
        return qz::RGB(static_cast<std::uint8_t>(value_[0] >> 16),
                       static_cast<std::uint8_t>(value_[1] >> 16),
                       static_cast<std::uint8_t>(value_[2] >> 16));
    }
    void Next() {
        for (int i = 0; i < 3; ++i)
            value_[i] += delta_[i];
    }

private:
    std::int64_t value_[3] = {};
    std::int64_t delta_[3] = {};
};

// Bands of the colour count: a step joins the current band while its colour
// equals the band's or the band holds fewer than m + 1 steps; a band is
// painted in the colour of its first step.
class Bands {
public:
    Bands(std::uint8_t count, int numerator)
        : m_(std::max((count <= 8 ? count : numerator / count + 1) - 1, 0)) {}
    TColor Take(TColor step) {
        if (length_ == 0 || step == band_ || length_ < m_ + 1) {
            if (length_ == 0)
                band_ = step;
            ++length_;
        } else {
            band_ = step;
            length_ = 1;
        }
        return band_;
    }

private:
    int m_;
    TColor band_ = 0;
    int length_ = 0;
};

void Fill(TCanvas& dc, const TRect& r, TColor color) {
    dc.Brush.Color = color;
    dc.Brush.Style = qz::bsSolid;
    dc.FillRect(r);
}

// One run of FillGrad: indexes `from` down to `to` (pixel index - 1), the
// first in `start`, stepping toward `target`; 8-pixel-deep strips across.
void GradRun(TCanvas& dc, bool alongX, int from, int to, TColor start, TColor target,
             std::uint8_t count) {
    if (from < to)
        return;
    Stepper color(start, target, from - to);
    Bands bands(count, 255);
    for (int i = from; i >= to; --i, color.Next()) {
        const TColor c = bands.Take(color.Color());
        Fill(dc, alongX ? qz::Rect(i - 1, 0, i, 8) : qz::Rect(0, i - 1, 8, i), c);
    }
}

// FillGrad along an axis given outright: a one-pixel centre variant has a
// coordinate of 0 and would otherwise turn to the other axis.
void FillGradAxis(TCanvas& dc, bool alongX, int coord, int size, TColor first, TColor second,
                  std::uint8_t count) {
    const int far = coord < 0 ? size : coord + 1;
    GradRun(dc, alongX, far, 1, second, first, count);
    if (coord >= 0)
        GradRun(dc, alongX, size, coord + 2, first, second, count);
}

std::int64_t Mod(std::int64_t a, std::int64_t b) {
    const std::int64_t r = a % b;
    return r < 0 ? r + b : r;
}

int Trunc(double v) {
    if (std::isnan(v))
        return 0;
    return static_cast<int>(std::clamp(v, static_cast<double>(std::numeric_limits<int>::min()),
                                       static_cast<double>(std::numeric_limits<int>::max())));
}

}  // namespace

// ---- bitmaps ---------------------------------------------------------------------

namespace {

// The source stretched to the destination size, and its mask (1 where the
// transparent colour is).
bool StretchedWithMask(TBitmap& bitmap, const TRect& dest, const TRect& source,
                       TColor transparentColor, TBitmap& picture, TBitmap& mask) {
    const int w = dest.Width(), h = dest.Height();
    if (w <= 0 || h <= 0 || bitmap.Empty())
        return false;
    MakeScratch(picture, w, h);
    qz::StretchBlt(picture.Canvas(), 0, 0, w, h, bitmap.Canvas(), source.Left, source.Top,
                   source.Width(), source.Height(), qz::SRCCOPY);
    mask.SetPixelFormat(qz::pf1bit);
    mask.SetSize(w, h);
    picture.Canvas().SetBkColor(Rgb(transparentColor));
    qz::BitBlt(mask.Canvas(), 0, 0, w, h, picture.Canvas(), 0, 0, qz::SRCCOPY);
    return true;
}

}  // namespace

void DrawFullTransparentBitmap(TCanvas& canvas, TBitmap& bitmap, const TRect& dest,
                               const TRect& source, TColor transparentColor) {
    TBitmap picture, mask;
    if (!StretchedWithMask(bitmap, dest, source, transparentColor, picture, mask))
        return;
    qz::StretchBltMasked(canvas, dest.Left, dest.Top, dest.Width(), dest.Height(), picture.Canvas(),
                         0, 0, dest.Width(), dest.Height(), mask.Canvas(), 0, 0);
}

void DrawTransparentBitmap(TCanvas& canvas, TBitmap& bitmap, const TRect& dest, const TRect& source,
                           TColor transparentColor) {
    TBitmap picture, mask;
    if (!StretchedWithMask(bitmap, dest, source, transparentColor, picture, mask))
        return;
    const int w = dest.Width(), h = dest.Height();
    if (Rgb(transparentColor) != qz::clBlack) {
        picture.Canvas().SetBkColor(qz::clBlack);
        picture.Canvas().SetTextColor(qz::clWhite);
        qz::BitBlt(picture.Canvas(), 0, 0, w, h, mask.Canvas(), 0, 0, qz::SRCAND);
    }
    // The mask turns to colours by the canvas's text and background colours:
    // white keeps the canvas, black clears it for the picture.
    const TColor bk = canvas.SetBkColor(qz::clWhite);
    const TColor text = canvas.SetTextColor(qz::clBlack);
    qz::BitBlt(canvas, dest.Left, dest.Top, w, h, mask.Canvas(), 0, 0, qz::SRCAND);
    qz::BitBlt(canvas, dest.Left, dest.Top, w, h, picture.Canvas(), 0, 0, qz::SRCPAINT);
    canvas.SetBkColor(bk);
    canvas.SetTextColor(text);
}

void TileTransparentBitmap(TCanvas& canvas, TBitmap& bitmap, const TRect& rect,
                           TColor transparentColor) {
    const int bw = bitmap.Width(), bh = bitmap.Height();
    if (bw <= 0 || bh <= 0)
        return;
    for (int y = rect.Top; y < rect.Bottom; y += bh) {
        for (int x = rect.Left; x < rect.Right; x += bw) {
            const int cw = std::min(bw, rect.Right - x), ch = std::min(bh, rect.Bottom - y);
            DrawTransparentBitmap(canvas, bitmap, qz::Rect(x, y, x + cw, y + ch),
                                  qz::Rect(0, 0, cw, ch), transparentColor);
        }
    }
}

void StretchTransparentBitmap(TCanvas& canvas, TBitmap& bitmap, const TRect& rect,
                              TColor transparentColor) {
    DrawTransparentBitmap(canvas, bitmap, rect, qz::Rect(0, 0, bitmap.Width(), bitmap.Height()),
                          transparentColor);
}

void TileBitmap(TCanvas& canvas, TBitmap& bitmap, const TRect& rect) {
    const int bw = bitmap.Width(), bh = bitmap.Height();
    if (bw <= 0 || bh <= 0)
        return;  // nothing to tile with (and no step to advance by)
    for (int y = rect.Top; y < rect.Bottom; y += bh) {
        for (int x = rect.Left; x < rect.Right; x += bw) {
            const int cw = std::min(bw, rect.Right - x), ch = std::min(bh, rect.Bottom - y);
            canvas.CopyRect(qz::Rect(x, y, x + cw, y + ch), bitmap.Canvas(),
                            qz::Rect(0, 0, cw, ch));
        }
    }
}

void TileRealizedBitmap(TCanvas& canvas, TBitmap& bitmap, const TRect& rect) {
    const int bw = bitmap.Width(), bh = bitmap.Height();
    if (bw <= 0 || bh <= 0)
        return;
    // Remainders taken non-negative, so that tiles left of or above the
    // origin line up with those beyond it.
    int sy = static_cast<int>(Mod(rect.Top, bh));
    for (int y = rect.Top; y < rect.Bottom;) {
        const int ch = std::min(bh - sy, rect.Bottom - y);
        int sx = static_cast<int>(Mod(rect.Left, bw));
        for (int x = rect.Left; x < rect.Right;) {
            const int cw = std::min(bw - sx, rect.Right - x);
            canvas.CopyRect(qz::Rect(x, y, x + cw, y + ch), bitmap.Canvas(),
                            qz::Rect(sx, sy, sx + cw, sy + ch));
            x += cw;
            sx = 0;
        }
        y += ch;
        sy = 0;
    }
}

void CenterBitmap(TCanvas& canvas, TBitmap& bitmap, const TRect& rect) {
    if (bitmap.Empty())
        return;
    const int cw = rect.Width() / 2, ch = rect.Height() / 2;
    const int bw = bitmap.Width() / 2, bh = bitmap.Height() / 2;
    TRect source;
    if (bw < cw) {
        source.Left = 0;
        source.Right = bitmap.Width();
    } else {
        source.Left = bw - cw;
        source.Right = bw - cw + rect.Width();
    }
    if (bh < ch) {
        source.Top = 0;
        source.Bottom = bitmap.Height();
    } else {
        source.Top = bh - ch;
        source.Bottom = bh - ch + rect.Height();
    }
    // Centred on the rectangle's own middle, wherever the rectangle lies.
    const TRect dest = qz::Rect(
        std::max(rect.Left, rect.Left + cw - bw), std::max(rect.Top, rect.Top + ch - bh),
        std::min(rect.Right, rect.Left + cw + bw), std::min(rect.Bottom, rect.Top + ch + bh));
    canvas.CopyRect(dest, bitmap.Canvas(), source);
}

void StretchBitmap(TCanvas& canvas, TBitmap& bitmap, const TRect& rect) {
    if (bitmap.Empty())
        return;
    canvas.CopyRect(rect, bitmap.Canvas(), qz::Rect(0, 0, bitmap.Width(), bitmap.Height()));
}

void FlipBitmap(TBitmap& bitmap) {
    if (bitmap.Empty())
        return;
    TBitmap flipped;
    flipped.Assign(&bitmap);
    const int h = bitmap.Height();
    const auto size = static_cast<std::size_t>(bitmap.ScanLineSize());
    // Row y goes to row h - 1 - y, so no row is lost or kept twice.
    for (int y = 0; y < h; ++y)
        std::memcpy(flipped.ScanLine(h - 1 - y), bitmap.ScanLine(y), size);
    bitmap.Assign(&flipped);
}

void DrawParentImage(QWidget* control, TCanvas& canvas, bool invalidateParent) {
    if (control == nullptr)
        return;
    QWidget* parent = control->parentWidget();
    if (parent == nullptr)
        return;
    const int level = canvas.SaveDC();
    const TPoint origin = canvas.ViewportOrg();
    canvas.SetViewportOrg(TPoint{origin.X - control->x(), origin.Y - control->y()});
    canvas.IntersectClipRect(qz::Rect(0, 0, parent->width(), parent->height()));
    // The parent's background and its own painting, without its children.
    QImage image(parent->size(), QImage::Format_RGB32);
    if (!image.isNull()) {
        image.fill(parent->palette().color(parent->backgroundRole()));
        parent->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        TBitmap picture;
        qz::QImageToBitmap(image, picture);
        qz::BitBlt(canvas, 0, 0, picture.Width(), picture.Height(), picture.Canvas(), 0, 0,
                   qz::SRCCOPY);
    }
    canvas.RestoreDC(level);
    if (invalidateParent && !parent->isWindow())
        parent->update();
}

// ---- gradients ---------------------------------------------------------------------

void FillGrad(TCanvas& dc, int x, int y, int size, TColor first, TColor second,
              std::uint8_t colorCount) {
    const bool alongX = x != 0;
    FillGradAxis(dc, alongX, alongX ? x : y, size, Rgb(first), Rgb(second), colorCount);
}

// The top-left quarter up to the centre (hw, hh), inclusive. Where the
// bands fall is fixed here and followed by the reference script:
//   - outside the insets the quarter keeps the first colour;
//   - with mx = max(hw - xInset, hh - yInset) there are mx + 1 bands;
//     band k (0 at the centre) reaches left to hw - k * (hw - xInset) div mx
//     and up to hh - k * (hh - yInset) div mx, and paints the L-shaped strip
//     above and left of band k - 1;
//   - band 0 has the second colour; each next band steps toward the first.
void FillGradRect(TCanvas& dc, int width, int height, int xInset, int yInset, TColor first,
                  TColor second, std::uint8_t colorCount) {
    first = Rgb(first);
    second = Rgb(second);
    if (first == second || width < 5 || height <= 4) {
        Fill(dc, qz::Rect(0, 0, width + 1, height + 1), first);
        return;
    }
    const int hw = (width - 1) / 2, hh = (height - 1) / 2;
    xInset = std::clamp(xInset, 0, hw);
    yInset = std::clamp(yInset, 0, hh);
    Fill(dc, qz::Rect(0, 0, hw + 1, hh + 1), first);
    const int ex = hw - xInset, ey = hh - yInset;
    const int mx = std::max(ex, ey);
    Stepper color(second, first, mx + 1);
    Bands bands(colorCount, 256);
    int prevLeft = hw + 1, prevTop = hh + 1;
    for (int k = 0; k <= mx; ++k, color.Next()) {
        const int left = mx == 0 ? hw : hw - k * ex / mx;
        const int top = mx == 0 ? hh : hh - k * ey / mx;
        const TColor c = bands.Take(color.Color());
        Fill(dc, qz::Rect(left, top, hw + 1, prevTop), c);
        Fill(dc, qz::Rect(left, prevTop, prevLeft, hh + 1), c);
        prevLeft = left;
        prevTop = top;
    }
}

// Bands across the diagonal from the top-left corner (from the top-right
// one, colours exchanged, for a negative width). Fixed here and followed by
// the reference script: with s = trunc(sqrt(w^2 + h^2)) + 1 bands and
// o(k) = k * (w + h) div s, band k lies between the lines P(o(k))-Q(o(k))
// and P(o(k+1))-Q(o(k+1)), where P(o) runs along the top edge and down the
// right one ((o, 0), then (w, o - w)) and Q(o) down the left edge and along
// the bottom ((0, o), then (o - h, h)); the bitmap's corners join the
// polygons where a band turns round them.
void FillGradDiag(TCanvas& dc, int width, int height, TColor first, TColor second,
                  std::uint8_t colorCount) {
    const bool mirrored = width < 0;
    const std::int64_t w = std::llabs(width), h = height;
    if (w == 0 || h <= 0)
        return;
    if (mirrored)
        std::swap(first, second);
    const auto s = static_cast<std::int64_t>(std::sqrt(static_cast<double>(w * w + h * h))) + 1;
    Stepper color(Rgb(first), Rgb(second), s);
    Bands bands(colorCount, 255);
    auto P = [&](std::int64_t o) {
        return o <= w ? TPoint{int(o), 0} : TPoint{int(w), int(o - w)};
    };
    auto Q = [&](std::int64_t o) {
        return o <= h ? TPoint{0, int(o)} : TPoint{int(o - h), int(h)};
    };
    const qz::TBrush savedBrush = dc.Brush;
    std::vector<TPoint> pts;
    for (std::int64_t k = 0; k < s; ++k, color.Next()) {
        const std::int64_t o0 = k * (w + h) / s, o1 = (k + 1) * (w + h) / s;
        pts.clear();
        pts.push_back(P(o0));
        if (o0 < w && w < o1)
            pts.push_back(TPoint{int(w), 0});
        pts.push_back(P(o1));
        pts.push_back(Q(o1));
        if (o0 < h && h < o1)
            pts.push_back(TPoint{0, int(h)});
        pts.push_back(Q(o0));
        if (mirrored) {
            for (TPoint& p : pts)
                p.X = int(w) - p.X;
        }
        dc.Brush.Color = bands.Take(color.Color());
        dc.Brush.Style = qz::bsSolid;
        dc.Polygon(pts);
    }
    dc.Brush = savedBrush;
}

void BitFillBlit(TCanvas& dc, int x, int y, int fullWidth, int fullHeight, int filledWidth,
                 int filledHeight, std::uint32_t rop) {
    if (filledWidth <= 0 || filledHeight <= 0)
        return;
    int cw = filledWidth, ch = filledHeight;
    while (cw < fullWidth || ch < fullHeight) {
        if (cw < fullWidth) {
            const int n = std::min(cw, fullWidth - cw);
            qz::BitBlt(dc, x + cw, y, n, ch, dc, x, y, rop);
            cw += n;
        }
        if (ch < fullHeight) {
            const int n = std::min(ch, fullHeight - ch);
            qz::BitBlt(dc, x, y + ch, cw, n, dc, x, y, rop);
            ch += n;
        }
    }
}

// The mirrored extents are those of our blit rule, in which a negative
// extent includes its starting row or column: the quarter's (w - 1) div 2 + 1
// columns go down into the bottom h div 2 rows, then the left w div 2
// columns go across into the right ones, leaving an odd size's middle row
// and column where they are.
void BoxBitMirrorBlit(TCanvas& dc, int x, int y, std::uint32_t rop, int height, int width) {
    if (width <= 0 || height <= 0)
        return;
    const int quarterWidth = (width - 1) / 2 + 1;
    qz::StretchBlt(dc, x, y + height - 1, quarterWidth, -(height / 2), dc, x, y, quarterWidth,
                   height / 2, rop);
    qz::StretchBlt(dc, x + width - 1, y, -(width / 2), height, dc, x, y, width / 2, height, rop);
}

void PaintGradient(TCanvas& canvas, const TRect& rect, TGradientDirection direction,
                   TColor startColor, TColor stopColor, std::uint8_t colorCount) {
    // Corners in either order give the same rectangle.
    const int left = std::min(rect.Left, rect.Right), top = std::min(rect.Top, rect.Bottom);
    const std::int64_t w64 = std::llabs(std::int64_t{rect.Right} - rect.Left);
    const std::int64_t h64 = std::llabs(std::int64_t{rect.Bottom} - rect.Top);
    if (w64 == 0 || h64 == 0 || w64 > std::numeric_limits<int>::max() ||
        h64 > std::numeric_limits<int>::max())
        return;
    const int w = static_cast<int>(w64), h = static_cast<int>(h64);
    const TColor start = Rgb(startColor), stop = Rgb(stopColor);
    TBitmap picture;
    MakeScratch(picture, w, h);
    TCanvas& dc = picture.Canvas();
    dc.Pen.Style = qz::psClear;
    dc.Pen.Width = 1;
    dc.CopyMode = qz::SRCCOPY;
    dc.Brush.Style = qz::bsSolid;
    switch (direction) {
        case gdDiagonalUp:
        case gdDiagonalDown:
            if (start == stop)
                Fill(dc, qz::Rect(0, 0, w, h), start);
            else
                FillGradDiag(dc, direction == gdDiagonalUp ? w : -w, h, start, stop, colorCount);
            break;
        case gdHorizontalEnd:
        case gdHorizontalCenter:
            FillGradAxis(dc, false, direction == gdHorizontalEnd ? -1 : h / 2, h, start, stop,
                         colorCount);
            BitFillBlit(dc, 0, 0, w, h, 8, h, qz::SRCCOPY);
            break;
        case gdVerticalEnd:
        case gdVerticalCenter:
            FillGradAxis(dc, true, direction == gdVerticalEnd ? -1 : w / 2, w, start, stop,
                         colorCount);
            BitFillBlit(dc, 0, 0, w, h, w, 8, qz::SRCCOPY);
            break;
        case gdHorizontalBox:
            Fill(dc, qz::Rect(0, 0, w, h), start);
            FillGradRect(dc, w, h, w / 4, 0, start, stop, colorCount);
            BoxBitMirrorBlit(dc, 0, 0, qz::SRCCOPY, h, w);
            break;
        case gdVerticalBox:
            FillGradRect(dc, w, h, 0, h / 4, start, stop, colorCount);
            BoxBitMirrorBlit(dc, 0, 0, qz::SRCCOPY, h, w);
            break;
        case gdSquareBox:
            Fill(dc, qz::Rect(0, 0, w, h), start);
            FillGradRect(dc, w, h, 0, 0, start, stop, colorCount);
            BoxBitMirrorBlit(dc, 0, 0, qz::SRCCOPY, h, w);
            break;
        case gdBigSquareBox:
            FillGradRect(dc, w, h, w / 4, h / 4, start, stop, colorCount);
            BoxBitMirrorBlit(dc, 0, 0, qz::SRCCOPY, h, w);
            break;
        default:
            return;
    }
    qz::BitBlt(canvas, left, top, w, h, dc, 0, 0, qz::SRCCOPY);
}

// ---- trapezoids ---------------------------------------------------------------------

void SetTrapezoid(TTrap& trap, const TRect& rect, int size, TTrapShape shape, TDirection direction,
                  TTrapDirect trapDirect) {
    auto offset = [&](int full, int g) {
        return shape == tsCenter ? (full - g) / 2 : shape == tsRight ? full - g : 0;
    };
    if (direction == dirUp || direction == dirDown) {
        const int g = std::min(rect.Width(), size);
        const int x0 = rect.Left + offset(rect.Width(), g);
        const bool narrowTop = (trapDirect == tdLargeToSmall && direction == dirUp) ||
                               (trapDirect == tdSmallToLarge && direction == dirDown);
        if (narrowTop)
            trap = {TPoint{x0, rect.Top}, TPoint{x0 + g, rect.Top}, TPoint{rect.Right, rect.Bottom},
                    TPoint{rect.Left, rect.Bottom}};
        else
            trap = {TPoint{rect.Left, rect.Top}, TPoint{rect.Right, rect.Top},
                    TPoint{x0 + g, rect.Bottom}, TPoint{x0, rect.Bottom}};
    } else {
        const int g = std::min(rect.Height(), size);
        const int y0 = rect.Top + offset(rect.Height(), g);
        const bool narrowRight = (trapDirect == tdLargeToSmall && direction == dirRight) ||
                                 (trapDirect == tdSmallToLarge && direction == dirLeft);
        if (narrowRight)
            trap = {TPoint{rect.Left, rect.Top}, TPoint{rect.Right, y0}, TPoint{rect.Right, y0 + g},
                    TPoint{rect.Left, rect.Bottom}};
        else
            trap = {TPoint{rect.Left, y0}, TPoint{rect.Right, rect.Top},
                    TPoint{rect.Right, rect.Bottom}, TPoint{rect.Left, y0 + g}};
    }
}

void Intersect(TPoint p1, TPoint p2, TPoint p3, TPoint& result, TDirection direction) {
    // An edge without extent along the direction has no slope: its point
    // is p2's.
    if (direction == dirLeft || direction == dirRight) {
        result.X = p3.X;
        if (p2.X == p1.X) {
            result.Y = p2.Y;
            return;
        }
        const double slope = (double(p2.Y) - p1.Y) / (double(p2.X) - p1.X);
        result.Y = Trunc(p2.Y - slope * (double(p2.X) - p3.X));
    } else {
        result.Y = p3.Y;
        if (p2.Y == p1.Y) {
            result.X = p2.X;
            return;
        }
        const double slope = (double(p2.X) - p1.X) / (double(p2.Y) - p1.Y);
        result.X = Trunc(p2.X - slope * (double(p2.Y) - p3.Y));
    }
}

TTrap AdjustTrapezoid(const TTrap& trap, const TRect& rect, TDirection direction) {
    TTrap r = trap;
    const TPoint& tl = trap[0];
    const TPoint& tr = trap[1];
    const TPoint& br = trap[2];
    const TPoint& bl = trap[3];
    if (direction == dirLeft || direction == dirRight) {
        Intersect(tl, tr, TPoint{rect.Left, 0}, r[0], direction);
        Intersect(tl, tr, TPoint{rect.Right, 0}, r[1], direction);
        Intersect(bl, br, TPoint{rect.Right, 0}, r[2], direction);
        Intersect(bl, br, TPoint{rect.Left, 0}, r[3], direction);
    } else {
        Intersect(tl, bl, TPoint{0, rect.Top}, r[0], direction);
        Intersect(tr, br, TPoint{0, rect.Top}, r[1], direction);
        Intersect(tr, br, TPoint{0, rect.Bottom}, r[2], direction);
        Intersect(tl, bl, TPoint{0, rect.Bottom}, r[3], direction);
    }
    return r;
}

void InflateTrapezoid(TTrap& trap, int amount) {
    trap[0].X -= amount;
    trap[0].Y -= amount;
    trap[1].X += amount;
    trap[1].Y -= amount;
    trap[2].X += amount;
    trap[2].Y += amount;
    trap[3].X -= amount;
    trap[3].Y += amount;
}

void DrawTrapezoidBorder(TCanvas& canvas, const TTrap& trap, TTrapBevelStyle style, int width) {
    constexpr TColor clBtnHighlight = qz::SystemColor(20), clBtnShadow = qz::SystemColor(16);
    const TColor lowerRight = style == bsLowered ? clBtnHighlight : clBtnShadow;
    const TColor upperLeft = style == bsLowered ? clBtnShadow : clBtnHighlight;
    const qz::TPen saved = canvas.Pen;
    canvas.Pen.Width = 1;
    const TPoint& tl = trap[0];
    const TPoint& tr = trap[1];
    const TPoint& br = trap[2];
    const TPoint& bl = trap[3];
    for (int k = 0; k < width; ++k) {
        canvas.Pen.Color = lowerRight;
        canvas.MoveTo(tr.X - k - 1, tr.Y + k);
        canvas.LineTo(br.X - k - 1, br.Y - k - 1);
        canvas.LineTo(bl.X + k, bl.Y - k - 1);
        canvas.Pen.Color = upperLeft;
        canvas.LineTo(tl.X + k, tl.Y + k);
        canvas.LineTo(tr.X - k - 1, tr.Y + k);
    }
    canvas.Pen = saved;
}
