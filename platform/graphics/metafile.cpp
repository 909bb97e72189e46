/*
 * Loads and draws Windows metafiles, plain or with a placeable header, and enhanced metafiles.
 * ReadLayout checks the header and finds where the records start. ForEachRecord checks each
 * record's framing and hands it to a Player, which keeps a device-context state (mapping, pen,
 * brush, font, object table) and draws onto a canvas. LoadFromStream plays the records once with
 * no canvas, so that damage and budget overruns are raised before any member is replaced. Draw
 * replays the stored bytes onto a real canvas under a work allowance and keeps a report of the
 * records it skipped.
 */
#include "platform/graphics/metafile.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <queue>
#include <span>
#include <unordered_set>

#include "platform/debuglog/debuglog.h"
#include "platform/graphics/exceptions.h"
#include "platform/graphics/strings.h"

namespace qz {

namespace {

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::uint32_t kEmfSignature = 0x464D4520;  // " EMF"
// The placeable header is 22 bytes and is followed by the 18-byte Windows header; an enhanced
// header is at least 88 bytes.
constexpr std::size_t kPlaceableSize = 22;
constexpr std::size_t kWmfHeaderSize = 18;
constexpr std::size_t kEmfHeaderSize = 88;

// Every parsing failure ends here. Members are only assigned after the whole file has been played,
// so a throw leaves the loaded picture as it was.
[[noreturn]] void Damaged(const char* what) {
    throw EInvalidGraphic(Format(msg::InvalidMetafile, {what}));
}

// Little-endian reads within one record; anything past its end is damage.
class Bytes {
public:
    Bytes(std::span<const std::uint8_t> data) : d_(data) {}
    std::size_t Size() const { return d_.size(); }
    // The test is written as count > size - offset, after offset <= size, so that offset + count
    // can never overflow. For example, size 10, offset 8 and count 4 give 4 > 2, which is damage.
    void Need(std::size_t offset, std::size_t count) const {
        if (offset > d_.size() || count > d_.size() - offset)
            Damaged("a record is shorter than its contents");
    }
    std::uint8_t U8(std::size_t at) const {
        Need(at, 1);
        return d_[at];
    }
    std::uint16_t U16(std::size_t at) const {
        Need(at, 2);
        // Little-endian: the bytes 0x34, 0x12 read as 0x1234.
        return static_cast<std::uint16_t>(d_[at] | (d_[at + 1] << 8));
    }
    std::int16_t S16(std::size_t at) const { return static_cast<std::int16_t>(U16(at)); }
    std::uint32_t U32(std::size_t at) const {
        Need(at, 4);
        return static_cast<std::uint32_t>(d_[at]) | (static_cast<std::uint32_t>(d_[at + 1]) << 8) |
               (static_cast<std::uint32_t>(d_[at + 2]) << 16) |
               (static_cast<std::uint32_t>(d_[at + 3]) << 24);
    }
    std::int32_t S32(std::size_t at) const { return static_cast<std::int32_t>(U32(at)); }
    // A view into the same bytes, bounds-checked by Need; nothing is copied.
    std::span<const std::uint8_t> Sub(std::size_t at, std::size_t count) const {
        Need(at, count);
        return d_.subspan(at, count);
    }

private:
    std::span<const std::uint8_t> d_;
};

// Only the low 24 bits are kept as the colour; the high byte is dropped.
TColor ColorRef(std::uint32_t v) {
    return static_cast<TColor>(v & 0xFFFFFF);
}

// ---- the header ----------------------------------------------------------

struct Layout {
    bool enhanced = false;
    std::size_t length = 0;     // bytes of the whole metafile
    std::size_t recordsAt = 0;  // first record after the header(s)
    // Enhanced: frame (0.01 mm), reference device pixels and millimetres.
    TRect frame;
    TSize device, millimetres;
    std::uint32_t handles = 0;
    // Windows: placeable bounds and units per inch (0 when plain).
    TRect bounds;
    int inch = 0;
};

// A placeable key fixes the kind as Windows. Its bounds must be non-empty and its units per inch
// non-zero, so a nonzero inch always marks a placeable file. Otherwise an enhanced header is
// tried: type 1 at the start and the signature at offset 40. Anything else must be a Windows
// header. For an enhanced file, length is the size the header declares; for a Windows file it is
// the declared size plus any placeable header.
Layout ReadLayout(std::span<const std::uint8_t> data) {
    const Bytes b(data);
    Layout l;
    // The size guard sends files under 4 bytes on to the Windows check, so they fail with "cut
    // short" rather than a record error.
    if (data.size() >= 4 && b.U32(0) == kPlaceableKey) {
        if (data.size() < kPlaceableSize + kWmfHeaderSize)
            Damaged("the header is cut short");
        l.bounds = Rect(b.S16(6), b.S16(8), b.S16(10), b.S16(12));
        l.inch = b.U16(14);
        if (l.inch == 0 || l.bounds.Right <= l.bounds.Left || l.bounds.Bottom <= l.bounds.Top)
            Damaged("the placeable header's bounds are not valid");
        l.recordsAt = kPlaceableSize;
    }
    // Only a non-placeable file may be enhanced, because inch is nonzero exactly when a placeable
    // header was read.
    if (l.inch == 0 && data.size() >= kEmfHeaderSize && b.U32(0) == 1 &&
        b.U32(40) == kEmfSignature) {
        l.enhanced = true;
        const std::uint32_t headerSize = b.U32(4);
        const std::uint32_t total = b.U32(48);
        // Both sizes must be multiples of 4, the header must fit within the total, and the total
        // within the bytes read.
        if (headerSize < kEmfHeaderSize || headerSize % 4 != 0 || total < headerSize ||
            total % 4 != 0 || total > data.size())
            Damaged("the header's sizes do not fit the file");
        l.frame = Rect(b.S32(24), b.S32(28), b.S32(32), b.S32(36));
        l.handles = b.U16(56);
        l.device = TSize{b.S32(72), b.S32(76)};
        l.millimetres = TSize{b.S32(80), b.S32(84)};
        // An empty frame is allowed but a reversed one is not. Device and millimetre sizes must be
        // positive, because the Player divides by the millimetres.
        if (l.frame.Right < l.frame.Left || l.frame.Bottom < l.frame.Top || l.device.cx <= 0 ||
            l.device.cy <= 0 || l.millimetres.cx <= 0 || l.millimetres.cy <= 0 || l.handles == 0)
            Damaged("the header's frame or device is not valid");
        l.length = total;
        l.recordsAt = headerSize;
        return l;
    }
    // A Windows metafile header: type (memory or disk), 9 words, version.
    const std::size_t at = l.recordsAt;
    if (data.size() < at + kWmfHeaderSize)
        Damaged("the header is cut short");
    const std::uint16_t type = b.U16(at), words = b.U16(at + 2), version = b.U16(at + 4);
    if ((type != 1 && type != 2) || words != 9 || (version != 0x0100 && version != 0x0300))
        Damaged("the header is not a metafile header");
    // The declared size is in 16-bit words and is doubled in 64 bits, so it cannot overflow. For
    // example, 500 words give 1000 bytes, which must be at least 18 and fit after the placeable
    // header.
    const std::uint64_t size = std::uint64_t{b.U32(at + 6)} * 2;
    if (size < kWmfHeaderSize || size > data.size() - at)
        Damaged("the header's size does not fit the file");
    l.handles = b.U16(at + 10);
    // The length includes the placeable header, so SaveToStream writes it back.
    l.length = at + static_cast<std::size_t>(size);
    l.recordsAt = at + kWmfHeaderSize;
    return l;
}

// Calls `each(type, record)` for every record up to and including the end
// record; the framing of every record is checked against the file first.
template <class F>
void ForEachRecord(std::span<const std::uint8_t> data, const Layout& l, F&& each) {
    // The reader spans only the first l.length bytes, so no record can reach past the metafile's
    // declared end. The invariant at <= l.length holds because each step adds a size already
    // checked to fit.
    std::size_t at = l.recordsAt;
    const Bytes b(data.first(l.length));
    for (;;) {
        if (l.enhanced) {
            if (l.length - at < 8)
                Damaged("the records end without an end record");
            const std::uint32_t type = b.U32(at), size = b.U32(at + 4);
            // An enhanced record's size is in bytes, must be at least its 8-byte type and size,
            // and is 4-aligned. Since every step advances at least 8 bytes (6 for Windows), the
            // loop always ends.
            if (size < 8 || size % 4 != 0 || size > l.length - at)
                Damaged("a record's size does not fit the file");
            each(type, Bytes(b.Sub(at, size)));
            // The end record is itself passed to `each`, and any bytes after it are never looked
            // at.
            if (type == 14)  // EMR_EOF
                return;
            at += size;
        } else {
            if (l.length - at < 6)
                Damaged("the records end without an end record");
            // A Windows record's size is in words. The smallest, 3 words (6 bytes), is the size
            // and function fields with no parameters.
            const std::uint64_t size = std::uint64_t{b.U32(at)} * 2;
            const std::uint16_t function = b.U16(at + 4);
            if (size < 6 || size > l.length - at)
                Damaged("a record's size does not fit the file");
            each(function, Bytes(b.Sub(at, static_cast<std::size_t>(size))));
            if (function == 0)  // META_EOF
                return;
            at += static_cast<std::size_t>(size);
        }
    }
}

// ---- playing ---------------------------------------------------------------

enum : int {
    MM_TEXT = 1,
    MM_LOMETRIC,
    MM_HIMETRIC,
    MM_LOENGLISH,
    MM_HIENGLISH,
    MM_TWIPS,
    MM_ISOTROPIC,
    MM_ANISOTROPIC
};
enum : int { TRANSPARENT = 1, OPAQUE = 2 };
enum : std::uint32_t { ETO_OPAQUE = 2, ETO_CLIPPED = 4, TA_UPDATECP = 1 };

struct DPoint {
    double X = 0, Y = 0;
};

// A rectangle of a record, in 64 bits so that arithmetic on any 32-bit
// corners is exact.
struct Box {
    std::int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    std::int64_t Width() const { return Right - Left; }
    std::int64_t Height() const { return Bottom - Top; }
};

struct Pen {
    TColor Color = clBlack;
    TPenStyle Style = psSolid;
};
struct Brush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
};
// A slot of the object table: a pen, a brush, a font, or an object this
// player does not use (palettes, regions, pattern brushes).
struct Object {
    enum Kind : std::uint8_t { kPen, kBrush, kFont, kOther } kind = kOther;
    Pen pen;
    Brush brush;
    TLogFont font;

    static Object OfPen(Pen p) {
        Object o;
        o.kind = kPen;
        o.pen = p;
        return o;
    }
    static Object OfBrush(Brush b, Kind kind = kBrush) {
        Object o;
        o.kind = kind;
        o.brush = b;
        return o;
    }
    static Object OfFont(const TLogFont& f) {
        Object o;
        o.kind = kFont;
        o.font = f;
        return o;
    }
};

// The drawing state that records change. SaveDc and RestoreDc copy it whole. The default font is
// taken from a fresh TFont.
struct DcState {
    int mapMode = MM_TEXT;
    TPoint windowOrg, viewportOrg;
    TSize windowExt{1, 1}, viewportExt{1, 1};
    Pen pen;
    Brush brush;
    TLogFont font = TFont().LogFont();
    TColor textColor = clBlack;
    TColor bkColor = clWhite;
    int bkMode = OPAQUE;
    std::uint32_t textAlign = TA_LEFT | TA_TOP;
    TPoint pos;  // logical
};

// Only the low 4 bits of the style count. For example, style 2 draws dotted and style 5 draws no
// outline.
Pen PenOfStyle(std::uint32_t style, TColor color) {
    switch (style & 0xF) {
        case 0:  // PS_SOLID
        case 6:  // PS_INSIDEFRAME
            return {color, psSolid};
        case 5:  // PS_NULL
            return {color, psClear};
        default:  // the dashed and dotted styles: the canvas dots them all
            return {color, psDot};
    }
}

// Style 0 or 2 fills solid; every other style gives a clear brush.
Brush BrushOfStyle(std::uint32_t style, TColor color) {
    // BS_SOLID; BS_HATCHED is filled with its colour, as the canvas has no
    // hatching; BS_NULL and the pattern brushes fill nothing.
    if (style == 0 || style == 2)
        return {color, bsSolid};
    return {color, bsClear};
}

// The stock object of a handle with the high bit set.
std::optional<Object> StockObject(std::uint32_t index) {
    constexpr TColor greys[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
    if (index <= 4)
        return Object::OfBrush({greys[index], bsSolid});
    if (index == 5)
        return Object::OfBrush({clBlack, bsClear});
    if (index >= 6 && index <= 8)
        return Object::OfPen({index == 6 ? clWhite : clBlack, index == 8 ? psClear : psSolid});
    if (index >= 10 && index <= 17 && index != 15)
        return Object::OfFont(TLogFont{});
    return std::nullopt;
}

// Whether a bitmap header describes rows stored bottom-up.
bool BottomUp(const Bytes& info) {
    // A 12-byte header counts as bottom-up; otherwise a positive height at offset 8 means rows are
    // stored bottom first.
    return info.U32(0) == 12 || info.S32(8) > 0;
}

// A packed device-independent bitmap (header, colours, pixels) as a BMP
// file, for the bitmap reader.
std::vector<std::uint8_t> BmpFile(std::span<const std::uint8_t> info,
                                  std::span<const std::uint8_t> bits) {
    const auto offBits = static_cast<std::uint32_t>(14 + info.size());
    const auto total = static_cast<std::uint32_t>(offBits + bits.size());
    std::vector<std::uint8_t> file = {'B', 'M'};
    for (const std::uint32_t v : {total, 0u, offBits}) {
        for (int i = 0; i < 4; ++i)
            file.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), bits.begin(), bits.end());
    return file;
}

// Bytes of the header and colour table at the start of a packed bitmap.
std::size_t PackedInfoSize(const Bytes& dib) {
    const std::uint32_t headerSize = dib.U32(0);
    if (headerSize == 12) {
        const int bits = dib.U16(10);
        return 12 + (bits <= 8 ? 3u << bits : 0);
    }
    if (headerSize < 40 || headerSize > 124)
        Damaged("a bitmap header is not valid");
    const int bits = dib.U16(14);
    const std::uint32_t compression = dib.U32(16), used = dib.U32(32);
    std::uint64_t colours = used != 0 ? used : (bits <= 8 ? 1u << bits : 0);
    if (bits <= 8 && colours > (1u << bits))
        colours = 1u << bits;
    std::uint64_t size = headerSize + colours * 4;
    if (headerSize == 40 && (compression == 3 || compression == 6))  // bit-field masks
        size += compression == 3 ? 12 : 16;
    if (size > dib.Size())
        Damaged("a bitmap header is not valid");
    return static_cast<std::size_t>(size);
}

// Room a font's face name may take beside its object or state (at most 32
// characters are read).
constexpr std::uint64_t kFaceRoom = 48;

// Records not played, counted per kind (record type and reason); kinds past
// kMaxKinds are counted together.
class SkippedRecords {
public:
    static constexpr std::size_t kMaxKinds = 64;

    void Add(std::uint32_t type, const char* why) {
        // Reasons are compared by their text, so the same reason from another call site still
        // matches.
        auto same = [&](const Kind& k) { return k.type == type && std::string_view(k.why) == why; };
        // Floods are of one kind: the last one is looked at first.
        if (last_ < kinds_.size() && same(kinds_[last_])) {
            ++kinds_[last_].count;
            return;
        }
        for (std::size_t i = 0; i < kinds_.size(); ++i) {
            if (same(kinds_[i])) {
                ++kinds_[i].count;
                last_ = i;
                return;
            }
        }
        if (kinds_.size() == kMaxKinds) {
            ++others_;
            return;
        }
        last_ = kinds_.size();
        kinds_.push_back({type, why, 1});
    }
    std::uint64_t Total() const {
        std::uint64_t n = others_;
        for (const Kind& k : kinds_)
            n += k.count;
        return n;
    }
    // One line a kind, in the order they were first met.
    std::vector<std::string> Lines(bool enhanced) const {
        std::vector<std::string> lines;
        for (const Kind& k : kinds_) {
            lines.push_back(Format(enhanced ? "metafile: record %u skipped (%s), count %u"
                                            : "metafile: record 0x%04x skipped (%s), count %u",
                                   {k.type, k.why, k.count}));
        }
        if (others_ != 0)
            lines.push_back(
                Format("metafile: records of other kinds skipped, count %u", {others_}));
        return lines;
    }

private:
    struct Kind {
        std::uint32_t type;
        const char* why;
        std::uint64_t count;
    };
    std::vector<Kind> kinds_;
    std::size_t last_ = 0;
    std::uint64_t others_ = 0;
};

// Plays one metafile's records against a device-context state. With a null canvas, Drawing() is
// false: records are still parsed, Poly counts its points, and bitmaps are decoded, but nothing is
// drawn or spent. With a canvas, each drawing record first spends from a work allowance scaled to
// the canvas bitmap's pixels. Once the allowance runs out, every later record except the end
// record is skipped.
class Player {
public:
    // `plainFrame`: the frame of a plain Windows metafile (see
    // PlainWmfFrame); when it is empty the records are played unscaled.
    Player(const Layout& layout, const TRect& plainFrame, TCanvas* canvas, const TRect& rect)
        : l_(layout), canvas_(canvas), rect_(rect) {
        // The object table, as large as the header says, counts in the load.
        const std::uint32_t slots = std::max<std::uint32_t>(layout.handles, 1);
        objectsCounted_.Resize(BytesOf(slots, sizeof(std::optional<Object>) + kFaceRoom +
                                                  (layout.enhanced ? 0 : sizeof(std::uint32_t))));
        objects_.resize(slots);
        // A min-heap of free indices, so Create always takes the lowest. With slots 0 to 3 free,
        // creating gives 0; deleting 0 and creating again gives 0 again.
        if (!layout.enhanced) {
            // Windows metafiles take the lowest free slot: the free ones are
            // kept in a heap, so that a full table costs no search.
            std::vector<std::uint32_t> all(slots);
            for (std::uint32_t i = 0; i < slots; ++i)
                all[i] = i;
            free_ = FreeSlots(std::greater<>(), std::move(all));
        }
        if (canvas_ != nullptr) {
            width_ = canvas_->Bitmap().Width();
            height_ = canvas_->Bitmap().Height();
            origin_ = canvas_->ViewportOrg();
            // The allowance is fixed once per Draw from the canvas bitmap's area plus a constant.
            // Checking passes leave it at 0, but they never spend.
            allowance_ = BytesOf(std::uint64_t(width_) * std::uint64_t(height_),
                                 TMetafile::WorkPerCanvasPixel) +
                         TMetafile::WorkConstant;
        }
        // The frame is held in 0.01 mm and converted to reference-device pixels. For example, a
        // right edge of 21000 (210 mm) on a device of 1920 pixels over 480 mm gives 21000 × 1920 /
        // 48000 = 840.
        if (l_.enhanced) {
            // The frame in reference-device pixels.
            frame0_ = {l_.frame.Left * double(l_.device.cx) / (l_.millimetres.cx * 100.0),
                       l_.frame.Top * double(l_.device.cy) / (l_.millimetres.cy * 100.0)};
            frame1_ = {l_.frame.Right * double(l_.device.cx) / (l_.millimetres.cx * 100.0),
                       l_.frame.Bottom * double(l_.device.cy) / (l_.millimetres.cy * 100.0)};
            perMm_ = {double(l_.device.cx) / l_.millimetres.cx,
                      double(l_.device.cy) / l_.millimetres.cy};
        } else {
            // Windows metafiles are played in their own frame, mapped whole
            // onto it until their records say otherwise.
            TRect f = layout.inch != 0 ? layout.bounds : plainFrame;
            // A file with no usable frame is mapped at the target rectangle's size from 0, 0. If
            // that is empty too, the frame stays degenerate and Drawing() turns false.
            if (f.Width() == 0 || f.Height() == 0)
                f = Rect(0, 0, rect.Width(), rect.Height());
            frame0_ = {double(f.Left), double(f.Top)};
            frame1_ = {double(f.Right), double(f.Bottom)};
            // Plain files are taken as 96 units per inch.
            const double inch = layout.inch != 0 ? layout.inch : 96;
            perMm_ = {inch / 25.4, inch / 25.4};
            // Window and viewport start equal to the frame, so logical units map one to one onto
            // frame units until a record changes them. Both extents become 1, 1 when the frame is
            // empty, because Scale divides by the window extent.
            dc_.mapMode = MM_ANISOTROPIC;
            dc_.windowOrg = dc_.viewportOrg = TPoint{f.Left, f.Top};
            dc_.windowExt = dc_.viewportExt = TSize{f.Width(), f.Height()};
            if (f.Width() == 0 || f.Height() == 0)
                dc_.windowExt = dc_.viewportExt = TSize{1, 1};
        }
    }

    // type_ is set before anything else, so that Skip reports the right record. The end record is
    // still passed on once stopped, and is ignored by both players.
    void Play(std::span<const std::uint8_t> data) {
        ForEachRecord(data, l_, [&](std::uint32_t type, const Bytes& r) {
            type_ = type;
            if (stopped_ && type != (l_.enhanced ? 14u : 0u))
                return Skip(kPastTheAllowance);
            if (l_.enhanced)
                PlayEmf(type, r);
            else
                PlayWmf(type, r);
        });
    }

    const SkippedRecords& Skipped() const { return skipped_; }
    // Whether the work allowance stopped the playback, and what it was.
    bool Stopped() const { return stopped_; }
    std::uint64_t Allowance() const { return allowance_; }

private:
    // ---- coordinates ----
    DPoint Scale() const {
        const DcState& s = dc_;
        switch (s.mapMode) {
            case MM_TEXT:
                return {1, 1};
            case MM_ISOTROPIC:
            case MM_ANISOTROPIC: {
                double sx = double(s.viewportExt.cx) / s.windowExt.cx;
                double sy = double(s.viewportExt.cy) / s.windowExt.cy;
                if (s.mapMode == MM_ISOTROPIC) {
                    const double m = std::min(std::fabs(sx), std::fabs(sy));
                    sx = sx < 0 ? -m : m;
                    sy = sy < 0 ? -m : m;
                }
                return {sx, sy};
            }
            default: {
                // Millimetres per logical unit; y grows upwards.
                constexpr double mm[] = {0.1, 0.01, 0.254, 0.0254, 25.4 / 1440};
                const double u = mm[s.mapMode - MM_LOMETRIC];
                return {perMm_.X * u, -perMm_.Y * u};
            }
        }
    }
    // Reference-device coordinates to the target rectangle.
    double FinalX(double x) const {
        // A linear map from the frame onto rect. For example, frame 0 to 840, rect left 10 and
        // width 420: x 420 becomes 220. The callers only reach this when Drawing() holds, so the
        // frame is not empty.
        return (x - frame0_.X) * rect_.Width() / (frame1_.X - frame0_.X) + rect_.Left;
    }
    double FinalY(double y) const {
        return (y - frame0_.Y) * rect_.Height() / (frame1_.Y - frame0_.Y) + rect_.Top;
    }
    // Device coordinates stay within ±2^29, far past any bitmap, so that the
    // difference or sum of two of them still fits an int.
    static constexpr double kFar = 1 << 29;
    // NaN becomes 0, and halves round upward: 2.5 gives 3 and -2.5 gives -2. The clamp comes
    // before the cast, so infinities end up at ±2^29 rather than overflowing int.
    static int Round(double v) {
        if (std::isnan(v))
            return 0;
        v = std::floor(v + 0.5);
        return static_cast<int>(std::clamp(v, -kFar, kFar));
    }
    // Logical point, through window and viewport, to reference-device units, then through the
    // frame to the target rectangle.
    TPoint Map(DPoint p) const {
        const DPoint s = Scale();
        const double rx = (p.X - dc_.windowOrg.X) * s.X + dc_.viewportOrg.X;
        const double ry = (p.Y - dc_.windowOrg.Y) * s.Y + dc_.viewportOrg.Y;
        return TPoint{Round(FinalX(rx)), Round(FinalY(ry))};
    }
    TPoint Map(int x, int y) const { return Map(DPoint{double(x), double(y)}); }
    // Device units per logical unit, both axes.
    DPoint Size() const {
        const DPoint s = Scale();
        return {s.X * rect_.Width() / (frame1_.X - frame0_.X),
                s.Y * rect_.Height() / (frame1_.Y - frame0_.Y)};
    }

    bool Drawing() const {
        // The frame test keeps FinalX and FinalY from dividing by zero.
        return canvas_ != nullptr && frame1_.X != frame0_.X && frame1_.Y != frame0_.Y;
    }

    static constexpr const char* kPastTheAllowance = "past the work allowance";

    // Counts a record that is not played.
    void Skip(const char* why) {
        // Only a real playback reports skips; the checking pass at load leaves the list empty.
        if (canvas_ != nullptr)
            skipped_.Add(type_, why);
    }

    // ---- the work allowance ----
    // Takes `pixels` of the allowance for the record being played; false,
    // with the playback stopped and the record skipped, when they are not
    // left.
    bool Spend(std::uint64_t pixels) {
        // work_ only grows when the record fits, so work_ <= allowance_ always holds and the
        // subtraction cannot wrap. For example, an allowance of 1000, 900 spent and a 200-pixel
        // record stops the playback, and every later call then fails.
        if (stopped_ || pixels > allowance_ - work_) {
            stopped_ = true;
            Skip(kPastTheAllowance);
            return false;
        }
        work_ += pixels;
        return true;
    }
    // Pixels of [l, r) x [t, b) (logical canvas coordinates) on the bitmap.
    std::uint64_t OnBitmap(std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b) const {
        // Shifts into bitmap coordinates by the canvas's viewport origin, then clips to the
        // bitmap. On a bitmap 100 wide, [-20, 50) becomes [0, 50).
        l = std::max<std::int64_t>(l + origin_.X, 0);
        t = std::max<std::int64_t>(t + origin_.Y, 0);
        r = std::min<std::int64_t>(r + origin_.X, width_);
        b = std::min<std::int64_t>(b + origin_.Y, height_);
        return l < r && t < b
                   ? static_cast<std::uint64_t>(r - l) * static_cast<std::uint64_t>(b - t)
                   : 0;
    }
    // A fill sets its pixels a row at a time, several times as fast as a
    // copy or text sets them one by one: it costs a share of its area.
    static constexpr std::uint64_t kFillShare = 2;
    std::uint64_t FillCost(std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b) const {
        return OnBitmap(l, t, r, b) / kFillShare;
    }
    std::uint64_t RowsOnBitmap(std::int64_t t, std::int64_t b) const {
        t = std::max<std::int64_t>(t + origin_.Y, 0);
        b = std::min<std::int64_t>(b + origin_.Y, height_);
        return t < b ? static_cast<std::uint64_t>(b - t) : 0;
    }
    // A line visits no more pixels than the longer side of the bitmap; every
    // segment also costs one.
    std::uint64_t LineCost(TPoint a, TPoint b) const {
        // On a 200 × 100 bitmap, a line from 0, 0 to 1000, 5 costs min(1000, 200) + 1 = 201.
        const std::int64_t n =
            std::max(std::llabs(std::int64_t{b.X} - a.X), std::llabs(std::int64_t{b.Y} - a.Y));
        return static_cast<std::uint64_t>(std::min<std::int64_t>(n, std::max(width_, height_))) + 1;
    }
    // A shape: its outline, and when filled the fill of its box on the
    // bitmap and the rows each edge crosses there.
    std::uint64_t ShapeCost(std::span<const TPoint> pts, bool closed) const {
        // Reads the canvas's pen and brush, so UsePenAndBrush must run before this, as DrawShape
        // and Rectangle do.
        std::uint64_t cost = 0;
        if (canvas_->Pen.Style != psClear) {
            for (std::size_t i = 1; i < pts.size(); ++i)
                cost += LineCost(pts[i - 1], pts[i]);
            if (closed && !pts.empty())
                cost += LineCost(pts.back(), pts.front());
        }
        // A fill only costs when the shape is closed, solid and has at least three points. Each
        // edge adds the bitmap rows it spans plus one, and half the bounding box's area on the
        // bitmap is added once.
        if (closed && canvas_->Brush.Style == bsSolid && pts.size() >= 3) {
            std::int64_t l = INT64_MAX, t = INT64_MAX, r = INT64_MIN, b = INT64_MIN;
            for (std::size_t i = 0; i < pts.size(); ++i) {
                const TPoint& p = pts[i];
                const TPoint& q = pts[(i + 1) % pts.size()];
                l = std::min<std::int64_t>(l, p.X);
                r = std::max<std::int64_t>(r, p.X);
                t = std::min<std::int64_t>(t, p.Y);
                b = std::max<std::int64_t>(b, p.Y);
                cost += RowsOnBitmap(std::min(p.Y, q.Y), std::max(p.Y, q.Y)) + 1;
            }
            cost += FillCost(l, t, r + 1, b + 1);
        }
        return cost;
    }

    // ---- the canvas ----
    void UsePenAndBrush() {
        canvas_->Pen.Color = dc_.pen.Color;
        canvas_->Pen.Style = dc_.pen.Style;
        canvas_->Brush.Color = dc_.brush.Color;
        canvas_->Brush.Style = dc_.brush.Style;
    }
    // A device point of a shape, but not the same one twice in a row.
    static void AddPoint(std::vector<TPoint>& pts, TPoint d) {
        // Points that round to the same device pixel are dropped. For example, an ellipse shrunk
        // to a few pixels keeps only its distinct points.
        if (pts.empty() || !(pts.back() == d))
            pts.push_back(d);
    }
    void Shape(std::span<const DPoint> logical, bool closed) {
        if (!Drawing())
            return;
        std::vector<TPoint> pts;
        pts.reserve(logical.size());
        for (const DPoint& p : logical)
            AddPoint(pts, Map(p));
        DrawShape(pts, closed);
    }
    void DrawShape(std::span<const TPoint> pts, bool closed) {
        UsePenAndBrush();
        if (!Spend(ShapeCost(pts, closed)))
            return;
        if (closed)
            canvas_->Polygon(pts);
        else
            canvas_->Polyline(pts);
    }
    // A polygon or polyline of `count` points read from its record. Its
    // points, and a polygon's edge lists on the canvas, count in the load;
    // a load's check counts what drawing them would take without making it.
    template <class Read>
    void Poly(std::size_t count, bool closed, Read&& read) {
        // Without a canvas, nothing is read: the reservation lives only for this call and counts
        // the points and polygon edge bytes that drawing would hold. The callers check count
        // against the record first, so damage is still found.
        const std::uint64_t each =
            sizeof(TPoint) + (closed ? TCanvas::PolygonFillBytesPerPoint : 0);
        if (!Drawing()) {
            const TBudgetReservation drawing(BytesOf(count, each));
            return;
        }
        const TBudgetReservation counted(BytesOf(count, sizeof(TPoint)));
        std::vector<TPoint> pts;
        pts.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const TPoint p = read(i);
            AddPoint(pts, Map(p.X, p.Y));
        }
        DrawShape(pts, closed);
    }
    void MoveTo(int x, int y) {
        // The logical position is kept even when not drawing, because later LineTo and TA_UPDATECP
        // texts start from it.
        dc_.pos = TPoint{x, y};
        if (Drawing()) {
            const TPoint d = Map(x, y);
            canvas_->MoveTo(d.X, d.Y);
        }
    }
    void LineTo(int x, int y) {
        if (Drawing()) {
            // The start is mapped at drawing time from the stored logical position, so a mapping
            // change after MoveTo applies to it. The canvas pen is only moved when it is not
            // already at the start.
            const TPoint from = Map(dc_.pos.X, dc_.pos.Y), to = Map(x, y);
            if (!Spend(LineCost(from, to)))
                return;
            if (!(canvas_->PenPos() == from))
                canvas_->MoveTo(from.X, from.Y);
            UsePenAndBrush();
            canvas_->LineTo(to.X, to.Y);
        }
        dc_.pos = TPoint{x, y};
    }
    TPoint Map(std::int64_t x, std::int64_t y) const { return Map(DPoint{double(x), double(y)}); }
    void Rectangle(const Box& r) {
        if (!Drawing())
            return;
        // Cost is counted as the four-corner outline plus fill, the same as any closed shape.
        const TPoint a = Map(r.Left, r.Top), b = Map(r.Right, r.Bottom);
        UsePenAndBrush();
        const TPoint corners[] = {a, TPoint{b.X, a.Y}, b, TPoint{a.X, b.Y}};
        if (!Spend(ShapeCost(corners, true)))
            return;
        canvas_->Rectangle(a.X, a.Y, b.X, b.Y);
    }

    // Points of the ellipse in `box` (logical, its right and bottom edges
    // excluded as with rectangles) from angle a0 to a1, anticlockwise as
    // seen with y growing downwards; at most 256 segments for a whole turn.
    static void EllipsePoints(const Box& box, double a0, double a1, std::vector<DPoint>& out) {
        // The right and bottom edges are excluded: box 0..10 gives centre 4.5 and radius 4.5. Each
        // quarter turn takes ceil(radius / 4) segments, held between 2 and 64, so a whole turn has
        // 8 to 256. For example, a radius of 40 gives 10 a quarter and 40 a turn. The loop emits n
        // + 1 points, both ends included.
        const double cx = double(box.Left + box.Right - 1) / 2,
                     cy = double(box.Top + box.Bottom - 1) / 2;
        const double rx = double(box.Right - box.Left - 1) / 2,
                     ry = double(box.Bottom - box.Top - 1) / 2;
        const double quarter =
            std::clamp(std::ceil(std::max(std::fabs(rx), std::fabs(ry)) / 4), 2.0, 64.0);
        const double step = std::numbers::pi / 2 / quarter;
        // The small tolerance keeps a span that is an exact multiple of the step from gaining a
        // segment through rounding.
        const int n = std::max(1, static_cast<int>(std::ceil((a1 - a0) / step - 1e-9)));
        for (int k = 0; k <= n; ++k) {
            const double a = a0 + (a1 - a0) * k / n;
            out.push_back({cx + rx * std::cos(a), cy - ry * std::sin(a)});
        }
    }
    static Box Ordered(Box r) {
        if (r.Right < r.Left)
            std::swap(r.Left, r.Right);
        if (r.Bottom < r.Top)
            std::swap(r.Top, r.Bottom);
        return r;
    }
    void Ellipse(const Box& box) {
        std::vector<DPoint> pts;
        EllipsePoints(Ordered(box), 0, 2 * std::numbers::pi, pts);
        // The last point repeats the first; the polygon closes itself.
        pts.pop_back();
        Shape(pts, true);
    }
    // 0 arc, 1 chord, 2 pie.
    void ArcShape(Box box, TPoint start, TPoint end, int kind) {
        // Angles are taken from the start and end points scaled by the radii, so points off the
        // ellipse give the angle of their direction. The radii are at least 0.5, so a flat box
        // never divides by zero. An end at or before the start adds a turn, so equal points draw
        // the whole ellipse.
        box = Ordered(box);
        const double cx = double(box.Left + box.Right - 1) / 2,
                     cy = double(box.Top + box.Bottom - 1) / 2;
        const double rx = std::max(double(box.Right - box.Left - 1) / 2, 0.5);
        const double ry = std::max(double(box.Bottom - box.Top - 1) / 2, 0.5);
        const double a0 = std::atan2(-(start.Y - cy) / ry, (start.X - cx) / rx);
        double a1 = std::atan2(-(end.Y - cy) / ry, (end.X - cx) / rx);
        if (a1 <= a0)
            a1 += 2 * std::numbers::pi;
        std::vector<DPoint> pts;
        EllipsePoints(box, a0, a1, pts);
        // A pie adds the centre; a chord closes its arc points directly; an arc stays open.
        if (kind == 2)
            pts.push_back({cx, cy});
        Shape(pts, kind != 0);
    }
    void RoundRect(Box box, std::int64_t w, std::int64_t h) {
        box = Ordered(box);
        // Corner sizes are taken without sign and at most the box's size. Below 2 in either
        // direction, a plain rectangle is drawn.
        w = std::min<std::int64_t>(w < 0 ? -w : w, box.Width());
        h = std::min<std::int64_t>(h < 0 ? -h : h, box.Height());
        if (w < 2 || h < 2) {
            Rectangle(box);
            return;
        }
        // The four corners are quarters of a w x h ellipse.
        const double pi = std::numbers::pi;
        std::vector<DPoint> pts;
        // Quarters follow anticlockwise from the top right, so the points run round the outline in
        // one order.
        EllipsePoints({box.Right - w, box.Top, box.Right, box.Top + h}, 0, pi / 2, pts);
        EllipsePoints({box.Left, box.Top, box.Left + w, box.Top + h}, pi / 2, pi, pts);
        EllipsePoints({box.Left, box.Bottom - h, box.Left + w, box.Bottom}, pi, 1.5 * pi, pts);
        EllipsePoints({box.Right - w, box.Bottom - h, box.Right, box.Bottom}, 1.5 * pi, 2 * pi,
                      pts);
        Shape(pts, true);
    }

    void Text(int x, int y, std::string_view text, std::uint32_t options, const Box* box) {
        // With update-current-position alignment, the text starts at the current position rather
        // than the record's point.
        if (dc_.textAlign & TA_UPDATECP) {
            x = dc_.pos.X;
            y = dc_.pos.Y;
        }
        if (!Drawing())
            return;
        TLogFont lf = dc_.font;
        const DPoint size = Size();
        // Beyond any screen: a damaged file must not ask the text engine for
        // glyphs of millions of pixels.
        lf.lfHeight =
            std::clamp(Round(lf.lfHeight * std::fabs(size.Y)), -MaxFontHeight, MaxFontHeight);
        lf.lfWidth =
            std::clamp(Round(lf.lfWidth * std::fabs(size.X)), -MaxFontHeight, MaxFontHeight);
        if (!SpendOnFont(lf))
            return;
        // What is changed here is put back by hand: a saved state would copy
        // the canvas's clip for every text.
        const TFont font = canvas_->Font;
        const TBrush brush = canvas_->Brush;
        const HFONT handle = CreateFontIndirect(lf);
        canvas_->Font.SetHandle(handle);
        DeleteObject(handle);
        canvas_->Font.Color = dc_.textColor;
        const TPoint d = Map(x, y);
        TRect dbox;
        if (box != nullptr) {
            const TPoint a = Map(box->Left, box->Top), b = Map(box->Right, box->Bottom);
            dbox = Rect(std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X),
                        std::max(a.Y, b.Y));
        }
        const std::uint32_t align =
            canvas_->SetTextAlign(dc_.textAlign & (TA_CENTER | TA_BASELINE));
        // The cost covers the text and, for opaque text, the fill of its box. When it is refused,
        // nothing is drawn, but alignment, font and brush are still restored.
        if (Spend(TextCost(d, text) + (options & ETO_OPAQUE
                                           ? FillCost(dbox.Left, dbox.Top, dbox.Right, dbox.Bottom)
                                           : 0))) {
            if (box != nullptr && (options & ETO_OPAQUE)) {
                canvas_->Brush.Color = dc_.bkColor;
                canvas_->Brush.Style = bsSolid;
                canvas_->FillRect(dbox);
            }
            // The background behind the glyphs follows the background mode: opaque fills it with
            // the background colour, otherwise it is left.
            canvas_->Brush.Color = dc_.bkColor;
            canvas_->Brush.Style = dc_.bkMode == OPAQUE ? bsSolid : bsClear;
            if (box != nullptr && (options & ETO_CLIPPED))
                canvas_->TextOut(d.X, d.Y, text, dbox);
            else
                canvas_->TextOut(d.X, d.Y, text);
        }
        canvas_->SetTextAlign(align);
        canvas_->Font = font;
        canvas_->Brush = brush;
    }
    // Matching a font it has not been asked for yet takes the text engine
    // as long as a copy of tens of thousands of pixels (a new face name the
    // most, a new size or weight of one met half as long; the same font
    // again, or turned, next to nothing): each font a playback meets costs
    // WorkPerNewFont once, and is kept, counted in the load.
    static constexpr std::uint64_t kFontMetBytes = sizeof(TLogFont) + kFaceRoom + 4 * sizeof(void*);
    struct FontHash {
        // Combines the face name's hash with every numeric field, multiplied by 31 at each step.
        // Escapement and orientation are left out, because SpendOnFont zeroes them.
        std::size_t operator()(const TLogFont& f) const {
            std::size_t h = std::hash<std::string>()(f.lfFaceName);
            for (const int v :
                 {f.lfHeight, f.lfWidth, f.lfWeight, int{f.lfItalic}, int{f.lfUnderline},
                  int{f.lfStrikeOut}, int{f.lfCharSet}, int{f.lfOutPrecision},
                  int{f.lfClipPrecision}, int{f.lfQuality}, int{f.lfPitchAndFamily}})
                h = h * 31 + static_cast<std::size_t>(v);
            return h;
        }
    };
    bool SpendOnFont(TLogFont lf) {
        lf.lfEscapement = lf.lfOrientation = 0;
        if (fontsMet_.contains(lf))
            return true;
        if (!Spend(TMetafile::WorkPerNewFont))
            return false;
        // The reservation is resized to cover every font met so far, before the set grows.
        fontsCounted_.Resize(BytesOf(fontsMet_.size() + 1, kFontMetBytes));
        fontsMet_.insert(std::move(lf));
        return true;
    }

    // A text lies within its cell and the engine's margin (less than a
    // cell's height) round it, turned with the text and placed from its
    // reference point as the canvas places it. Each character the engine
    // shapes costs one more: only those that can reach the bitmap, no more
    // than the box's width and height there (a character that leaves a mark
    // is a pixel wide), however long the text.
    std::uint64_t TextCost(TPoint d, std::string_view text) {
        // Cost is the box's area on the bitmap plus the characters that can reach it, capped by
        // the box's width plus height there, plus one. For example, a 10000-character text whose
        // box covers 300 × 20 on the bitmap costs 6000 + 320 + 1.
        const TRect box = canvas_->TextBounds(d.X, d.Y, text);
        const std::int64_t l = std::max<std::int64_t>(std::int64_t{box.Left} + origin_.X, 0);
        const std::int64_t t = std::max<std::int64_t>(std::int64_t{box.Top} + origin_.Y, 0);
        const std::int64_t r = std::min<std::int64_t>(std::int64_t{box.Right} + origin_.X, width_);
        const std::int64_t b =
            std::min<std::int64_t>(std::int64_t{box.Bottom} + origin_.Y, height_);
        const std::uint64_t reach =
            l < r && t < b ? static_cast<std::uint64_t>((r - l) + (b - t)) : 0;
        return OnBitmap(box.Left, box.Top, box.Right, box.Bottom) +
               std::min<std::uint64_t>(text.size(), reach) + 1;
    }

    void Blit(const Box& dest, std::uint32_t rop, TBitmap& bitmap, const Box& src) {
        if (!Drawing())
            return;
        // Only plain copy, AND, OR and XOR raster operations are played; others are counted as
        // skipped.
        if (rop != SRCCOPY && rop != SRCAND && rop != SRCPAINT && rop != SRCINVERT) {
            Skip("raster operation");
            return;
        }
        const TPoint a = Map(dest.Left, dest.Top), b = Map(dest.Right, dest.Bottom);
        if (!Spend(OnBitmap(std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X),
                            std::max(a.Y, b.Y)) +
                   1))
            return;
        // Source corners beyond the bitmap by far copy nothing either way.
        auto near = [](std::int64_t v) {
            // Source corners are clamped to ±2^30, and destination extents are taken as 64-bit
            // differences clamped to int. A mirrored destination keeps its negative extent.
            return static_cast<int>(std::clamp<std::int64_t>(v, -(1 << 30), 1 << 30));
        };
        auto extent = [](int from, int to) {
            return static_cast<int>(
                std::clamp<std::int64_t>(std::int64_t{to} - from, INT32_MIN, INT32_MAX));
        };
        StretchBlt(*canvas_, a.X, a.Y, extent(a.X, b.X), extent(a.Y, b.Y), bitmap.Canvas(),
                   near(src.Left), near(src.Top), near(src.Width()), near(src.Height()), rop);
    }
    // Decodes a bitmap (also when only checking, so that a damaged one is
    // refused at load) and blits it. `bottomUpSource`: the source y counts
    // from the bottom row, as StretchDIBits has it.
    void DibBlit(std::span<const std::uint8_t> info, std::span<const std::uint8_t> bits,
                 const Box& dest, std::uint32_t rop, Box src, bool bottomUpSource) {
        // The file copy is counted, as the bitmap counts itself.
        const TBudgetReservation copy(14 + info.size() + bits.size());
        // TBitmap reads the wrapped bitmap like any BMP file. A short pixel area surfaces as
        // EReadError and is reported as metafile damage; other failures propagate unchanged.
        TMemoryStream file(BmpFile(info, bits));
        TBitmap bitmap;
        try {
            bitmap.LoadFromStream(file);
        } catch (const EReadError&) {
            Damaged("a bitmap's pixels are cut short");
        }
        // For bottom-up bitmaps, a source counted from the bottom row is flipped. With height 100,
        // rows 10 to 30 become 70 to 90.
        if (bottomUpSource && BottomUp(Bytes(info))) {
            const std::int64_t top = bitmap.Height() - src.Bottom;
            src = {src.Left, top, src.Right, top + src.Height()};
        }
        // While checking, Blit returns at once, so a load decodes the bitmap but draws nothing.
        Blit(dest, rop, bitmap, src);
    }

    // ---- objects ----
    void Select(const Object& o) {
        switch (o.kind) {
            case Object::kPen:
                dc_.pen = o.pen;
                break;
            case Object::kBrush:
                dc_.brush = o.brush;
                break;
            case Object::kFont:
                dc_.font = o.font;
                break;
            case Object::kOther:
                break;
        }
    }
    std::optional<Object>& Slot(std::uint32_t index) {
        // Out-of-range handles are damage, not ignored.
        if (index >= objects_.size())
            Damaged("a record names an object outside the table");
        return objects_[index];
    }
    // Windows metafiles put a new object into the lowest free slot.
    void Create(const Object& o) {
        // A full table is damage, because the header declared the most objects the file may hold.
        if (free_.empty())
            Damaged("more objects than the header allows");
        objects_[free_.top()] = o;
        free_.pop();
    }
    void DeleteWmfObject(std::uint32_t index) {
        auto& slot = Slot(index);
        // The index returns to the heap only if the slot held an object, so deleting an empty slot
        // twice pushes no duplicate.
        if (slot)
            free_.push(index);
        slot.reset();
    }
    // The saved states count in the load, room for twice as many at a time.
    void SaveDc() {
        // Capacity grows 16, 32, 64 and so on. The reservation is raised before reserve, so the
        // count always covers the vector's room.
        if (saved_.size() == saved_.capacity()) {
            const std::uint64_t room = std::max<std::uint64_t>(16, 2 * saved_.capacity());
            savedCounted_.Resize(BytesOf(room, sizeof(DcState) + kFaceRoom));
            saved_.reserve(static_cast<std::size_t>(room));
        }
        saved_.push_back(dc_);
    }
    void RestoreDc(int level) {
        const auto count = static_cast<int>(saved_.size());
        // A negative level counts back from the newest: -1 restores the last saved. A positive
        // level is absolute from 1. With three saved, -1 restores index 2 and keeps two, and 1
        // restores index 0 and keeps none. Levels outside the stack are ignored.
        const int index = level < 0 ? count + level : level - 1;
        if (index < 0 || index >= count)
            return;
        dc_ = saved_[static_cast<std::size_t>(index)];
        saved_.resize(static_cast<std::size_t>(index));
    }
    void SetWindowExt(int cx, int cy) {
        // Zero extents are refused, so the divisions in Scale stay defined. Other modes ignore
        // extents entirely.
        if (cx != 0 && cy != 0 && (dc_.mapMode == MM_ISOTROPIC || dc_.mapMode == MM_ANISOTROPIC))
            dc_.windowExt = TSize{cx, cy};
    }
    void SetViewportExt(int cx, int cy) {
        if (cx != 0 && cy != 0 && (dc_.mapMode == MM_ISOTROPIC || dc_.mapMode == MM_ANISOTROPIC))
            dc_.viewportExt = TSize{cx, cy};
    }
    void SetMapMode(std::uint32_t mode) {
        // Unknown modes leave the current one.
        if (mode >= MM_TEXT && mode <= MM_ANISOTROPIC)
            dc_.mapMode = static_cast<int>(mode);
    }

    static std::string Latin1(std::span<const std::uint8_t> utf16) {
        std::string s;
        // Each UTF-16 unit below 256 becomes that byte, and anything else becomes '?'. An odd
        // trailing byte is dropped.
        for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) {
            const unsigned c = utf16[i] | (utf16[i + 1] << 8);
            s.push_back(c < 256 ? static_cast<char>(c) : '?');
        }
        return s;
    }
    static std::string Bytes8(std::span<const std::uint8_t> b) {
        std::string s(b.begin(), b.end());
        return s;
    }

    // ---- enhanced metafile records ----
    static Box RectL(const Bytes& r, std::size_t at) {
        return {r.S32(at), r.S32(at + 4), r.S32(at + 8), r.S32(at + 12)};
    }
    static TPoint PointL(const Bytes& r, std::size_t at) {
        return TPoint{r.S32(at), r.S32(at + 4)};
    }

    void EmfPoly(std::uint32_t type, const Bytes& r) {
        // Types from 86 up store 16-bit points. The count sits at 24 and the points start at 28.
        const bool small = type >= 86;
        const std::uint32_t count = r.U32(24);
        const std::size_t each = small ? 4 : 8;
        // The min keeps a record shorter than 28 bytes from wrapping the subtraction. For example,
        // a 44-byte record with 32-bit points holds at most 2.
        if (count > (r.Size() - std::min<std::size_t>(r.Size(), 28)) / each)
            Damaged("a record is shorter than its points");
        auto read = [&](std::size_t i) {
            const std::size_t at = 28 + i * each;
            return small ? TPoint{r.S16(at), r.S16(at + 2)} : PointL(r, at);
        };
        switch (type) {
            case 3:
            case 86:
                Poly(count, true, read);
                break;
            case 4:
            case 87:
                Poly(count, false, read);
                break;
            default:  // the PolylineTo forms
                // The -To forms draw from the current position through each point, moving it as
                // they go.
                for (std::size_t i = 0; i < count; ++i) {
                    const TPoint p = read(i);
                    LineTo(p.X, p.Y);
                }
        }
    }

    void EmfText(std::uint32_t type, const Bytes& r) {
        const TPoint ref = PointL(r, 36);
        // Reference point at 36, then character count, string offset (from the record's start),
        // options, and the clip or opaque rectangle at 56.
        const std::uint32_t chars = r.U32(44), offString = r.U32(48), options = r.U32(52);
        const Box box = RectL(r, 56);
        // The wide form takes two bytes a character. The early test keeps the cast to size_t
        // exact; Sub then checks the offset.
        const std::uint64_t bytes = std::uint64_t{chars} * (type == 84 ? 2 : 1);
        if (bytes > r.Size())
            Damaged("a text record is shorter than its text");
        const auto text = r.Sub(offString, static_cast<std::size_t>(bytes));
        const bool hasBox = (options & (ETO_OPAQUE | ETO_CLIPPED)) != 0;
        Text(ref.X, ref.Y, type == 84 ? Latin1(text) : Bytes8(text), options,
             hasBox ? &box : nullptr);
    }

    // The bitmap of a blit record: `at` holds offBmi, cbBmi, offBits, cbBits.
    std::pair<std::span<const std::uint8_t>, std::span<const std::uint8_t>> EmfDib(const Bytes& r,
                                                                                   std::size_t at) {
        // Offsets are from the record's start; Sub refuses any part outside the record.
        return {r.Sub(r.U32(at), r.U32(at + 4)), r.Sub(r.U32(at + 8), r.U32(at + 12))};
    }

    void PlayEmf(std::uint32_t type, const Bytes& r) {
        switch (type) {
            case 1:   // EMR_HEADER
            case 14:  // EMR_EOF
            case 70:  // EMR_GDICOMMENT: private data of the writer
                return;
            case 9:
                return SetWindowExt(r.S32(8), r.S32(12));
            case 10:
                dc_.windowOrg = PointL(r, 8);
                return;
            case 11:
                return SetViewportExt(r.S32(8), r.S32(12));
            case 12:
                dc_.viewportOrg = PointL(r, 8);
                return;
            case 17:
                return SetMapMode(r.U32(8));
            case 18:
                dc_.bkMode = static_cast<int>(r.U32(8));
                return;
            case 22:
                dc_.textAlign = r.U32(8);
                return;
            case 24:
                dc_.textColor = ColorRef(r.U32(8));
                return;
            case 25:
                dc_.bkColor = ColorRef(r.U32(8));
                return;
            case 27:
                return MoveTo(r.S32(8), r.S32(12));
            case 54:
                return LineTo(r.S32(8), r.S32(12));
            case 33:
                return SaveDc();
            case 34:
                return RestoreDc(r.S32(8));
            case 37: {
                const std::uint32_t h = r.U32(8);
                // A high bit marks a stock object. Stock fonts are replaced by a fresh TFont's
                // font rather than empty fields.
                if (h & 0x80000000u) {
                    if (auto o = StockObject(h & 0x7FFFFFFFu)) {
                        if (o->kind == Object::kFont)
                            o->font = TFont().LogFont();
                        Select(*o);
                    }
                    return;
                }
                if (auto& slot = Slot(h))
                    Select(*slot);
                return;
            }
            case 40: {
                const std::uint32_t h = r.U32(8);
                // Deleting a stock object changes nothing.
                if (!(h & 0x80000000u))
                    Slot(h).reset();
                return;
            }
            case 38: {  // EMR_CREATEPEN: index, style, width, colour
                // Enhanced records name the slot they fill, unlike Windows records, which take the
                // lowest free one.
                Slot(r.U32(8)) = Object::OfPen(PenOfStyle(r.U32(12), ColorRef(r.U32(24))));
                return;
            }
            case 95: {  // EMR_EXTCREATEPEN
                Slot(r.U32(8)) = Object::OfPen(PenOfStyle(r.U32(28), ColorRef(r.U32(40))));
                return;
            }
            case 39: {  // EMR_CREATEBRUSHINDIRECT
                Slot(r.U32(8)) = Object::OfBrush(BrushOfStyle(r.U32(12), ColorRef(r.U32(16))));
                return;
            }
            case 82: {  // EMR_EXTCREATEFONTINDIRECTW
                Slot(r.U32(8)) = Object::OfFont(LogFont(r, 12, true));
                return;
            }
            case 93:  // EMR_CREATEMONOBRUSH
            case 94:  // EMR_CREATEDIBPATTERNBRUSHPT
            case 49:  // EMR_CREATEPALETTE
            {
                // The slot still gets filled so that later selects and deletes find it. Pattern
                // brushes select as a clear brush and fill nothing, while palettes select as
                // nothing.
                Slot(r.U32(8)) = Object::OfBrush({clBlack, bsClear},
                                                 type == 49 ? Object::kOther : Object::kBrush);
                return Skip("object");
            }
            case 42:
                return Ellipse(RectL(r, 8));
            case 43:
                return Rectangle(RectL(r, 8));
            case 44:
                return RoundRect(RectL(r, 8), r.S32(24), r.S32(28));
            case 45:
            case 46:
            case 47:
                return ArcShape(RectL(r, 8), PointL(r, 24), PointL(r, 32),
                                type == 45 ? 0 : (type == 46 ? 1 : 2));
            case 3:
            case 4:
            case 6:
            case 86:
            case 87:
            case 89:
                return EmfPoly(type, r);
            case 83:
            case 84:
                return EmfText(type, r);
            case 76:    // EMR_BITBLT
            case 77: {  // EMR_STRETCHBLT
                const std::uint32_t rop = r.U32(40);
                // Offsets 84 to 96 hold the header and pixel offsets and sizes. A zero header size
                // means no bitmap, and a nonzero usage at 80 means colours index a palette.
                if (r.U32(88) == 0)
                    return Skip("bitmap-less blit");
                if (r.U32(80) != 0)
                    return Skip("palette-indexed blit");
                const int x = r.S32(24), y = r.S32(28), cx = r.S32(32), cy = r.S32(36);
                const int sx = r.S32(44), sy = r.S32(48);
                // Only the stretching form stores its own source extents, at 100 and 104; the
                // plain form copies the destination size.
                const int scx = type == 77 ? r.S32(100) : cx, scy = type == 77 ? r.S32(104) : cy;
                const auto [info, bits] = EmfDib(r, 84);
                return DibBlit(info, bits, Box{x, y, std::int64_t{x} + cx, std::int64_t{y} + cy},
                               rop, Box{sx, sy, std::int64_t{sx} + scx, std::int64_t{sy} + scy},
                               false);
            }
            case 81: {  // EMR_STRETCHDIBITS
                if (r.U32(52) == 0)
                    return Skip("bitmap-less blit");
                if (r.U32(64) != 0)
                    return Skip("palette-indexed blit");
                // Destination point, source rectangle, and destination extents at 72 and 76. The
                // raster operation is at 68, and the header at 48 to 60.
                const int x = r.S32(24), y = r.S32(28), sx = r.S32(32), sy = r.S32(36);
                const int scx = r.S32(40), scy = r.S32(44), cx = r.S32(72), cy = r.S32(76);
                const auto [info, bits] = EmfDib(r, 48);
                return DibBlit(info, bits, Box{x, y, std::int64_t{x} + cx, std::int64_t{y} + cy},
                               r.U32(68),
                               Box{sx, sy, std::int64_t{sx} + scx, std::int64_t{sy} + scy}, true);
            }
            default:
                return Skip("not played");
        }
    }

    // A LOGFONT: five 32-bit (enhanced) or 16-bit (Windows) numbers, eight
    // bytes, then the face name (UTF-16 or bytes, up to 32 characters).
    static TLogFont LogFont(const Bytes& r, std::size_t at, bool wide) {
        TLogFont f;
        // Enhanced fonts use 32-bit numbers and Windows fonts 16-bit, so the eight bytes start at
        // 20 or 10.
        auto num = [&](int i) { return wide ? r.S32(at + 4 * i) : r.S16(at + 2 * i); };
        f.lfHeight = num(0);
        f.lfWidth = num(1);
        f.lfEscapement = num(2);
        f.lfOrientation = num(3);
        f.lfWeight = num(4);
        const std::size_t b = at + (wide ? 20 : 10);
        f.lfItalic = r.U8(b);
        f.lfUnderline = r.U8(b + 1);
        f.lfStrikeOut = r.U8(b + 2);
        f.lfCharSet = r.U8(b + 3);
        f.lfOutPrecision = r.U8(b + 4);
        f.lfClipPrecision = r.U8(b + 5);
        f.lfQuality = r.U8(b + 6);
        f.lfPitchAndFamily = r.U8(b + 7);
        const std::size_t name = b + 8;
        // The face name takes what the record holds, up to 64 bytes (wide) or 32, and is cut at
        // its first NUL.
        const std::size_t room = r.Size() > name ? r.Size() - name : 0;
        const auto face = r.Sub(name, std::min<std::size_t>(room, wide ? 64 : 32));
        std::string s = wide ? Latin1(face) : Bytes8(face);
        s.resize(std::min(s.find('\0'), s.size()));
        f.lfFaceName = s;
        return f;
    }

    // ---- Windows metafile records (parameters are 16-bit words) ----
    void PlayWmf(std::uint32_t function, const Bytes& r) {
        // Parameters follow the 6-byte size and function. These records store them last first: y
        // before x, and bottom and right before top and left. words is never negative, because
        // records are at least 6 bytes.
        auto w = [&](std::size_t i) { return static_cast<int>(r.S16(6 + 2 * i)); };
        auto u32 = [&](std::size_t i) { return r.U32(6 + 2 * i); };
        const std::size_t words = (r.Size() - 6) / 2;
        switch (function) {
            case 0x0000:
                return;
            case 0x0201:
                dc_.bkColor = ColorRef(u32(0));
                return;
            case 0x0102:
                dc_.bkMode = w(0);
                return;
            case 0x0103:
                return SetMapMode(static_cast<std::uint32_t>(w(0)));
            case 0x012E:
                dc_.textAlign = static_cast<std::uint16_t>(w(0));
                return;
            case 0x0209:
                dc_.textColor = ColorRef(u32(0));
                return;
            case 0x020B:
                dc_.windowOrg = TPoint{w(1), w(0)};
                return;
            case 0x020C:
                return SetWindowExt(w(1), w(0));
            case 0x020D:
                dc_.viewportOrg = TPoint{w(1), w(0)};
                return;
            case 0x020E:
                return SetViewportExt(w(1), w(0));
            case 0x001E:
                return SaveDc();
            case 0x0127:
                return RestoreDc(w(0));
            case 0x012D:
                if (auto& slot = Slot(static_cast<std::uint16_t>(w(0))))
                    Select(*slot);
                return;
            case 0x01F0:
                return DeleteWmfObject(static_cast<std::uint16_t>(w(0)));
            case 0x02FA: {  // META_CREATEPENINDIRECT: style, width (x, y), colour
                // Style is word 0, the width takes words 1 and 2, and the colour takes words 3 and
                // 4.
                return Create(
                    Object::OfPen(PenOfStyle(static_cast<std::uint16_t>(w(0)), ColorRef(u32(3)))));
            }
            case 0x02FC: {  // META_CREATEBRUSHINDIRECT: style, colour, hatch
                return Create(Object::OfBrush(
                    BrushOfStyle(static_cast<std::uint16_t>(w(0)), ColorRef(u32(1)))));
            }
            case 0x02FB: {  // META_CREATEFONTINDIRECT
                return Create(Object::OfFont(LogFont(r, 6, false)));
            }
            case 0x00F7:  // META_CREATEPALETTE
            case 0x01F9:  // META_CREATEPATTERNBRUSH
            case 0x0142:  // META_DIBCREATEPATTERNBRUSH
            case 0x06FF:  // META_CREATEREGION
            {
                // Windows files fill the lowest free slot even for unused objects, so later
                // indices keep the numbering the file expects.
                Create(Object::OfBrush({clBlack, bsClear}, function == 0x00F7 || function == 0x06FF
                                                               ? Object::kOther
                                                               : Object::kBrush));
                return Skip("object");
            }
            case 0x0214:
                return MoveTo(w(1), w(0));
            case 0x0213:
                return LineTo(w(1), w(0));
            case 0x0325:
            case 0x0324: {
                const auto count = static_cast<std::uint16_t>(w(0));
                // A count word plus two words a point must fit the parameters.
                if (std::size_t{count} * 2 + 1 > words)
                    Damaged("a record is shorter than its points");
                return Poly(count, function == 0x0324, [&](std::size_t i) {
                    return TPoint{w(1 + 2 * i), w(2 + 2 * i)};
                });
            }
            case 0x041B:
                // Stored bottom, right, top, left.
                return Rectangle(Box{w(3), w(2), w(1), w(0)});
            case 0x0418:
                return Ellipse(Box{w(3), w(2), w(1), w(0)});
            case 0x061C:
                return RoundRect(Box{w(5), w(4), w(3), w(2)}, w(1), w(0));
            case 0x0817:
            case 0x081A:
            case 0x0830:
                return ArcShape(Box{w(7), w(6), w(5), w(4)}, TPoint{w(3), w(2)}, TPoint{w(1), w(0)},
                                function == 0x0817 ? 0 : (function == 0x0830 ? 1 : 2));
            case 0x0521: {  // META_TEXTOUT: count, text (padded to words), y, x
                const auto count = static_cast<std::uint16_t>(w(0));
                // The text is padded to whole words and followed by y and x. A count of 5 takes 3
                // words, so y is word 4 and x word 5, and 6 words are needed.
                const std::size_t pad = (count + 1u) / 2;
                if (1 + pad + 2 > words)
                    Damaged("a text record is shorter than its text");
                return Text(w(2 + pad), w(1 + pad), Bytes8(r.Sub(8, count)), 0, nullptr);
            }
            case 0x0A32: {  // META_EXTTEXTOUT: y, x, count, options, [rect], text
                const auto count = static_cast<std::uint16_t>(w(2));
                const auto options = static_cast<std::uint16_t>(w(3));
                const bool hasBox = (options & (ETO_OPAQUE | ETO_CLIPPED)) != 0;
                // The rectangle is present only when the options ask for it, and the text starts
                // after it at byte 22, else at byte 14; Sub checks the text fits.
                const Box box = hasBox ? Box{w(4), w(5), w(6), w(7)} : Box{};
                const std::size_t at = 6 + 2 * (hasBox ? 8 : 4);
                return Text(w(1), w(0), Bytes8(r.Sub(at, count)), options, hasBox ? &box : nullptr);
            }
            case 0x0940:    // META_DIBBITBLT
            case 0x0B41: {  // META_DIBSTRETCHBLT
                const bool stretch = function == 0x0B41;
                const std::size_t params = stretch ? 10 : 8;
                // A record holding only its parameters carries no bitmap.
                if (words <= params)
                    return Skip("bitmap-less blit");
                const std::uint32_t rop = u32(0);
                // The raster operation takes words 0 and 1. The stretching form adds source height
                // and width in words 2 and 3, and the others shift by two. The plain form copies
                // the destination size.
                const int sy = w(stretch ? 4 : 2), sx = w(stretch ? 5 : 3);
                const int h = w(stretch ? 6 : 4), wd = w(stretch ? 7 : 5);
                const int y = w(stretch ? 8 : 6), x = w(stretch ? 9 : 7);
                const int sh = stretch ? w(2) : h, sw = stretch ? w(3) : wd;
                return WmfDib(r, 6 + 2 * params,
                              Box{x, y, std::int64_t{x} + wd, std::int64_t{y} + h}, rop,
                              Box{sx, sy, std::int64_t{sx} + sw, std::int64_t{sy} + sh}, false);
            }
            case 0x0F43: {  // META_STRETCHDIB
                if (words <= 11)
                    return Skip("bitmap-less blit");
                // Word 2 is the colour usage; the source and destination follow in words 3 to 10,
                // and the bitmap after word 10.
                if (w(2) != 0)
                    return Skip("palette-indexed blit");
                const int sh = w(3), sw = w(4), sy = w(5), sx = w(6);
                const int h = w(7), wd = w(8), y = w(9), x = w(10);
                return WmfDib(r, 6 + 2 * 11, Box{x, y, std::int64_t{x} + wd, std::int64_t{y} + h},
                              u32(0), Box{sx, sy, std::int64_t{sx} + sw, std::int64_t{sy} + sh},
                              true);
            }
            default:
                return Skip("not played");
        }
    }

    void WmfDib(const Bytes& r, std::size_t at, const Box& dest, std::uint32_t rop, const Box& src,
                bool bottomUpSource) {
        // The bitmap runs from `at` to the record's end. Callers have checked that parameters
        // remain, so `at` is inside it.
        const Bytes dib(r.Sub(at, r.Size() - std::min(at, r.Size())));
        // Splits the packed bitmap into header plus colours and pixels.
        const std::size_t info = PackedInfoSize(dib);
        DibBlit(dib.Sub(0, info), dib.Sub(info, dib.Size() - info), dest, rop, src, bottomUpSource);
    }

    using FreeSlots =
        std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, std::greater<>>;

    // Held by reference: the Layout must outlive the Player, as the locals in Draw and
    // LoadFromStream do.
    const Layout& l_;
    TCanvas* canvas_;
    TRect rect_;
    SkippedRecords skipped_;
    DPoint frame0_, frame1_, perMm_;
    std::uint32_t type_ = 0;  // of the record being played
    DcState dc_;
    // Each reservation is declared before the container it counts, so the container is destroyed
    // before its count is released.
    TBudgetReservation savedCounted_;
    std::vector<DcState> saved_;
    TBudgetReservation objectsCounted_;
    std::vector<std::optional<Object>> objects_;
    FreeSlots free_;
    // The canvas's bitmap and origin, and the work allowance.
    int width_ = 0, height_ = 0;
    TPoint origin_;
    std::uint64_t allowance_ = 0, work_ = 0;
    bool stopped_ = false;
    TBudgetReservation fontsCounted_;
    std::unordered_set<TLogFont, FontHash> fontsMet_;
};

// A plain Windows metafile's frame: the window its first window records
// set (origin 0, 0 when only the extent is set).
TRect PlainWmfFrame(std::span<const std::uint8_t> data, const Layout& l) {
    // Walking the records also checks their framing. Only the first window origin and first window
    // extent records with two parameters count, read y before x. The extent's sign is dropped.
    // With no extent, the frame is empty, and the picture's size comes out 0 × 0.
    TPoint org;
    TSize ext;
    bool haveOrg = false, haveExt = false;
    ForEachRecord(data, l, [&](std::uint32_t function, const Bytes& r) {
        if (function == 0x020B && !haveOrg && r.Size() >= 10) {
            org = TPoint{r.S16(8), r.S16(6)};
            haveOrg = true;
        } else if (function == 0x020C && !haveExt && r.Size() >= 10) {
            ext = TSize{r.S16(8), r.S16(6)};
            haveExt = true;
        }
    });
    return Rect(org.X, org.Y, org.X + std::abs(ext.cx), org.Y + std::abs(ext.cy));
}

}  // namespace

TMetafile::TMetafile() = default;
TMetafile::~TMetafile() = default;

const TGraphicClass* TMetafile::StaticClass() {
    static const TGraphicClass cls{"TMetafile", TGraphic::StaticClass(), &CreateGraphic<TMetafile>,
                                   &TMetafile::CanLoad};
    return &cls;
}

const TGraphicClass* TMetafile::ClassType() const {
    return StaticClass();
}

bool TMetafile::CanLoad(TStream& stream) {
    // Peeks at most 44 bytes and restores the position, whatever the outcome. A short read fails
    // the checks it cannot fill. This only tells the kind; ReadLayout checks the rest.
    const std::int64_t at = stream.Position();
    std::uint8_t head[44] = {};
    const std::int64_t got = stream.Read(head, sizeof head);
    stream.SetPosition(at);
    const Bytes b(std::span<const std::uint8_t>(head, static_cast<std::size_t>(got)));
    if (got >= 4 && b.U32(0) == kPlaceableKey)
        return true;
    if (got >= 44 && b.U32(0) == 1 && b.U32(40) == kEmfSignature)
        return true;
    return got >= 6 && (b.U16(0) == 1 || b.U16(0) == 2) && b.U16(2) == 9 &&
           (b.U16(4) == 0x0100 || b.U16(4) == 0x0300);
}

void TMetafile::LoadFromStream(TStream& stream) {
    TDecodeBudget load;
    const std::int64_t start = stream.Position();
    const std::int64_t left = std::max<std::int64_t>(stream.Size() - start, 0);
    // The whole rest of the stream is read and counted, then trimmed to the declared length.
    TBudgetReservation counted(static_cast<std::uint64_t>(left));
    std::vector<std::uint8_t> data(static_cast<std::size_t>(left));
    stream.ReadBuffer(data.data(), left);

    const Layout l = ReadLayout(data);
    data.resize(l.length);
    TRect frame;
    if (!l.enhanced)
        frame = l.inch != 0 ? l.bounds : PlainWmfFrame(data, l);

    int mmW, mmH, w, h;
    if (l.enhanced) {
        // Differences of 32-bit corners are taken in 64 bits. The frame's hundredths of a
        // millimetre give pixels at 96 per 2540: 21000 is about 794 pixels.
        const std::int64_t fw = std::int64_t{l.frame.Right} - l.frame.Left;
        const std::int64_t fh = std::int64_t{l.frame.Bottom} - l.frame.Top;
        if (fw > INT32_MAX || fh > INT32_MAX)
            Damaged("the header's frame is out of range");
        mmW = static_cast<int>(fw);
        mmH = static_cast<int>(fh);
        w = MulDiv(mmW, 96, 2540);
        h = MulDiv(mmH, 96, 2540);
    } else if (l.inch != 0) {
        // Placeable bounds are in their own units per inch. At 1440, a width of 2880 gives 192
        // pixels and 5080 hundredths of a millimetre.
        w = MulDiv(frame.Width(), 96, l.inch);
        h = MulDiv(frame.Height(), 96, l.inch);
        mmW = MulDiv(frame.Width(), 2540, l.inch);
        mmH = MulDiv(frame.Height(), 2540, l.inch);
    } else {
        // Plain files are taken as 96 pixels per inch.
        w = frame.Width();
        h = frame.Height();
        mmW = MulDiv(w, 2540, 96);
        mmH = MulDiv(h, 2540, 96);
    }
    if (w < 0 || h < 0 || mmW < 0 || mmH < 0)
        Damaged("the picture's size is out of range");
    // Drawn at its own size it takes a bitmap of that size: a size no raster
    // could have within the budget is refused here, as such a raster is.
    const TBudgetReservation canvas(
        BytesOf(BytesPerScanLine(w, 24), static_cast<std::uint64_t>(h)));
    // Every record is checked (bitmaps decoded) before the metafile is taken,
    // beside that bitmap, so that what drawing at that size keeps (points,
    // edge lists) is refused here too.
    Player(l, frame, nullptr, TRect{}).Play(data);
    // The stream is left after the metafile's declared length, not at the end of what was read.
    stream.SetPosition(start + static_cast<std::int64_t>(l.length));
    // From here on the load has succeeded. The read's reservation goes with the stored bytes, so
    // they stay counted while kept.
    dataCounted_ = std::move(counted);
    data_ = std::move(data);
    enhanced_ = l.enhanced;
    width_ = w;
    height_ = h;
    mmWidth_ = mmW;
    mmHeight_ = mmH;
    frame_ = frame;
    // The skip report and warning describe the last Draw, so a new picture starts without them.
    skipped_.clear();
    warning_.clear();
}

void TMetafile::SaveToStream(TStream& stream) {
    // Writes the bytes as stored, including any placeable header, and nothing when empty.
    stream.WriteBuffer(data_.data(), static_cast<std::int64_t>(data_.size()));
}

void TMetafile::SetWidth(int width) {
    // Changes only the drawing size and its millimetre size at 96 per inch: 96 gives 2540. The
    // records are untouched.
    if (width < 0)
        throw EInvalidGraphic(msg::InvalidBitmapSize);
    width_ = width;
    mmWidth_ = MulDiv(width, 2540, 96);
}

void TMetafile::SetHeight(int height) {
    if (height < 0)
        throw EInvalidGraphic(msg::InvalidBitmapSize);
    height_ = height;
    mmHeight_ = MulDiv(height, 2540, 96);
}

void TMetafile::Assign(const TGraphic* source) {
    // Null empties the picture and releases its counted bytes.
    if (source == nullptr) {
        data_.clear();
        enhanced_ = false;
        width_ = height_ = mmWidth_ = mmHeight_ = 0;
        frame_ = TRect{};
        skipped_.clear();
        warning_.clear();
        dataCounted_ = TBudgetReservation();
        return;
    }
    const auto* other = dynamic_cast<const TMetafile*>(source);
    if (other == nullptr)
        throw EInvalidGraphic(
            Format(msg::CannotAssign, {source->ClassType()->ClassName, "TMetafile"}));
    // The frame is copied along with the bytes, because Draw maps a plain file through it rather
    // than finding it again.
    data_ = other->data_;
    enhanced_ = other->enhanced_;
    width_ = other->width_;
    height_ = other->height_;
    mmWidth_ = other->mmWidth_;
    mmHeight_ = other->mmHeight_;
    frame_ = other->frame_;
    skipped_.clear();
    warning_.clear();
}

void TMetafile::Draw(TCanvas& canvas, const TRect& rect) {
    skipped_.clear();
    warning_.clear();
    if (data_.empty())
        return;
    TDecodeBudget load;
    // The stored bytes passed their check at load. The layout is read again, because only the
    // bytes are kept.
    const Layout l = ReadLayout(data_);
    Player player(l, frame_, &canvas, rect);
    // The canvas's state is restored both after playback and when it throws, so pen, brush, font
    // and clip changes from records do not outlive the call.
    const int level = canvas.SaveDC();
    try {
        player.Play(data_);
    } catch (...) {
        canvas.RestoreDC(level);
        throw;
    }
    canvas.RestoreDC(level);
    skipped_ = player.Skipped().Lines(l.enhanced);
    for (const std::string& line : skipped_)
        DebugLog(line);
    // A stopped playback is reported with the allowance and the number of records skipped.
    if (player.Stopped()) {
        warning_ = Format(msg::MetafileWorkSpent, {player.Allowance(), player.Skipped().Total()});
        DebugLog("metafile: " + warning_);
    }
}

}  // namespace qz
