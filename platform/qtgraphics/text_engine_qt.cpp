#include "platform/qtgraphics/text_engine_qt.h"

#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <algorithm>
#include <cmath>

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
    if (lf.lfHeight == 0) {
        f.setPixelSize(kDefaultPixels);
    } else if (lf.lfHeight < 0) {
        f.setPixelSize(std::max(-lf.lfHeight, 1));
    } else {
        // A positive height is the whole cell: scale the character height so
        // that ascent + descent come to it.
        f.setPixelSize(lf.lfHeight);
        const QFontMetrics fm(f);
        const int cell = fm.ascent() + fm.descent();
        if (cell > 0)
            f.setPixelSize(std::max(1, lf.lfHeight * lf.lfHeight / cell));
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
    TTextMask mask;
    if (text.empty())
        return mask;
    const QFont f = MakeFont(font);
    const QFontMetrics fm(f);
    const QString s = FromLatin1(text);
    const int w = fm.horizontalAdvance(s), h = fm.ascent() + fm.descent();
    // Room for overhangs (italics, underline) and, when rotated, for any angle.
    const int margin = f.pixelSize() + 2;
    const int reach =
        static_cast<int>(std::ceil(std::sqrt(double(w) * w + double(h) * h))) + margin;
    const bool rotated = font.lfEscapement % 3600 != 0;
    const int originX = rotated ? reach : margin, originY = rotated ? reach : margin;
    const int width = rotated ? 2 * reach : w + 2 * margin;
    const int height = rotated ? 2 * reach : h + 2 * margin;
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
        p.translate(originX, originY);
        if (rotated)
            p.rotate(-font.lfEscapement / 10.0);  // anticlockwise on the screen
        p.drawText(0, fm.ascent(), s);
    }
    // Crop to the pixels set.
    int l = width, t = height, r = 0, b = 0;
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            if (qRed(line[x]) < 128)
                continue;
            l = std::min(l, x);
            t = std::min(t, y);
            r = std::max(r, x + 1);
            b = std::max(b, y + 1);
        }
    }
    if (l >= r)
        return mask;
    mask.Width = r - l;
    mask.Height = b - t;
    mask.OriginX = originX - l;
    mask.OriginY = originY - t;
    mask.Bits.resize(static_cast<std::size_t>(mask.Width) * static_cast<std::size_t>(mask.Height));
    for (int y = t; y < b; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = l; x < r; ++x) {
            mask.Bits[static_cast<std::size_t>(y - t) * static_cast<std::size_t>(mask.Width) +
                      static_cast<std::size_t>(x - l)] = qRed(line[x]) >= 128 ? 1 : 0;
        }
    }
    return mask;
}

void InstallQtTextEngine() {
    static QtTextEngine engine;
    SetTextEngine(&engine);
}

}  // namespace qz
