// Graphics and bitmaps.
//
// TGraphic is the base of every picture class (bitmaps, JPEG images and the
// image library's readers); TGraphicClass is a class reference that the
// picture loader creates instances from. TBitmap is a device-independent
// bitmap laid out like the original's:
//
//   - rows ("scan lines") are padded to a multiple of 4 bytes;
//   - rows are stored bottom-up: scan line 0 (the top row) lies at the
//     highest address, so ScanLine(1) - ScanLine(0) == -ScanLineSize();
//   - pixel formats: 1, 4 and 8 bits (palette indices, the first pixel in
//     the most significant bits of a byte), 15 bits (x1555 little-endian
//     words, blue in the low bits), 16 bits (565), 24 bits (blue, green,
//     red), 32 bits (blue, green, red, alpha or unused).
//
// Sizes are computed in 64 bits, and a bitmap whose pixel data would exceed
// BitmapSizeLimit() raises EOutOfResources before anything is allocated.
// During a load (see budget.h) the pixels are also counted against the decode
// budget first, and pixels a bitmap grows by against the load's pixel
// allowance, either of which raises EInvalidGraphic.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/budget.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/streams.h"
#include "platform/graphics/types.h"

namespace qz {

// pfDevice is the "unset" format of a new or cleared bitmap; pixels given to
// it are kept in 32 bits (the display's depth). pfCustom is what a colour
// description without a fitting bitmap format maps to; a bitmap cannot be set
// to it.
enum TPixelFormat : std::uint8_t {
    pfDevice,
    pf1bit,
    pf4bit,
    pf8bit,
    pf15bit,
    pf16bit,
    pf24bit,
    pf32bit,
    pfCustom
};

// Whether the fourth byte of a 32-bit pixel is alpha (afDefined, not
// premultiplied) or unused (afIgnored). Readers that fill alpha set it.
enum TAlphaFormat : std::uint8_t { afIgnored, afDefined };

enum TProgressStage : std::uint8_t { psStarting, psRunning, psEnding };

// Bits per pixel of a format as stored (pfDevice: 32; pfCustom: 0).
int BitsPerPixel(TPixelFormat format);
// The name of a format, e.g. "pf24bit".
const char* PixelFormatName(TPixelFormat format);
// Bytes of one scan line: width x bits, rounded up to whole 32-bit words.
// Negative widths count as 0.
std::int64_t BytesPerScanLine(std::int64_t width, int bitsPerPixel);

// The most bytes of pixel data one bitmap may have: 1 GiB by default, 64 MiB
// in fuzzing builds. Process-wide.
std::uint64_t BitmapSizeLimit();
void SetBitmapSizeLimit(std::uint64_t bytes);

class TGraphic;

// A class reference for graphic classes: identity, name, parent class and a
// factory. Each class has exactly one (see TGraphic::StaticClass) and
// compares by address.
struct TGraphicClass {
    const char* ClassName;
    const TGraphicClass* Parent;  // null for TGraphic
    // Creates an instance; null for abstract classes.
    std::unique_ptr<TGraphic> (*Create)();
    // Class-level content test for classes that can recognise their data:
    // true when `stream` holds their format at its position, which it leaves
    // unchanged. Null when the class cannot tell.
    bool (*CanLoadStream)(TStream& stream) = nullptr;

    // True for this class and every class derived from `other`.
    bool InheritsFrom(const TGraphicClass* other) const;
};

// The factory of a TGraphicClass: TGraphicClass{"TMine", TBitmap::StaticClass(),
// &CreateGraphic<TMine>}.
template <class T>
std::unique_ptr<TGraphic> CreateGraphic() {
    return std::make_unique<T>();
}

// (sender, stage, percent done, redraw now, rectangle of the picture that
// changed, message)
using TProgressEvent =
    std::function<void(TGraphic& sender, TProgressStage stage, std::uint8_t percentDone,
                       bool redrawNow, const TRect& rect, const std::string& message)>;

class TGraphic {
public:
    virtual ~TGraphic();
    TGraphic(const TGraphic&) = delete;
    TGraphic& operator=(const TGraphic&) = delete;

    static const TGraphicClass* StaticClass();
    virtual const TGraphicClass* ClassType() const;

    virtual void LoadFromStream(TStream& stream) = 0;
    virtual void SaveToStream(TStream& stream) = 0;
    // Open the file (read-only, writes by others denied; or created) and
    // load or save through the stream methods.
    virtual void LoadFromFile(const std::string& fileName);
    virtual void SaveToFile(const std::string& fileName);

    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetWidth(int width) = 0;
    virtual void SetHeight(int height) = 0;
    virtual bool Empty() const = 0;

    // Draws the picture stretched to `rect` of `canvas` (TCanvas::StretchDraw
    // hands every graphic that is not a bitmap to it). The base class raises
    // EInvalidGraphicOperation.
    virtual void Draw(TCanvas& canvas, const TRect& rect);

    // Copies `source` into this graphic; null empties it. Raises
    // EInvalidGraphic for a source it cannot take.
    virtual void Assign(const TGraphic* source) = 0;

    // Whether the picture is drawn with a transparent colour.
    bool Transparent() const { return transparent_; }
    virtual void SetTransparent(bool on) { transparent_ = on; }

    // Called by the readers while they load.
    TProgressEvent OnProgress;

protected:
    TGraphic() = default;
    void Progress(TProgressStage stage, std::uint8_t percentDone, bool redrawNow, const TRect& rect,
                  const std::string& message);

private:
    bool transparent_ = false;
};

class TBitmap : public TGraphic {
public:
    TBitmap();
    ~TBitmap() override;

    static const TGraphicClass* StaticClass();
    const TGraphicClass* ClassType() const override;

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    // Resizing keeps the pixels that stay inside (anchored at the top-left
    // corner); new pixels are 0. Negative sizes raise EInvalidGraphic.
    void SetWidth(int width) override;
    void SetHeight(int height) override;
    void SetSize(int width, int height);
    // For a reader that writes every byte of every row's pixels: the size
    // without keeping the old pixels and without clearing the new ones first
    // (only the padding after each row's pixels is 0). What the reader leaves
    // unwritten, when it stops early, it must clear with ZeroFrom before the
    // bitmap is looked at or the load ends.
    void SetSizeForOverwrite(int width, int height);
    // Clears scan line y from byte `offset` on, and every line after it: the
    // state a zero-filled bitmap is in where a reader stopped writing.
    void ZeroFrom(int y, std::int64_t offset);
    bool Empty() const override { return width_ == 0 || height_ == 0; }

    // Drops the image: size 0 x 0, format pfDevice, no palette, not
    // transparent, alpha ignored.
    void Clear();

    TPixelFormat PixelFormat() const { return format_; }
    // Changes the format and converts the pixels: indices are kept when the
    // new indexed format is at least as deep; other conversions go through
    // the colours (to an indexed format: the nearest entry of the palette, or
    // of the format's default palette when the current one does not fit).
    // pfCustom raises EInvalidGraphic.
    void SetPixelFormat(TPixelFormat format);

    TAlphaFormat AlphaFormat() const { return alphaFormat_; }
    void SetAlphaFormat(TAlphaFormat format) { alphaFormat_ = format; }

    // The colour table of an indexed bitmap. Setting a palette keeps the
    // pixels' indices; an indexed format without a palette of its own has a
    // default one (1 bit: black and white; 4 bits: the 16 standard colours;
    // 8 bits: the 16 standard colours, then black). Indices beyond the
    // palette show black. Other formats keep a palette they are given but do
    // not use it.
    HPALETTE Palette() const;
    void SetPalette(HPALETTE palette);

    // Scan line y (0 = top row). Raises EInvalidGraphicOperation for a y
    // outside the bitmap.
    void* ScanLine(int y);
    const void* ScanLine(int y) const;
    // Bytes of one scan line, padding included.
    std::int64_t ScanLineSize() const { return stride_; }

    // Scan line y as 4 bytes per pixel: blue, green, red, alpha; alpha is
    // 255 unless the bitmap is pf32bit with afDefined.
    void ScanLineToBGRA(int y, std::uint8_t* bgra) const;
    // Pixels [left, left + count) of scan line y, likewise (a long row in
    // pieces). A range outside the row raises EInvalidGraphicOperation.
    void ScanLineToBGRA(int y, std::uint8_t* bgra, int left, int count) const;

    TCanvas& Canvas() { return canvas_; }

    // The colour drawn transparently when Transparent() is on.
    TColor TransparentColor() const { return transparentColor_; }
    void SetTransparentColor(TColor color) { transparentColor_ = color; }

    // Copies format, size, pixels, palette and transparency of another
    // bitmap.
    void Assign(const TGraphic* source) override;

    // TCanvas::StretchDraw of this bitmap.
    void Draw(TCanvas& canvas, const TRect& rect) override;

    // The file format of the original's bitmaps (BMP): reads 1, 4, 8, 16,
    // 24 and 32 bits with or without bit fields, RLE8 and RLE4, bottom-up and
    // top-down rows, with the 12-, 40-, 52-, 56-, 108- and 124-byte headers.
    // A damaged header raises EInvalidGraphic, missing pixel data EReadError;
    // either way the bitmap is unchanged. No bytes left gives an empty bitmap.
    // A size beyond the decode budget (budget.h) is a damaged header; RLE data
    // that ends before the declared size is filled leaves the rest 0.
    void LoadFromStream(TStream& stream) override;
    // Writes a BMP file with a 40-byte header: indexed formats with their
    // palette, pf15bit as 16 bits, pf16bit with 565 bit fields, pf24bit,
    // pf32bit and pfDevice as 32 bits, opaque (the fourth byte 255). A
    // pf32bit bitmap with defined alpha gets the 108-byte header with bit
    // fields and an alpha mask instead, and reads back with its alpha. An
    // empty bitmap writes nothing.
    void SaveToStream(TStream& stream) override;

    // Moves the image of `other` (format, size, pixels, palette,
    // transparency) into this bitmap; `other` is left empty.
    void TakeImage(TBitmap& other);

private:
    // `produces`: the pixels it adds count as produced by a running load
    // (budget.h); a conversion to another depth produces none.
    // `overwrite`: nothing kept and nothing cleared but the rows' padding.
    void Reallocate(TPixelFormat format, int width, int height, bool produces = true,
                    bool overwrite = false);
    std::span<const TPaletteEntry> ColorTable() const;
    std::uint8_t* Row(int y) {
        return bits_.data() + static_cast<std::int64_t>(height_ - 1 - y) * stride_;
    }
    const std::uint8_t* Row(int y) const {
        return bits_.data() + static_cast<std::int64_t>(height_ - 1 - y) * stride_;
    }
    friend class TCanvas;

    TPixelFormat format_ = pfDevice;
    TAlphaFormat alphaFormat_ = afIgnored;
    int width_ = 0;
    int height_ = 0;
    std::int64_t stride_ = 0;
    // Constructs new elements without a value, so that growing leaves them
    // unwritten; whoever grows the pixels says what they hold.
    template <class T>
    struct TUnclearedAllocator : std::allocator<T> {
        template <class U>
        struct rebind {
            using other = TUnclearedAllocator<U>;
        };
        TUnclearedAllocator() = default;
        template <class U>
        TUnclearedAllocator(const TUnclearedAllocator<U>&) noexcept {}
        template <class U>
        void construct(U* p) noexcept {
            ::new (static_cast<void*>(p)) U;
        }
        template <class U, class... Args>
        void construct(U* p, Args&&... args) {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
        T* allocate(std::size_t n) { return static_cast<T*>(AllocatePixels(n * sizeof(T))); }
        void deallocate(T* p, std::size_t) noexcept { FreePixels(p); }
    };
    static void* AllocatePixels(std::size_t bytes);
    static void FreePixels(void* p) noexcept;
    std::vector<std::uint8_t, TUnclearedAllocator<std::uint8_t>> bits_;
    TBudgetReservation budget_;  // the pixels' share of a running load
    HPALETTE palette_;
    TColor transparentColor_ = clNone;
    TCanvas canvas_{*this};
};

// The default colour table of an indexed format (see TBitmap::Palette).
HPALETTE DefaultPalette(TPixelFormat format);

}  // namespace qz
