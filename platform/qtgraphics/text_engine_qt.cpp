#include "platform/qtgraphics/text_engine_qt.h"

#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "platform/graphics/budget.h"
#include "platform/text/qtext.h"

namespace qz {

namespace {

// A height of 0 asks for the face's default size.
constexpr int kDefaultPixels = 16;

// Texts of up to this many characters are measured and drawn whole, shaped
// as one line (a few thousand characters shape in a millisecond). A longer
// text is laid out from each character's own advance, and only the run of
// characters that can reach the area asked for is shaped: its cost is what
// lands on the bitmap, not its length.
constexpr std::size_t kShapedWhole = 4096;
// What shaping and drawing take for one character (its UTF-16 copy, glyph,
// advance and position arrays, the layout's items), counted in a running
// load.
constexpr std::uint64_t kShapingBytesPerChar = 64;

QFont MakeFont(const TLogFont& lf) {
    QFont f(FromLatin1(lf.lfFaceName));
    f.setStyleStrategy(QFont::NoAntialias);
    f.setWeight(lf.lfWeight <= 0 ? QFont::Normal
                                 : static_cast<QFont::Weight>(std::clamp(lf.lfWeight, 1, 1000)));
    f.setItalic(lf.lfItalic != 0);
    f.setUnderline(lf.lfUnderline != 0);
    f.setStrikeOut(lf.lfStrikeOut != 0);
    if ((lf.lfPitchAndFamily & 3) == FIXED_PITCH)
        f.setFixedPitch(true);
    // Heights past MaxFontHeight draw at it.
    const int height =
        std::min(lf.lfHeight == INT32_MIN ? MaxFontHeight : std::abs(lf.lfHeight), MaxFontHeight);
    if (lf.lfHeight == 0) {
        f.setPixelSize(kDefaultPixels);
    } else if (lf.lfHeight < 0) {
        f.setPixelSize(std::max(height, 1));
    } else {
        // A positive height is the whole cell: scale the character height so
        // that ascent + descent come to it.
        f.setPixelSize(height);
        const QFontMetrics fm(f);
        const int cell = fm.ascent() + fm.descent();
        if (cell > 0)
            f.setPixelSize(std::max(1, height * height / cell));
    }
    return f;
}

// A long text's layout without shaping: each character's own advance (for
// the characters it holds), and their sum.
struct Advances {
    Advances(const QFont& f, std::string_view text) {
        std::array<bool, 256> present{};
        for (const char c : text)
            present[static_cast<std::uint8_t>(c)] = true;
        const QFontMetricsF fm(f);
        for (int c = 0; c < 256; ++c) {
            if (present[static_cast<std::size_t>(c)])
                of[static_cast<std::size_t>(c)] =
                    std::max(0.0, fm.horizontalAdvance(QChar(static_cast<char16_t>(c))));
        }
        for (const char c : text)
            total += (*this)(c);
    }
    double operator()(char c) const { return of[static_cast<std::uint8_t>(c)]; }

    std::array<double, 256> of{};
    double total = 0;
};

// The run of a text that is shaped: characters [first, first + count), the
// first drawn `start` pixels along the line from the reference point.
struct Run {
    std::size_t first = 0, count = 0;
    double start = 0;
};

// The characters of a long text that can reach offsets [left, right) along
// its line, with `margin` pixels of overhang each side, and two before them
// so that the first ones are shaped with what precedes them. Kerning inside
// the run may pull it in by a fraction of its width, so it reaches a quarter
// further; and as no character that leaves a mark is narrower than a pixel,
// it holds at most as many characters as pixels it reaches, and some more.
Run RunOfLongText(const Advances& advance, std::string_view text, double left, double right,
                  double margin) {
    Run run;
    const std::size_t n = text.size();
    double x = 0;
    std::size_t i = 0;
    while (i < n && x + advance(text[i]) + margin < left)
        x += advance(text[i++]);
    for (int back = 0; back < 2 && i > 0; ++back)
        x -= advance(text[--i]);
    run.first = i;
    run.start = x;
    const double reach = right + margin + std::max(0.0, right - x) / 4;
    const double most = std::max(0.0, right - left) * 5 / 4 + 2 * margin + 64;
    while (i < n && x <= reach && static_cast<double>(i - run.first) < most)
        x += advance(text[i++]);
    run.count = i - run.first;
    return run;
}

// `area` (offsets from the reference point) turned back into the text's own
// axes: the box along and across the line that it can see.
void AreaAlongTheLine(const TRect& area, int escapement, double& left, double& top, double& right,
                      double& bottom) {
    const double a = (escapement % 3600) / 10.0 * std::numbers::pi / 180.0;
    const double c = std::cos(a), n = std::sin(a);
    left = top = INFINITY;
    right = bottom = -INFINITY;
    for (const double x : {double(area.Left), double(area.Right)}) {
        for (const double y : {double(area.Top), double(area.Bottom)}) {
            // The inverse of TurnedBox's turn.
            const double u = x * c - y * n, v = x * n + y * c;
            left = std::min(left, u);
            right = std::max(right, u);
            top = std::min(top, v);
            bottom = std::max(bottom, v);
        }
    }
}

}  // namespace

TTextMetric QtTextEngine::Metrics(const TLogFont& font) {
    const QFont f = MakeFont(font);
    const QFontMetrics fm(f);
    TTextMetric tm;
    tm.tmAscent = fm.ascent();
    tm.tmDescent = fm.descent();
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    tm.tmInternalLeading = std::max(0, tm.tmHeight - f.pixelSize());
    tm.tmExternalLeading = std::max(0, fm.leading());
    tm.tmAveCharWidth = fm.averageCharWidth();
    tm.tmMaxCharWidth = fm.maxWidth();
    tm.tmWeight = font.lfWeight <= 0 ? FW_NORMAL : font.lfWeight;
    tm.tmItalic = font.lfItalic;
    tm.tmUnderlined = font.lfUnderline;
    tm.tmStruckOut = font.lfStrikeOut;
    tm.tmCharSet = font.lfCharSet;
    // The original's bit says "variable pitch" although it is named fixed.
    if (!QFontInfo(f).fixedPitch())
        tm.tmPitchAndFamily |= TMPF_FIXED_PITCH;
    const QRawFont raw = QRawFont::fromFont(f);
    if (raw.isValid()) {
        if (!raw.fontTable("glyf").isEmpty())
            tm.tmPitchAndFamily |= TMPF_TRUETYPE | TMPF_VECTOR;
        else if (!raw.fontTable("CFF ").isEmpty())
            tm.tmPitchAndFamily |= TMPF_VECTOR;
    }
    return tm;
}

TSize QtTextEngine::Extent(const TLogFont& font, std::string_view text) {
    const QFont f = MakeFont(font);
    const QFontMetrics fm(f);
    const int height = fm.ascent() + fm.descent();
    if (text.size() > kShapedWhole) {
        const double width = Advances(f, text).total;
        return TSize{static_cast<int>(std::min<double>(std::round(width), INT32_MAX)), height};
    }
    const TBudgetReservation shaping(BytesOf(text.size(), kShapingBytesPerChar));
    return TSize{fm.horizontalAdvance(FromLatin1(text)), height};
}

TTextMask QtTextEngine::Render(const TLogFont& font, std::string_view text) {
    constexpr int kFar = INT32_MAX / 2;
    return RenderPart(font, text, Rect(-kFar, -kFar, kFar, kFar));
}

TTextMask QtTextEngine::RenderPart(const TLogFont& font, std::string_view text, const TRect& area) {
    TTextMask mask;
    if (text.empty())
        return mask;
    const QFont f = MakeFont(font);
    const QFontMetrics fm(f);
    const std::int64_t h = fm.ascent() + fm.descent();
    // Room for overhangs (italics, underline): the text's cell and a margin,
    // turned with the text, as offsets from the reference point.
    const int margin = f.pixelSize() + 2;
    const bool rotated = font.lfEscapement % 3600 != 0;
    // Before anything is shaped: a text whose line the area cannot see
    // costs nothing (every character lies at or after the reference point).
    double seenLeft, seenTop, seenRight, seenBottom;
    AreaAlongTheLine(area, font.lfEscapement, seenLeft, seenTop, seenRight, seenBottom);
    if (seenBottom < -margin || seenTop > double(h + margin) || seenRight < -margin)
        return mask;
    Run run{0, text.size(), 0};
    if (text.size() > kShapedWhole) {
        run = RunOfLongText(Advances(f, text), text, seenLeft, seenRight, margin);
        if (run.count == 0)
            return mask;
    }
    // Only the run is shaped, and what that takes counts in a running load.
    const std::string_view part = text.substr(run.first, run.count);
    const TBudgetReservation shaping(BytesOf(part.size(), kShapingBytesPerChar));
    const QString s = FromLatin1(part);
    const std::int64_t w = fm.horizontalAdvance(s);
    const double start = std::round(run.start);
    const TRect box = TurnedTextRect(start - margin, -margin, start + double(w) + margin,
                                     double(h + margin), font.lfEscapement);
    // A turned text also keeps within the circle its cell's diagonal and the
    // margin reach.
    const double end = start + double(w);
    const auto reach =
        static_cast<std::int64_t>(std::ceil(std::sqrt(end * end + double(h) * h))) + margin;
    const std::int64_t far = rotated ? reach : INT32_MAX;
    // Only the part of it in `area` is painted.
    const std::int64_t l = std::max<std::int64_t>({std::int64_t{box.Left}, -far, area.Left});
    const std::int64_t t = std::max<std::int64_t>({std::int64_t{box.Top}, -far, area.Top});
    const std::int64_t r = std::min<std::int64_t>({std::int64_t{box.Right}, far, area.Right});
    const std::int64_t b = std::min<std::int64_t>({std::int64_t{box.Bottom}, far, area.Bottom});
    if (l >= r || t >= b)
        return mask;
    const auto width = static_cast<int>(r - l), height = static_cast<int>(b - t);
    // The image and the mask made of it count in a running load.
    const TBudgetReservation counted(BytesOf(BytesOf(width, height), 5));
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return mask;
    image.fill(Qt::black);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setFont(f);
        p.setPen(Qt::white);
        p.translate(static_cast<qreal>(-l), static_cast<qreal>(-t));
        if (rotated)
            p.rotate(-((font.lfEscapement % 3600) / 10.0));  // anticlockwise on the screen
        p.drawText(QPointF(start, fm.ascent()), s);
    }
    // Crop to the pixels set.
    int cl = width, ct = height, cr = 0, cb = 0;
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            if (qRed(line[x]) < 128)
                continue;
            cl = std::min(cl, x);
            ct = std::min(ct, y);
            cr = std::max(cr, x + 1);
            cb = std::max(cb, y + 1);
        }
    }
    if (cl >= cr)
        return mask;
    mask.Width = cr - cl;
    mask.Height = cb - ct;
    mask.OriginX = static_cast<int>(-l) - cl;
    mask.OriginY = static_cast<int>(-t) - ct;
    mask.Bits.resize(static_cast<std::size_t>(mask.Width) * static_cast<std::size_t>(mask.Height));
    for (int y = ct; y < cb; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = cl; x < cr; ++x) {
            mask.Bits[static_cast<std::size_t>(y - ct) * static_cast<std::size_t>(mask.Width) +
                      static_cast<std::size_t>(x - cl)] = qRed(line[x]) >= 128 ? 1 : 0;
        }
    }
    return mask;
}

void InstallQtTextEngine() {
    static QtTextEngine engine;
    SetTextEngine(&engine);
}

}  // namespace qz
