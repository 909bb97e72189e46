/*
 * Keeps a bitmap's pixels as bottom-up rows of 32-bit-aligned scan lines in one block, and
 * converts them between pixel formats. Reallocate sizes the storage: it counts the bytes against a
 * reservation, charges a load's pixel allowance, checks the size limit, and only then swaps the
 * new block and sizes in. SetPixelFormat builds the converted image in a temporary bitmap and
 * takes its block. Assign and TakeImage copy or move the block together with its reservation.
 * Indexed formats without a palette of their own read through shared default palettes.
 */
#include "platform/graphics/bitmap.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/graphics/exceptions.h"
#include "platform/graphics/pixels.h"
#include "platform/graphics/strings.h"

namespace qz {

namespace {

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// Fuzzing builds start with a smaller cap on one bitmap's byte size; SetBitmapSizeLimit can change
// either default at run time.
constexpr std::uint64_t kDefaultLimit = 64ull << 20;
#else
constexpr std::uint64_t kDefaultLimit = 1ull << 30;
#endif

// Atomic so the limit can be read and set from different threads without a lock.
std::atomic<std::uint64_t> g_sizeLimit{kDefaultLimit};

// What a bitmap of this size counts against a load's pixel allowance: a row
// counts as at least 32 pixels (a word of 1-bit pixels), as readers work per
// row too, and a picture of rows one pixel wide would otherwise have the
// memory budget as its only bound.
std::uint64_t PixelsProduced(int width, int height) {
    if (width <= 0 || height <= 0)
        return 0;
    // For example, a 5 by 100 bitmap counts as 32 × 100 = 3200 pixels.
    return std::max<std::uint64_t>(static_cast<std::uint64_t>(width), 32) *
           static_cast<std::uint64_t>(height);
}

bool IsIndexed(TPixelFormat f) {
    return f == pf1bit || f == pf4bit || f == pf8bit;
}

}  // namespace

int BitsPerPixel(TPixelFormat format) {
    switch (format) {
        case pf1bit:
            return 1;
        case pf4bit:
            return 4;
        case pf8bit:
            return 8;
        case pf15bit:
        case pf16bit:
            return 16;
        case pf24bit:
            return 24;
        case pfDevice:
        case pf32bit:
            return 32;
        case pfCustom:
            break;
    }
    return 0;
}

const char* PixelFormatName(TPixelFormat format) {
    static const char* const names[] = {"pfDevice", "pf1bit",  "pf4bit",  "pf8bit",  "pf15bit",
                                        "pf16bit",  "pf24bit", "pf32bit", "pfCustom"};
    // Values past pfCustom get its name rather than indexing beyond the table.
    return format <= pfCustom ? names[format] : "pfCustom";
}

std::int64_t BytesPerScanLine(std::int64_t width, int bitsPerPixel) {
    if (width <= 0 || bitsPerPixel <= 0)
        return 0;
    // Rows round up to whole 32-bit words: 10 pixels at 4 bits are 40 bits, (40+31)/32 = 2 words,
    // so 8 bytes.
    return (width * bitsPerPixel + 31) / 32 * 4;
}

std::uint64_t BitmapSizeLimit() {
    return g_sizeLimit.load();
}
void SetBitmapSizeLimit(std::uint64_t bytes) {
    g_sizeLimit.store(bytes);
}

// ---------------------------------------------------------------------------

bool TGraphicClass::InheritsFrom(const TGraphicClass* other) const {
    // Walks the Parent chain starting at this class itself, so every class counts as inheriting
    // from itself.
    for (const TGraphicClass* c = this; c; c = c->Parent) {
        if (c == other)
            return true;
    }
    return false;
}

TGraphic::~TGraphic() = default;

const TGraphicClass* TGraphic::StaticClass() {
    static const TGraphicClass cls{"TGraphic", nullptr, nullptr};
    return &cls;
}

const TGraphicClass* TGraphic::ClassType() const {
    return StaticClass();
}

void TGraphic::LoadFromFile(const std::string& fileName) {
    TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(f);
}

void TGraphic::SaveToFile(const std::string& fileName) {
    TFileStream f(fileName, fmCreate);
    SaveToStream(f);
}

void TGraphic::Draw(TCanvas&, const TRect&) {
    throw EInvalidGraphicOperation("Only bitmaps can be drawn");
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect) {
    canvas.StretchDraw(rect, *this);
}

void TGraphic::Progress(TProgressStage stage, std::uint8_t percentDone, bool redrawNow,
                        const TRect& rect, const std::string& message) {
    // With no handler set, progress reports are dropped.
    if (OnProgress)
        OnProgress(*this, stage, percentDone, redrawNow, rect, message);
}

// ---------------------------------------------------------------------------

HPALETTE DefaultPalette(TPixelFormat format) {
    static const TPaletteEntry standard16[16] = {
        {0, 0, 0, 0},       {128, 0, 0, 0},   {0, 128, 0, 0},   {128, 128, 0, 0},
        {0, 0, 128, 0},     {128, 0, 128, 0}, {0, 128, 128, 0}, {192, 192, 192, 0},
        {128, 128, 128, 0}, {255, 0, 0, 0},   {0, 255, 0, 0},   {255, 255, 0, 0},
        {0, 0, 255, 0},     {255, 0, 255, 0}, {0, 255, 255, 0}, {255, 255, 255, 0}};
    // Each default palette is created once, on the first call, and shared by every bitmap without
    // a palette of its own.
    static const HPALETTE mono = [] {
        const TPaletteEntry e[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
        return CreatePalette(e);
    }();
    static const HPALETTE vga = CreatePalette(standard16);
    static const HPALETTE byte = [] {
        // The 8-bit default holds the 16-colour table in its first entries and zeroed entries
        // after it.
        TPaletteEntry e[256] = {};
        std::copy(std::begin(standard16), std::end(standard16), e);
        return CreatePalette(e);
    }();
    switch (format) {
        case pf1bit:
            return mono;
        case pf4bit:
            return vga;
        case pf8bit:
            return byte;
        default:
            // Non-indexed formats get an empty palette handle.
            return {};
    }
}

// ---------------------------------------------------------------------------

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

const TGraphicClass* TBitmap::StaticClass() {
    static const TGraphicClass cls{"TBitmap", TGraphic::StaticClass(), &CreateGraphic<TBitmap>};
    return &cls;
}

const TGraphicClass* TBitmap::ClassType() const {
    return StaticClass();
}

// Pixel blocks past 32 MiB, which malloc maps afresh for every picture
// however often one is freed, start on a huge-page boundary and ask for huge
// pages: a few dozen page faults then instead of thousands. Smaller blocks
// come from malloc, which reuses freed memory. Where the system gives no
// huge pages, the advice is ignored.
void* TBitmap::AllocatePixels(std::size_t bytes) {
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    constexpr std::size_t kLarge = std::size_t{32} << 20;
    void* p = nullptr;
    if (bytes >= kLarge) {
        // aligned_alloc takes a size that is a multiple of the alignment, so 33 MiB rounds up to
        // 34 MiB.
        const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        p = std::aligned_alloc(kHugePage, rounded);
#if defined(MADV_HUGEPAGE)
        if (p != nullptr)
            ::madvise(p, rounded, MADV_HUGEPAGE);
#endif
    } else {
        // A zero-byte request still asks for one byte, so a null result can only mean failure.
        p = std::malloc(bytes != 0 ? bytes : 1);
    }
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void TBitmap::FreePixels(void* p) noexcept {
    std::free(p);
}

void TBitmap::Reallocate(TPixelFormat format, int width, int height, bool produces,
                         bool overwrite) {
    if (width < 0 || height < 0)
        throw EInvalidGraphic(msg::InvalidBitmapSize);
    // BitsPerPixel is 0 for pfCustom, which makes stride and bytes 0.
    const std::int64_t stride = BytesPerScanLine(width, BitsPerPixel(format));
    const auto bytes = static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(height);
    // During a load the old pixels are counted until the new ones replace
    // them, as both are alive while the kept part is copied.
    TBudgetReservation counted(bytes);
    // Pixels beyond those the bitmap has are what a load's work grows with.
    if (produces && PixelsProduced(width, height) > PixelsProduced(width_, height_))
        TDecodeBudget::Produce(PixelsProduced(width, height) - PixelsProduced(width_, height_));
    // Refused before any member changes, so the bitmap keeps its old pixels and size.
    if (bytes > BitmapSizeLimit()) {
        throw EOutOfResources(Format(
            msg::BitmapTooLarge,
            {static_cast<unsigned>(width), static_cast<unsigned>(height), BitmapSizeLimit()}));
    }
    // Built in a local vector and swapped in only at the end, so any throw leaves the old block in
    // place.
    decltype(bits_) bits;
    try {
        // Sized uncleared, then cleared in one call: a value-filling assign
        // through the allocator's construct goes a byte at a time.
        bits.resize(static_cast<std::size_t>(bytes));
        // With overwrite the caller fills every pixel, so only the row padding past the used bytes
        // is cleared below.
        if (!overwrite && bytes != 0)
            std::memset(bits.data(), 0, static_cast<std::size_t>(bytes));
    } catch (const std::bad_alloc&) {
        throw EOutOfResources(msg::OutOfResources);
    }
    const int bpp = BitsPerPixel(format);
    if (overwrite) {
        // For example, 10 pixels at 4 bits use (40+7)/8 = 5 bytes of an 8-byte stride, so bytes 5
        // to 7 of each row are zeroed.
        const std::int64_t used = (static_cast<std::int64_t>(width) * bpp + 7) / 8;
        if (used < stride) {
            for (int y = 0; y < height; ++y)
                std::memset(bits.data() + y * stride + used, 0,
                            static_cast<std::size_t>(stride - used));
        }
    }
    // Keep what stays inside, anchored at the top-left corner.
    const int keepWidth = std::min(width, width_);
    const std::int64_t keepBits = static_cast<std::int64_t>(keepWidth) * bpp;
    const int rows = std::min(height, height_);
    // Old pixels are kept only when the format stays and overwrite is off; otherwise the rows
    // start zeroed or are left for the caller to fill.
    if (format == format_ && keepBits > 0 && !overwrite) {
        // The last byte may hold bits of dropped pixels: clear them.
        const auto lastMask =
            static_cast<std::uint8_t>(keepBits % 8 ? 0xFF00 >> (keepBits % 8) : 0xFF);
        const auto bytes = static_cast<std::size_t>((keepBits + 7) / 8);
        for (int y = 0; y < rows; ++y) {
            // Row y of the old image goes to the same row of the new one, counted from the top, at
            // height-1-y strides into the bottom-up block.
            std::uint8_t* to = bits.data() + static_cast<std::int64_t>(height - 1 - y) * stride;
            std::memcpy(to, Row(y), bytes);
            to[bytes - 1] &= lastMask;
        }
    }
    bits_ = std::move(bits);
    // The reservation moves with the block, so the old block's count ends as its pixels are
    // released.
    budget_ = std::move(counted);
    stride_ = stride;
    width_ = width;
    height_ = height;
    format_ = format;
}

void TBitmap::SetWidth(int width) {
    if (width != width_)
        Reallocate(format_, width, height_);
}

void TBitmap::SetHeight(int height) {
    if (height != height_)
        Reallocate(format_, width_, height);
}

void TBitmap::SetSize(int width, int height) {
    if (width != width_ || height != height_)
        Reallocate(format_, width, height);
}

void TBitmap::SetSizeForOverwrite(int width, int height) {
    Reallocate(format_, width, height, true, true);
}

// Clears row y from byte offset onward and every row after it; a negative y clears the whole
// block, and offset is clamped to the row.
void TBitmap::ZeroFrom(int y, std::int64_t offset) {
    if (y >= height_ || stride_ == 0)
        return;
    if (y < 0) {
        y = 0;
        offset = 0;
    }
    offset = std::clamp<std::int64_t>(offset, 0, stride_);
    // Rows are kept bottom-up: the lines after y lie before it in memory.
    std::uint8_t* row = Row(y);
    // The memory before row y holds rows y+1 onward, cleared in one call.
    std::memset(bits_.data(), 0, static_cast<std::size_t>(row - bits_.data()));
    std::memset(row + offset, 0, static_cast<std::size_t>(stride_ - offset));
}

void TBitmap::Clear() {
    bits_.clear();
    bits_.shrink_to_fit();
    // Dropping the reservation releases the count for the freed block.
    budget_ = TBudgetReservation();
    width_ = height_ = 0;
    stride_ = 0;
    format_ = pfDevice;
    alphaFormat_ = afIgnored;
    palette_ = HPALETTE();
    transparentColor_ = clNone;
    SetTransparent(false);
}

void TBitmap::SetPalette(HPALETTE palette) {
    palette_ = std::move(palette);
}

HPALETTE TBitmap::Palette() const {
    // An indexed bitmap without a palette of its own reports the shared default for its depth,
    // while the stored palette stays empty.
    if (!palette_ && IsIndexed(format_))
        return DefaultPalette(format_);
    return palette_;
}

std::span<const TPaletteEntry> TBitmap::ColorTable() const {
    if (!palette_ && IsIndexed(format_))
        return DefaultPalette(format_).Entries();
    return palette_.Entries();
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
    // pfCustom and values past it are refused before anything changes.
    if (format == pfCustom || format > pfCustom)
        throw EInvalidGraphic(msg::InvalidPixelFormat);
    if (format == format_)
        return;
    // With no pixels to convert, the block is only rebuilt, zero-filled, for the new stride.
    if (Empty()) {
        // No pixels to keep: an explicit palette stays if it fits.
        format_ = format;
        stride_ = BytesPerScanLine(width_, BitsPerPixel(format));
        bits_.assign(static_cast<std::size_t>(stride_ * height_), 0);
        // A palette larger than the new depth can index, for example 20 entries at 4 bits (16), is
        // dropped.
        if (IsIndexed(format) && palette_.Count() > (1 << BitsPerPixel(format)))
            palette_ = HPALETTE();
        if (format != pf32bit)
            alphaFormat_ = afIgnored;
        return;
    }
    const TPixelFormat old = format_;
    // Indices carry over only from an indexed format to a deeper indexed one, such as 4 bits to 8;
    // any other change goes through BGRA.
    const bool keepIndices =
        IsIndexed(old) && IsIndexed(format) && BitsPerPixel(format) >= BitsPerPixel(old);
    // The palette the pixels end up with: the old one when indices stay,
    // also when that was the old format's default; otherwise the current
    // palette if it fits the new depth, else the new format's default.
    HPALETTE newPalette = palette_;
    if (keepIndices) {
        newPalette = Palette();
    } else if (IsIndexed(format) && palette_.Count() > (1 << BitsPerPixel(format))) {
        newPalette = HPALETTE();
    }
    // Encoding into an indexed format needs a table, so an empty newPalette falls back to the
    // default here while palette_ stays empty.
    const HPALETTE table = newPalette || !IsIndexed(format) ? newPalette : DefaultPalette(format);
    TBitmap target;
    // Not a load, so the new block does not charge a load's pixel allowance.
    target.Reallocate(format, width_, height_, false);
    // The BGRA row buffer, 4 bytes per pixel, is counted for as long as the conversion runs.
    const TBudgetReservation rowCounted(static_cast<std::uint64_t>(width_) * 4);
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width_) * 4);
    for (int y = 0; y < height_; ++y) {
        if (keepIndices) {
            for (int x = 0; x < width_; ++x) {
                pixels::PutIndex(format, target.Row(y), x, pixels::GetIndex(old, Row(y), x));
            }
        } else {
            ScanLineToBGRA(y, bgra.data());
            // Source alpha is passed on only from 32-bit pixels whose alpha is marked defined.
            pixels::EncodeRow(format, table.Entries(), bgra.data(), width_, target.Row(y),
                              old == pf32bit && alphaFormat_ == afDefined);
        }
    }
    // Only the temporary's block, reservation and stride are taken; width and height are
    // unchanged.
    bits_ = std::move(target.bits_);
    budget_ = std::move(target.budget_);
    stride_ = target.stride_;
    format_ = format;
    palette_ = std::move(newPalette);
    if (format != pf32bit)
        alphaFormat_ = afIgnored;
}

void* TBitmap::ScanLine(int y) {
    // A zero-width bitmap has rows of zero bytes, so it has no scan line to return.
    if (y < 0 || y >= height_ || width_ == 0)
        throw EInvalidGraphicOperation(msg::ScanLineOutOfRange);
    return Row(y);
}

const void* TBitmap::ScanLine(int y) const {
    if (y < 0 || y >= height_ || width_ == 0)
        throw EInvalidGraphicOperation(msg::ScanLineOutOfRange);
    return Row(y);
}

void TBitmap::ScanLineToBGRA(int y, std::uint8_t* bgra) const {
    ScanLineToBGRA(y, bgra, 0, width_);
}

void TBitmap::ScanLineToBGRA(int y, std::uint8_t* bgra, int left, int count) const {
    const std::uint8_t* row = static_cast<const std::uint8_t*>(ScanLine(y));
    // Written as left > width_ - count so that left + count cannot overflow.
    if (left < 0 || count < 0 || left > width_ - count)
        throw EInvalidGraphicOperation(msg::ScanLineOutOfRange);
    const bool keepAlpha = format_ == pf32bit && alphaFormat_ == afDefined;
    const std::span<const TPaletteEntry> table = ColorTable();
    const std::int64_t firstBit = static_cast<std::int64_t>(left) * BitsPerPixel(format_);
    // For example, at 4 bits a left of 3 starts at bit 12, mid-byte, so the pixels are decoded one
    // by one from the row start.
    if (firstBit % 8 == 0) {
        pixels::DecodeRow(format_, table, row + firstBit / 8, count, bgra, keepAlpha);
        return;
    }
    for (int x = 0; x < count; ++x)
        pixels::DecodeOne(format_, table, row, left + x, bgra + 4 * x, keepAlpha);
}

void TBitmap::Assign(const TGraphic* source) {
    if (!source) {
        Clear();
        return;
    }
    // Self-assignment returns at once rather than copying the block onto itself.
    if (source == this)
        return;
    // Only a TBitmap or a class derived from it can be assigned; any other graphic throws with
    // both class names.
    const auto* b = dynamic_cast<const TBitmap*>(source);
    if (!b) {
        throw EInvalidGraphic(
            Format(msg::CannotAssign, {source->ClassType()->ClassName, ClassType()->ClassName}));
    }
    // The copy is counted before it is made and replaces this bitmap's block only once the copy
    // has succeeded.
    TBudgetReservation counted(b->bits_.size());
    auto bits = b->bits_;
    bits_ = std::move(bits);
    budget_ = std::move(counted);
    format_ = b->format_;
    alphaFormat_ = b->alphaFormat_;
    width_ = b->width_;
    height_ = b->height_;
    stride_ = b->stride_;
    palette_ = b->palette_;
    transparentColor_ = b->transparentColor_;
    SetTransparent(b->Transparent());
}

void TBitmap::TakeImage(TBitmap& other) {
    bits_ = std::move(other.bits_);
    budget_ = std::move(other.budget_);
    format_ = other.format_;
    alphaFormat_ = other.alphaFormat_;
    width_ = other.width_;
    height_ = other.height_;
    stride_ = other.stride_;
    palette_ = std::move(other.palette_);
    transparentColor_ = other.transparentColor_;
    SetTransparent(other.Transparent());
    // The source ends empty, with default format and no palette, its block and counted bytes
    // already moved here.
    other.Clear();
}

}  // namespace qz
