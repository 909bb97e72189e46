// qzimage [--max-memory BYTES] FILE [OUT.pam | OUT.tga]: loads a picture
// through the picture loader (so any registered format), prints "CLASS
// WIDTHxHEIGHT PIXELFORMAT" and, given OUT, writes the decoded pixels (of an
// icon the image it shows; a metafile drawn at its own size onto white) as a PAM
// file (RGB_ALPHA, MAXVAL 255; alpha 255 where the picture has none), a piece
// of a row at a time, or, for a name ending in ".tga", as a run-length
// compressed Targa file in the bitmap's own pixel format. See kUsage for the
// exit codes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QGuiApplication>
#include <memory>

#include "imaging/ImageFormats.h"
#include "imaging/ImageFormatsTarga.h"
#include "platform/debuglog/debuglog.h"
#include "platform/graphics/budget.h"
#include "platform/graphics/exceptions.h"
#include "platform/graphics/icon.h"
#include "platform/graphics/jpeg.h"
#include "platform/graphics/metafile.h"
#include "platform/graphics/picture.h"
#include "platform/graphics/strings.h"
#include "platform/qtgraphics/text_engine_qt.h"

namespace {

constexpr const char* kUsage =
    "usage: qzimage [--max-memory BYTES] FILE [OUT.pam | OUT.tga]\n"
    "Loads a picture (BMP, JPEG, PNG or another registered format), prints\n"
    "\"CLASS WIDTHxHEIGHT PIXELFORMAT\" and, given OUT.pam, writes its pixels\n"
    "as a PAM file (RGB_ALPHA, MAXVAL 255); given OUT.tga, as a compressed\n"
    "Targa file. Of an icon it takes the image the icon shows; a metafile it\n"
    "draws at its own size onto white.\n"
    "\n"
    "  --max-memory BYTES  memory one load may take; K, M or G may follow the\n"
    "                      number (default 256M); it may also produce as many\n"
    "                      pixels\n"
    "  --help              show this text\n"
    "\n"
    "Exit status: 0 done; 1 the picture could not be loaded or OUT not\n"
    "written; 2 wrong arguments; 3 done, but the picture's data is damaged\n"
    "(a warning says how; of a metafile, also one that asks for more drawing\n"
    "than its allowance).\n";

enum ExitCode { kDone = 0, kFailed = 1, kBadArguments = 2, kDamaged = 3 };

int UsageError(const std::string& what) {
    std::fprintf(stderr, "qzimage: %s\nTry 'qzimage --help'.\n", what.c_str());
    return kBadArguments;
}

// A count of bytes: digits and an optional K, M or G (powers of 1024).
std::optional<std::uint64_t> ParseBytes(const std::string& text) {
    std::uint64_t value = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    if (i == 0 || value == 0)
        return std::nullopt;
    if (i == text.size())
        return value;
    if (i + 1 != text.size())
        return std::nullopt;
    const char* const units = "KMG";
    const char* unit = std::strchr(units, text[i] & ~0x20);
    if (!unit || !*unit)
        return std::nullopt;
    const int shift = 10 * static_cast<int>(unit - units + 1);
    if (value > UINT64_MAX >> shift)
        return std::nullopt;
    return value << shift;
}

void WritePam(const qz::TBitmap& bitmap, const std::string& fileName) {
    const int w = bitmap.Width(), h = bitmap.Height();
    const std::string header = qz::Format(
        "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", {w, h});
    qz::TFileStream f(fileName, qz::fmCreate);
    try {
        f.WriteBuffer(header.data(), static_cast<std::int64_t>(header.size()));
        // Pieces of rows: a row of a 1-bit picture takes 32 times its size.
        // The column runs in 64 bits: the piece after the last of a row
        // 2^31 - 1 wide would start past an int.
        constexpr std::int64_t kPiece = 1 << 16;
        std::vector<std::uint8_t> piece(
            static_cast<std::size_t>(std::min<std::int64_t>(w, kPiece)) * 4);
        for (int y = 0; y < h; ++y) {
            for (std::int64_t x = 0; x < w; x += kPiece) {
                const auto count = static_cast<int>(std::min(w - x, kPiece));
                bitmap.ScanLineToBGRA(y, piece.data(), static_cast<int>(x), count);
                const auto bytes = static_cast<std::size_t>(count) * 4;
                for (std::size_t i = 0; i < bytes; i += 4)
                    std::swap(piece[i], piece[i + 2]);
                f.WriteBuffer(piece.data(), static_cast<std::int64_t>(bytes));
            }
        }
    } catch (...) {
        // A partial file would pass for a picture.
        std::remove(fileName.c_str());
        throw;
    }
}

void WriteTarga(const qz::TBitmap& bitmap, const std::string& fileName) {
    TTargaGraphic targa;
    targa.Assign(&bitmap);
    qz::TFileStream f(fileName, qz::fmCreate);
    targa.SaveToStream(f, true);
}

// Text is drawn with Qt's fonts, which need a GUI application; one without
// a display is enough. Made only when a picture draws; Qt's own remarks go to
// the debug log, not among qzimage's messages.
void InstallTextEngine() {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        qz::DebugLog("qzimage: " + text.toStdString());
    });
    static int argc = 3;
    static char name[] = "qzimage", option[] = "-platform", platform[] = "offscreen";
    static char* argv[] = {name, option, platform, nullptr};
    static const auto app = std::make_unique<QGuiApplication>(argc, argv);
    qz::InstallQtTextEngine();
}

// The pixels of a picture: a bitmap's own, an icon's image, or what any
// other graphic (a metafile) draws onto a white 24-bit bitmap of its size,
// which counts in the running load as a reader's bitmap does.
const qz::TBitmap& Pixels(qz::TGraphic& graphic, qz::TBitmap& drawn) {
    if (const auto* bitmap = dynamic_cast<const qz::TBitmap*>(&graphic))
        return *bitmap;
    if (const auto* icon = dynamic_cast<const qz::TIcon*>(&graphic))
        return icon->Image();
    InstallTextEngine();
    drawn.SetPixelFormat(qz::pf24bit);
    drawn.SetSize(graphic.Width(), graphic.Height());
    drawn.Canvas().Brush.Color = qz::clWhite;
    drawn.Canvas().FillRect(qz::Rect(0, 0, graphic.Width(), graphic.Height()));
    drawn.Canvas().StretchDraw(qz::Rect(0, 0, graphic.Width(), graphic.Height()), graphic);
    return drawn;
}

bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return kDone;
        }
        if (arg == "--max-memory" || arg.rfind("--max-memory=", 0) == 0) {
            std::string value;
            if (arg.size() > 12) {
                value = arg.substr(13);
            } else if (i + 1 < argc) {
                value = argv[++i];
            } else {
                return UsageError("--max-memory needs a number of bytes");
            }
            const std::optional<std::uint64_t> bytes = ParseBytes(value);
            if (!bytes) {
                return UsageError("--max-memory takes a number of bytes, K, M or G may follow: '" +
                                  value + "' is not one");
            }
            qz::SetDefaultDecodeBudget(*bytes);
            // A larger budget is meant to allow larger bitmaps too.
            if (*bytes > qz::BitmapSizeLimit())
                qz::SetBitmapSizeLimit(*bytes);
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-')
            return UsageError("unknown option '" + arg + "'");
        files.push_back(arg);
    }
    if (files.empty() || files.size() > 2)
        return UsageError(files.empty() ? "no FILE given" : "too many files given");
    const std::string& input = files[0];

    RegisterImageFormats();
    qz::TPicture picture;
    qz::TBitmap drawn;
    const qz::TBitmap* pixels = nullptr;
    try {
        // One load: the file, and what drawing it takes.
        qz::TDecodeBudget load;
        picture.LoadFromFile(input);
        pixels = &Pixels(*picture.Graphic(), drawn);
    } catch (const std::exception& e) {
        std::string message = e.what();
        if (message == qz::Format(qz::msg::DecodeTooLarge, {qz::DefaultDecodeBudget()}) ||
            message == qz::Format(qz::msg::DecodePixelsTooLarge, {qz::DefaultDecodeBudget()}))
            message += " (see --max-memory)";
        std::fprintf(stderr, "qzimage: %s: %s\n", input.c_str(), message.c_str());
        return kFailed;
    }
    const qz::TBitmap& bitmap = *pixels;
    std::printf("%s %dx%d %s\n", picture.Graphic()->ClassType()->ClassName, bitmap.Width(),
                bitmap.Height(), qz::PixelFormatName(bitmap.PixelFormat()));
    std::fflush(stdout);
    if (files.size() == 2) {
        try {
            if (EndsWith(files[1], ".tga"))
                WriteTarga(bitmap, files[1]);
            else
                WritePam(bitmap, files[1]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "qzimage: %s: %s\n", files[1].c_str(), e.what());
            return kFailed;
        }
    }
    std::string warning;
    if (const auto* jpeg = dynamic_cast<const qz::TJPEGImage*>(&bitmap))
        warning = jpeg->Warning();
    if (const auto* image = dynamic_cast<const TImageFileGraphic*>(&bitmap))
        warning = image->Warning();
    if (const auto* metafile = dynamic_cast<const qz::TMetafile*>(picture.Graphic()))
        warning = metafile->Warning();
    if (!warning.empty()) {
        std::fprintf(stderr, "qzimage: %s: warning: %s\n", input.c_str(), warning.c_str());
        return kDamaged;
    }
    return kDone;
}
