#include "platform/qtgraphics/text_engine_qt.h"

#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <algorithm>
#include <cmath>

#include "platform/graphics/budget.h"
#include "platform/text/qtext.h"

namespace qz {

namespace {

// A height of 0 asks for the face's default size.
constexpr int kDefaultPixels = 16;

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
    return TSize{fm.horizontalAdvance(FromLatin1(text)), fm.ascent() + fm.descent()};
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
    const QString s = FromLatin1(text);
    const std::int64_t w = fm.horizontalAdvance(s), h = fm.ascent() + fm.descent();
    // Room for overhangs (italics, underline): the text's cell and a margin,
    // turned with the text, as offsets from the reference point. A turned
    // text also keeps within the circle its cell's diagonal and the margin
    // reach.
    const int margin = f.pixelSize() + 2;
    const TRect box =
        TurnedTextBox(TSize{static_cast<int>(w), static_cast<int>(h)}, margin, font.lfEscapement);
    const auto reach =
        static_cast<std::int64_t>(std::ceil(std::sqrt(double(w) * w + double(h) * h))) + margin;
    const bool rotated = font.lfEscapement % 3600 != 0;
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
            p.rotate(-font.lfEscapement / 10.0);  // anticlockwise on the screen
        p.drawText(0, fm.ascent(), s);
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
