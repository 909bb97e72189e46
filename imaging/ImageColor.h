// The colour manager: turns rows of decoded image samples, in whatever colour
// scheme, bit depth and sample count a file format delivers, into rows of a
// bitmap; and builds the palettes and picks the bitmap format that fit.
//
// A reader describes the source and the target (scheme, bits per sample,
// samples per pixel, option sets, gamma, YCbCr parameters), then calls
// ConvertRow once per row. The row converter is chosen on the first call and
// again after any change of the description. Every failure raises
// EColorConversionError.
//
// Rows: Source is a list of pointers. One pointer: the samples of a pixel lie
// next to each other. More: pointer k is the plane of sample k. Target
// pixels are always interleaved. 16-bit samples are words in the host's
// (little-endian) order unless coNeedByteSwap says they are big-endian.
// Mask selects pixels: pixel i is converted when bit 7 - (i mod 8) is set;
// the source holds only the selected pixels, one after another, and the
// target pixels not selected are left as they were (0xFF converts all).
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/exceptions.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/types.h"

// The ordinal values matter: the converter selection tests ranges.
enum TColorScheme : std::uint8_t {
    csUnknown,
    csIndexed,  // 1 sample: palette index
    csG,        // grey
    csGA,       // grey, alpha
    csRGB,
    csRGBA,
    csBGR,
    csBGRA,
    csCMY,
    csCMYK,
    csCIELab,  // L*, a*, b*
    csYCbCr,
    csPhotoYCC,  // Y, C1, C2
};

enum TConvertOption : std::uint8_t {
    coAlpha,            // the pixel has an alpha sample last; set by the manager from the scheme
    coApplyGamma,       // (target) 8-bit results go through the gamma table
    coNeedByteSwap,     // (source) 16-bit samples are big-endian
    coLabByteRange,     // (source) L* spans 0..255 and is divided by 2.55
    coLabChromaOffset,  // (source) a* and b* are stored plus 128; else signed bytes
};
using TConvertOptions = qz::TSet<TConvertOption>;

// Raw palette layouts for CreateColorPalette. Interlaced: one pointer to
// records of 3 samples, or 4 of which the fourth is skipped (Quad). Plane:
// three pointers, red, green and blue (Quad reads like Triple).
enum TRawPaletteFormat : std::uint8_t {
    pfInterlaced8Triple,
    pfInterlaced8Quad,
    pfPlane8Triple,
    pfPlane8Quad,
    pfInterlaced16Triple,
    pfInterlaced16Quad,
    pfPlane16Triple,
    pfPlane16Quad,
};

class EColorConversionError : public qz::Exception {
    using qz::Exception::Exception;
};

// A signed value clamped to 0..255.
std::uint8_t ClampByte(std::int32_t value);
// a x b div c with a 32-bit product, the quotient cut to 16 bits (0 for c = 0).
std::uint16_t MulDiv16(std::uint16_t a, std::uint16_t b, std::uint16_t c);

// RGB to BGR (or back) in place: the first and third byte of each of
// `pixels` 3-byte pixels trade places.
void SwapRedBlue24(std::uint8_t* p, std::size_t pixels);
// The same from `src` into `dst` (the same place or apart, not overlapping otherwise).
// `pastCaches` asks for stores that leave `dst` out of the caches where the
// CPU has them: for pictures too large to stay there anyway, whose lines
// would otherwise be read in before being written over. Such stores are
// ordered with others only by FenceStoresPastCaches, called once after the
// last of them and before the pixels are handed on.
void SwapRedBlue24(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels,
                   bool pastCaches = false);
void FenceStoresPastCaches();

// 16-bit samples (big- or little-endian) to 8 bits as x * 255 div 65535.
void Samples16To8(const std::uint8_t* src, std::uint8_t* dst, std::size_t samples, bool bigEndian);

// The readers' vector loops are used where the CPU has them; tests force the
// portable loops to check that both agree.
void ForcePortableLoops(bool portable);
bool PortableLoopsForced();
// Likewise the 16-byte vector loops where wider ones would be used.
void ForceNarrowVectorLoops(bool narrow);
bool NarrowVectorLoopsForced();
// Whether the CPU has SSSE3's byte shuffle (always false off x86-64).
bool HasByteShuffle();

class TColorManager;

using TRowSource = std::span<const void* const>;
// The shape of every row converter.
using TConversionMethod = void (TColorManager::*)(TRowSource Source, void* Target,
                                                  std::uint32_t Count, std::uint8_t Mask);

class TColorManager {
public:
    // Defaults: 8 bits and 3 samples on both sides, source csRGB, target
    // csBGR, gamma 1.0 for the image and 2.2 for the display, YCbCr weights
    // 0.299, 0.587, 0.114, no subsampling.
    TColorManager();

    // Readers set these directly (coAlpha is the manager's own).
    TConvertOptions SourceOptions;
    TConvertOptions TargetOptions;

    // 1..16; anything else raises.
    void SetSourceBitsPerSample(std::uint8_t bits);
    void SetTargetBitsPerSample(std::uint8_t bits);
    // 1..4; anything else raises.
    void SetSourceSamplesPerPixel(std::uint8_t samples);
    void SetTargetSamplesPerPixel(std::uint8_t samples);
    void SetSourceColorScheme(TColorScheme scheme);
    void SetTargetColorScheme(TColorScheme scheme);

    std::uint8_t SourceBitsPerSample() const { return sourceBPS_; }
    std::uint8_t TargetBitsPerSample() const { return targetBPS_; }
    std::uint8_t SourceSamplesPerPixel() const { return sourceSPP_; }
    std::uint8_t TargetSamplesPerPixel() const { return targetSPP_; }
    TColorScheme SourceColorScheme() const { return sourceScheme_; }
    TColorScheme TargetColorScheme() const { return targetScheme_; }

    // Builds the gamma table for the current bit depths; values <= 0 mean
    // 1.0 and 2.2. The table maps every 8-bit value (values above the source
    // maximum map like the maximum).
    void SetGamma(float mainGamma, float displayGamma = 2.2f);
    float MainGamma() const { return mainGamma_; }
    float DisplayGamma() const { return displayGamma_; }
    const std::array<std::uint8_t, 256>& GammaTable() const { return gamma_; }

    // Luma weights of red, green and blue (as many as given), then the
    // subsampling (1, 2 or 4; vertical <= horizontal). The weights are
    // stored even when the subsampling raises. Set before the first
    // ConvertRow of an image: the YCbCr tables are built when the converter
    // is chosen.
    void SetYCbCrParameters(std::span<const float> coefficients, std::uint8_t horizontal,
                            std::uint8_t vertical);
    void SetYCbCrParameters(std::initializer_list<float> coefficients, std::uint8_t horizontal,
                            std::uint8_t vertical) {
        SetYCbCrParameters(std::span<const float>(coefficients.begin(), coefficients.size()),
                           horizontal, vertical);
    }
    const std::array<float, 3>& YCbCrCoefficients() const { return ycbcrCoefficients_; }
    std::uint8_t HorizontalSubsampling() const { return hSubsampling_; }
    std::uint8_t VerticalSubsampling() const { return vSubsampling_; }

    // Converts Count pixels of one row (see the top of this file); chooses
    // the converter first when the description changed. Raises when no
    // converter fits the description.
    void ConvertRow(TRowSource Source, void* Target, std::uint32_t Count, std::uint8_t Mask);
    void ConvertRow(std::initializer_list<const void*> Source, void* Target, std::uint32_t Count,
                    std::uint8_t Mask) {
        ConvertRow(TRowSource(Source.begin(), Source.size()), Target, Count, Mask);
    }

    // A palette from raw colour data: count entries (at most 256), 16-bit
    // samples scaled to 8 bits, gamma applied with coApplyGamma in the target
    // options; then, for target depths up to 8 bits that differ from the
    // source depth, spread or squeezed to 2^target bits entries.
    qz::HPALETTE CreateColorPalette(TRowSource Data, TRawPaletteFormat Format, std::uint32_t Count,
                                    bool BlueFirst);
    qz::HPALETTE CreateColorPalette(std::initializer_list<const void*> Data,
                                    TRawPaletteFormat Format, std::uint32_t Count, bool BlueFirst) {
        return CreateColorPalette(TRowSource(Data.begin(), Data.size()), Format, Count, BlueFirst);
    }
    // A grey ramp of 2^min(target bits x target samples, 8) entries, black
    // to white or (minimumIsWhite) white to black.
    qz::HPALETTE CreateGrayscalePalette(bool MinimumIsWhite);

    // The bitmap format that fits the source (index 0) or the target (any
    // other index) description; pfCustom when none does.
    qz::TPixelFormat GetPixelFormat(int Index) const;

    [[noreturn]] void Error(const std::string& message) const;

    // Chooses the converter for the current description (ConvertRow does
    // this by itself). Raises when indexed and non-indexed schemes meet.
    void PrepareConversion();
    // The converter chosen by the last preparation; null when none fits.
    TConversionMethod Converter() const { return converter_; }
    bool Changed() const { return changed_; }

    // Component functions: one sample to one sample.
    std::uint8_t ComponentNoConvert8(std::uint8_t value) const { return value; }
    std::uint16_t ComponentNoConvert16(std::uint16_t value) const { return value; }
    std::uint8_t ComponentGammaConvert(std::uint8_t value) const { return gamma_[value]; }
    std::uint8_t ComponentScaleConvert(std::uint16_t value) const;
    std::uint8_t ComponentScaleGammaConvert(std::uint16_t value) const;
    std::uint16_t ComponentSwapConvert(std::uint16_t value) const;
    std::uint8_t ComponentSwapScaleConvert(std::uint16_t value) const;
    std::uint8_t ComponentSwapScaleGammaConvert(std::uint16_t value) const;

    // The row converters, chosen by PrepareConversion and called by
    // ConvertRow.
    void RowConvertRGB2RGB(TRowSource Source, void* Target, std::uint32_t Count, std::uint8_t Mask);
    void RowConvertRGB2BGR(TRowSource Source, void* Target, std::uint32_t Count, std::uint8_t Mask);
    void RowConvertBGR2RGB(TRowSource Source, void* Target, std::uint32_t Count, std::uint8_t Mask);
    void RowConvertBGR2BGR(TRowSource Source, void* Target, std::uint32_t Count, std::uint8_t Mask);
    void RowConvertGray(TRowSource Source, void* Target, std::uint32_t Count, std::uint8_t Mask);
    void RowConvertIndexed8(TRowSource Source, void* Target, std::uint32_t Count,
                            std::uint8_t Mask);
    void RowConvertIndexedSource16(TRowSource Source, void* Target, std::uint32_t Count,
                                   std::uint8_t Mask);
    void RowConvertIndexedTarget16(TRowSource Source, void* Target, std::uint32_t Count,
                                   std::uint8_t Mask);
    void RowConvertIndexedBoth16(TRowSource Source, void* Target, std::uint32_t Count,
                                 std::uint8_t Mask);
    void RowConvertCMYK2RGB(TRowSource Source, void* Target, std::uint32_t Count,
                            std::uint8_t Mask);
    void RowConvertCMYK2BGR(TRowSource Source, void* Target, std::uint32_t Count,
                            std::uint8_t Mask);
    void RowConvertCIELAB2RGB(TRowSource Source, void* Target, std::uint32_t Count,
                              std::uint8_t Mask);
    void RowConvertCIELAB2BGR(TRowSource Source, void* Target, std::uint32_t Count,
                              std::uint8_t Mask);
    void RowConvertYCbCr2RGB(TRowSource Source, void* Target, std::uint32_t Count,
                             std::uint8_t Mask);
    void RowConvertYCbCr2BGR(TRowSource Source, void* Target, std::uint32_t Count,
                             std::uint8_t Mask);
    void RowConvertPhotoYCC2RGB(TRowSource Source, void* Target, std::uint32_t Count,
                                std::uint8_t Mask);
    void RowConvertPhotoYCC2BGR(TRowSource Source, void* Target, std::uint32_t Count,
                                std::uint8_t Mask);

private:
    void CreateYCbCrLookup();
    void ConvertRGBFamily(TRowSource Source, void* Target, std::uint32_t Count, std::uint8_t Mask,
                          bool sourceBGR, bool targetBGR);
    void ConvertCMYK(TRowSource Source, void* Target, std::uint32_t Count, std::uint8_t Mask,
                     bool targetBGR);
    void ConvertCIELab(TRowSource Source, void* Target, std::uint32_t Count, std::uint8_t Mask,
                       bool targetBGR);
    void ConvertYCbCr(TRowSource Source, void* Target, std::uint32_t Count, std::uint8_t Mask,
                      bool targetBGR);

    bool changed_ = true;
    std::uint8_t sourceBPS_ = 8;
    std::uint8_t targetBPS_ = 8;
    std::uint8_t sourceSPP_ = 3;
    std::uint8_t targetSPP_ = 3;
    float mainGamma_ = 1.0f;
    float displayGamma_ = 2.2f;
    std::array<std::uint8_t, 256> gamma_{};
    std::array<float, 3> ycbcrCoefficients_{0.299f, 0.587f, 0.114f};
    std::uint8_t hSubsampling_ = 1;
    std::uint8_t vSubsampling_ = 1;
    std::vector<std::int32_t> crToRed_, cbToBlue_, crToGreen_, cbToGreen_;
    TColorScheme sourceScheme_ = csRGB;
    TColorScheme targetScheme_ = csBGR;
    TConversionMethod converter_ = nullptr;
};
