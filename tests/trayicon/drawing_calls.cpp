/*
 * Turns one line of the drawing reference file, already split into strings, into a call on a
 * canvas. Run looks up the first string in a name-to-lambda table built once in Calls. Each lambda
 * then reads its arguments through an Args cursor, in the order they appear on the line, and calls
 * the drawing routine. Border routines push the rectangle they return into the caller's results
 * vector; the others only paint. Bitmap routines first build their source picture with Pattern, a
 * fixed colour formula, so the reference script can make the same pixels.
 */
#include "tests/trayicon/drawing_calls.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "trayicon/NcCommon.h"
#include "trayicon/NcGrafx.h"

namespace drawing_calls {

namespace {

// A cursor over one call's strings. Each getter consumes the next argument, so the order of getter
// calls in a lambda must match the order of arguments on the line. It keeps a reference to the
// vector, so it must not outlive the call it reads.
class Args {
public:
    explicit Args(const std::vector<std::string>& call) : call_(call) {}
    // Parses through Long and narrows with static_cast, so a value outside int's range does not
    // keep its written value.
    int Int() { return static_cast<int>(Long()); }
    TColor Color() { return static_cast<TColor>(Long()); }
    bool Bool() { return Long() != 0; }
    // Each field is read in its own statement, so the order left, top, right, bottom is fixed. An
    // aggregate built from four calls in one function call would not guarantee that order.
    qz::TRect Rect() {
        qz::TRect r;
        r.Left = Int();
        r.Top = Int();
        r.Right = Int();
        r.Bottom = Int();
        return r;
    }
    // The argument is a bit mask written as an integer; FromBits turns it into the set of sides.
    TSides Sides() { return TSides::FromBits(static_cast<std::uint32_t>(Int())); }
    template <class E>
    E Enum() {
        return static_cast<E>(Int());
    }

private:
    // A string starting with "0x" is parsed as hexadecimal, for example "0xFF" gives 255, and any
    // other string as decimal, for example "-3" gives -3. rfind(…, 0) tests only for a prefix.
    // Running past the last argument throws std::out_of_range from at(). Text that is not a number
    // throws from stoll.
    long long Long() {
        const std::string& s = call_.at(next_++);
        return std::stoll(s, nullptr, s.rfind("0x", 0) == 0 ? 16 : 10);
    }
    const std::vector<std::string>& call_;
    // Index 0 holds the routine name, so reading starts at 1.
    std::size_t next_ = 1;
};

using Call = std::function<void(qz::TCanvas&, Args&, std::vector<qz::TRect>&)>;

// Every bitmap call begins with the source's width and height, read here before the call's own
// arguments.
void Source(Args& a, qz::TBitmap& b) {
    const int w = a.Int(), h = a.Int();
    Pattern(b, w, h);
}

// A function-local static, built on the first call and shared by every later Run. Lambdas that
// ignore the results vector take it as auto&.
const std::map<std::string, Call>& Calls() {
    static const std::map<std::string, Call> calls = {
        {"PaintGradient",
         [](qz::TCanvas& c, Args& a, auto&) {
             const qz::TRect r = a.Rect();
             const auto d = a.Enum<TGradientDirection>();
             const TColor s = a.Color(), e = a.Color();
             // The last argument is the only read left inside the call; the others were read into
             // locals first because the evaluation order of function arguments is unspecified.
             // Casting to uint8_t keeps the low byte, so 300 would become 44.
             PaintGradient(c, r, d, s, e, static_cast<std::uint8_t>(a.Int()));
         }},
        {"Origin",
         [](qz::TCanvas& c, Args& a, auto&) {
             // Arguments in a braced list are evaluated left to right, so x is read before y.
             c.SetViewportOrg({a.Int(), a.Int()});
         }},
        {"TileBitmap",
         [](qz::TCanvas& c, Args& a, auto&) {
             qz::TBitmap b;
             Source(a, b);
             // TileBitmap gets a single inline read, so no ordering question arises.
             TileBitmap(c, b, a.Rect());
         }},
        {"TileRealizedBitmap",
         [](qz::TCanvas& c, Args& a, auto&) {
             qz::TBitmap b;
             Source(a, b);
             TileRealizedBitmap(c, b, a.Rect());
         }},
        {"TileTransparentBitmap",
         [](qz::TCanvas& c, Args& a, auto&) {
             qz::TBitmap b;
             Source(a, b);
             // The rectangle is read into a local so that it is taken before the colour.
             const qz::TRect r = a.Rect();
             TileTransparentBitmap(c, b, r, a.Color());
         }},
        {"CenterBitmap",
         [](qz::TCanvas& c, Args& a, auto&) {
             qz::TBitmap b;
             Source(a, b);
             CenterBitmap(c, b, a.Rect());
         }},
        {"StretchBitmap",
         [](qz::TCanvas& c, Args& a, auto&) {
             qz::TBitmap b;
             Source(a, b);
             StretchBitmap(c, b, a.Rect());
         }},
        {"StretchTransparentBitmap",
         [](qz::TCanvas& c, Args& a, auto&) {
             qz::TBitmap b;
             Source(a, b);
             const qz::TRect r = a.Rect();
             StretchTransparentBitmap(c, b, r, a.Color());
         }},
        {"DrawTransparentBitmap",
         [](qz::TCanvas& c, Args& a, auto&) {
             qz::TBitmap b;
             Source(a, b);
             // Declarators are evaluated in order, so the destination rectangle comes before the
             // source rectangle.
             const qz::TRect d = a.Rect(), s = a.Rect();
             DrawTransparentBitmap(c, b, d, s, a.Color());
         }},
        {"DrawFullTransparentBitmap",
         [](qz::TCanvas& c, Args& a, auto&) {
             qz::TBitmap b;
             Source(a, b);
             const qz::TRect d = a.Rect(), s = a.Rect();
             DrawFullTransparentBitmap(c, b, d, s, a.Color());
         }},
        {"FlipBitmap",
         [](qz::TCanvas& c, Args& a, auto&) {
             qz::TBitmap b;
             Source(a, b);
             // FlipBitmap changes only the bitmap. The bitmap is then copied at the origin at its
             // own size so the flipped result reaches the canvas.
             FlipBitmap(b);
             qz::BitBlt(c, 0, 0, b.Width(), b.Height(), b.Canvas(), 0, 0, qz::SRCCOPY);
         }},
        {"TrapezoidBorder",
         [](qz::TCanvas& c, Args& a, auto&) {
             const qz::TRect r = a.Rect();
             const int size = a.Int();
             const auto shape = a.Enum<TTrapShape>();
             const auto d = a.Enum<TDirection>();
             const auto td = a.Enum<TTrapDirect>();
             const auto style = a.Enum<TTrapBevelStyle>();
             TTrap trap;
             // SetTrapezoid fills trap from the six values read above. The drawing call then takes
             // the style and one more integer, read last.
             SetTrapezoid(trap, r, size, shape, d, td);
             DrawTrapezoidBorder(c, trap, style, a.Int());
         }},
        {"DrawSides",
         [](qz::TCanvas& c, Args& a, std::vector<qz::TRect>& out) {
             const qz::TRect r = a.Rect();
             const TColor ul = a.Color(), lr = a.Color();
             // Each border call appends exactly one rectangle, so results line up with the border
             // lines of the file in order.
             out.push_back(DrawSides(c, r, ul, lr, a.Sides()));
         }},
        {"DrawBevel",
         [](qz::TCanvas& c, Args& a, std::vector<qz::TRect>& out) {
             const qz::TRect r = a.Rect();
             const TColor ul = a.Color(), lr = a.Color();
             const int w = a.Int();
             out.push_back(DrawBevel(c, r, ul, lr, w, a.Sides()));
         }},
        {"DrawCtl3DBorderSides",
         [](qz::TCanvas& c, Args& a, std::vector<qz::TRect>& out) {
             const qz::TRect r = a.Rect();
             const bool lowered = a.Bool();
             out.push_back(DrawCtl3DBorderSides(c, r, lowered, a.Sides()));
         }},
        {"DrawButtonBorderSides",
         [](qz::TCanvas& c, Args& a, std::vector<qz::TRect>& out) {
             const qz::TRect r = a.Rect();
             const bool lowered = a.Bool();
             out.push_back(DrawButtonBorderSides(c, r, lowered, a.Sides()));
         }},
        {"DrawColorButtonBorderSides",
         [](qz::TCanvas& c, Args& a, std::vector<qz::TRect>& out) {
             const qz::TRect r = a.Rect();
             const TColor color = a.Color();
             const bool lowered = a.Bool();
             out.push_back(DrawColorButtonBorderSides(c, r, color, lowered, a.Sides()));
         }},
        {"DrawBorderSides",
         [](qz::TCanvas& c, Args& a, std::vector<qz::TRect>& out) {
             const qz::TRect r = a.Rect();
             const auto style = a.Enum<TFrameStyleEx>();
             out.push_back(DrawBorderSides(c, r, style, a.Sides()));
         }},
        {"DrawColorBorderSides",
         [](qz::TCanvas& c, Args& a, std::vector<qz::TRect>& out) {
             const qz::TRect r = a.Rect();
             const TColor color = a.Color();
             const auto style = a.Enum<TFrameStyleEx>();
             out.push_back(DrawColorBorderSides(c, r, color, style, a.Sides()));
         }},
        {"DrawRoundedFlatBorder",
         [](qz::TCanvas& c, Args& a, std::vector<qz::TRect>& out) {
             const qz::TRect r = a.Rect();
             const TColor color = a.Color();
             out.push_back(DrawRoundedFlatBorder(c, r, color, a.Sides()));
         }},
        {"DrawBox",
         [](qz::TCanvas& c, Args& a, std::vector<qz::TRect>& out) {
             const qz::TRect r = a.Rect();
             out.push_back(DrawBox(c, r, a.Color()));
         }},
        {"DrawBoxCorners",
         [](qz::TCanvas& c, Args& a, std::vector<qz::TRect>& out) {
             const qz::TRect r = a.Rect();
             const TColor color = a.Color();
             out.push_back(DrawBoxCorners(c, r, color, a.Int()));
         }},
        {"DrawDashedBorder",
         [](qz::TCanvas& c, Args& a, std::vector<qz::TRect>& out) {
             const qz::TRect r = a.Rect();
             out.push_back(DrawDashedBorder(c, r, a.Color()));
         }},
        {"DrawFocusBorder",
         [](qz::TCanvas& c, Args& a, std::vector<qz::TRect>& out) {
             out.push_back(DrawFocusBorder(c, a.Rect()));
         }},
        {"DrawInnerOuterBorders",
         [](qz::TCanvas& c, Args& a, std::vector<qz::TRect>& out) {
             const qz::TRect r = a.Rect();
             // Outer style before inner style, in declarator order.
             const auto outer = a.Enum<TFrameStyleEx>(), inner = a.Enum<TFrameStyleEx>();
             const int bw = a.Int();
             const TSides s = a.Sides();
             const int bevel = a.Int();
             // The four colours are read in the order border, highlight, shadow, flat.
             const TColor border = a.Color(), hi = a.Color(), sh = a.Color(), flat = a.Color();
             const int adjust = a.Int();
             const TColor control = a.Color(), parent = a.Color();
             const bool transparent = a.Bool(), soft = a.Bool();
             // Every argument has already been read into a local, so their order of evaluation
             // cannot matter.
             out.push_back(DrawInnerOuterBorders(c, r, outer, inner, bw, s, bevel, border, hi, sh,
                                                 flat, adjust, control, parent, transparent,
                                                 soft));
         }},
        {"DrawFrame",
         [](qz::TCanvas& c, Args& a, auto&) {
             const int w = a.Int(), h = a.Int();
             const auto style = a.Enum<TFrameStyleEx>();
             const TColor color = a.Color(), frame = a.Color();
             const TSides s = a.Sides();
             // The final Bool is the only read inside the call.
             DrawFrame(c, w, h, style, color, frame, s, a.Bool());
         }},
        {"DrawDropShadow",
         [](qz::TCanvas& c, Args& a, auto&) {
             const qz::TRect r = a.Rect();
             const int d = a.Int();
             DrawDropShadow(c, r, d, a.Color());
         }},
        {"Brush", [](qz::TCanvas& c, Args& a, auto&) { c.Brush.Color = a.Color(); }},
        {"ClipTo", [](qz::TCanvas& c, Args& a, auto&) { c.IntersectClipRect(a.Rect()); }},
        {"FillRect",
         [](qz::TCanvas& c, Args& a, auto&) {
             const qz::TRect r = a.Rect();
             // The brush colour set here stays on the canvas for any later call that fills.
             c.Brush.Color = a.Color();
             c.FillRect(r);
         }},
        {"DrawDropDownArrow",
         [](qz::TCanvas& c, Args& a, auto&) {
             const qz::TRect r = a.Rect();
             const auto style = a.Enum<TNcUIStyle>();
             const bool pressed = a.Bool();
             DrawDropDownArrow(c, r, style, pressed, a.Bool());
         }},
        {"DrawSpinArrow",
         [](qz::TCanvas& c, Args& a, auto&) {
             const qz::TRect r = a.Rect();
             const auto style = a.Enum<TNcUIStyle>();
             const auto d = a.Enum<TDirection>();
             const bool pressed = a.Bool();
             DrawSpinArrow(c, r, style, d, pressed, a.Bool());
         }},
        {"DrawCloseX",
         [](qz::TCanvas& c, Args& a, auto&) {
             const qz::TRect r = a.Rect();
             const auto style = a.Enum<TNcUIStyle>();
             const bool pressed = a.Bool();
             DrawCloseX(c, r, style, pressed, a.Bool());
         }},
        {"DrawLEDBar",
         [](qz::TCanvas& c, Args& a, auto&) {
             const qz::TRect r = a.Rect();
             const auto o = a.Enum<TOrientation>();
             const TColor bar = a.Color(), back = a.Color();
             const int segments = a.Int(), percent = a.Int();
             const bool aware = a.Bool();
             DrawLEDBar(c, r, o, bar, back, segments, percent, aware, a.Bool());
         }},
        {"DrawGroupBarBackground",
         [](qz::TCanvas& c, Args& a, auto&) {
             const qz::TRect r = a.Rect();
             const auto vs = a.Enum<TNcVisualStyle>();
             const auto cs = a.Enum<TNcGradientColorStyle>();
             const auto path = a.Enum<TNcGroupBarGradientPath>();
             const TColor start = a.Color();
             DrawGroupBarBackground(c, r, vs, cs, path, start, a.Color());
         }},
        {"DrawHighlightBox",
         [](qz::TCanvas& c, Args& a, auto&) {
             const qz::TRect r = a.Rect();
             const auto d = a.Enum<TGradientDirection>();
             const TColor start = a.Color();
             DrawHighlightBox(c, r, d, start, a.Color());
         }},
        {"DrawCheckBox",
         [](qz::TCanvas& c, Args& a, auto&) {
             const qz::TRect r = a.Rect();
             const auto state = a.Enum<TCheckBoxState>();
             const auto ds = a.Enum<TNcButtonDisplayState>();
             const bool focused = a.Bool();
             const auto hts = a.Enum<TNcButtonHotTrackStyle>();
             // The seven colours are read in a row, in the order of the routine's colour
             // parameters.
             TColor col[7];
             for (TColor& x : col)
                 x = a.Color();
             const bool fa = a.Bool(), fb = a.Bool();
             DrawCheckBox(c, r, state, ds, focused, hts, col[0], col[1], col[2], col[3], col[4],
                          col[5], col[6], fa, fb, a.Color());
         }},
        {"DrawRadioButton",
         [](qz::TCanvas& c, Args& a, auto&) {
             const qz::TRect r = a.Rect();
             const bool checked = a.Bool();
             const auto ds = a.Enum<TNcButtonDisplayState>();
             const bool focused = a.Bool();
             const auto hts = a.Enum<TNcButtonHotTrackStyle>();
             // Eight colours here, one more than DrawCheckBox takes.
             TColor col[8];
             for (TColor& x : col)
                 x = a.Color();
             const bool useTc = a.Bool();
             const TColor tc = a.Color();
             const bool fa = a.Bool(), fb = a.Bool();
             DrawRadioButton(c, r, checked, ds, focused, hts, col[0], col[1], col[2], col[3],
                             col[4], col[5], col[6], col[7], useTc, tc, fa, fb, a.Color());
         }},
        {"DrawPercentBar",
         [](qz::TCanvas& c, Args& a, auto&) {
             const qz::TRect r = a.Rect();
             const auto o = a.Enum<TOrientation>();
             const TColor bar = a.Color(), back = a.Color();
             const int percent = a.Int();
             const bool text = a.Bool();
             DrawPercentBar(c, r, o, bar, back, percent, text, a.Bool());
         }},
        {"DrawGradientPercentBar",
         [](qz::TCanvas& c, Args& a, auto&) {
             const qz::TRect r = a.Rect();
             const auto o = a.Enum<TOrientation>();
             TColor col[4];
             for (TColor& x : col)
                 x = a.Color();
             const auto d = a.Enum<TGradientDirection>();
             const int percent = a.Int();
             const bool text = a.Bool();
             DrawGradientPercentBar(c, r, o, col[0], col[1], col[2], col[3], d, percent, text,
                                    a.Bool());
         }},
    };
    // A reference to the static table is returned, so the map is never copied.
    return calls;
}

}  // namespace

// Uses 24-bit pixels. Each channel is computed in int and cast to uint8_t, so it wraps modulo 256.
// At (3, 2) the three values passed to qz::RGB are 134, 109 and 168. At (7, 0) the first one is
// 280, which wraps to 24. The reference script must use the same formula for the pictures to
// match.
void Pattern(qz::TBitmap& bitmap, int width, int height) {
    bitmap.SetPixelFormat(qz::pf24bit);
    bitmap.SetSize(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            bitmap.Canvas().SetPixel(x, y,
                                     qz::RGB(static_cast<std::uint8_t>(x * 40 + y * 7),
                                             static_cast<std::uint8_t>(y * 50 + x * 3),
                                             static_cast<std::uint8_t>(x * y * 13 + 90)));
    }
}

// An unknown name records a non-fatal gtest failure and draws nothing, so the rest of the file
// still runs. An empty call throws from at(0).
void Run(qz::TCanvas& canvas, const std::vector<std::string>& call,
         std::vector<qz::TRect>& results) {
    const auto it = Calls().find(call.at(0));
    if (it == Calls().end()) {
        ADD_FAILURE() << "unknown call " << call.at(0);
        return;
    }
    Args args(call);
    it->second(canvas, args, results);
}

}  // namespace drawing_calls
