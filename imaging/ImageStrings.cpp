/*
 * Maps each TImageStringId to its English text through a table that is registered once, on the
 * first lookup, in the process-wide resource string table. LoadImageString makes sure the table is
 * registered and then looks up the id. FormatImageString loads the same text and fills its %s
 * placeholders with the given arguments through qz::Format. Callers need no setup call, because
 * registration happens lazily inside the first lookup.
 */
#include "imaging/ImageStrings.h"

#include <mutex>

namespace {

// Each entry carries its id explicitly, and the table is not in numeric order (SStreamReadError,
// 65173, comes after 65215), so entries can be added anywhere.
const qz::TResString kStrings[] = {
    {SPreparing, "Preparing..."},
    {SLoadingData, "Loading data..."},
    {SUpsampling, "Upsampling..."},
    {STransfering, "Transfering..."},
    {SNotSupported, "Cannot load image. %s not supported for %s files."},
    {SCRCError, "Cannot load image. CRC error found in %s file."},
    {SCompression, "Cannot load image. Compression error found in %s file."},
    {SExtraCompressedData, "Cannot load image. Extra compressed data found in %s file."},
    {SInvalidPalette, "Cannot load image. Palette in %s file is invalid."},
    {SUnknownCriticalChunk, "Cannot load PNG image. Unexpected but critical chunk detected."},
    {SCompressionScheme, "The compression scheme is"},
    {SInvalidImage, "Cannot load image. Invalid or unexpected %s image format."},
    {SInvalidColorFormat, "Invalid color format in %s file."},
    {SStreamReadError, "Stream read error in %s file."},
    {SAllImages, "All images"},
    {SRegisterTwice, "Attempt to register %s twice."},
    {SSaveNotSupported, "Saving %s images is not supported."},
    {SColorDepthInvalid, "Color depth is invalid. Bits per sample must be 1, 2, 4, 8 or 16."},
    {SSampleCountInvalid, "Sample count per pixel does not correspond to the given color scheme."},
    {SSubsamplingInvalid, "Subsampling value is invalid. Allowed are 1, 2 and 4."},
    {SVerticalSubsampling, "Vertical subsampling value must be <= horizontal subsampling value."},
    {SIndexedNotSupported,
     "Conversion between indexed and non-indexed pixel formats is not supported."},
    {SConversionFailed, "Color conversion failed. Could not find a proper method."},
    {SAliasWavefront, "Alias/Wavefront images"},
    {SSGITrueColorAlpha, "SGI true color images with alpha"},
    {SSGIMono, "SGI black/white images"},
    {SPhotoshop, "Photoshop images"},
    {SPortable, "Portable map images"},
    {SPortablePixel, "Portable pixel map images"},
    {SPortableGray, "Portable gray map images"},
    {SPortableMono, "Portable bitmap images"},
    {SAutodesk, "Autodesk images"},
    {SKodakPhotoCD, "Kodak Photo-CD images"},
    {SHalo, "Dr. Halo images"},
    {SPaintshopPro, "Paintshop Pro images"},
    {SPortableNetworkGraphic, "Portable network graphic images"},
    {SWindowsIcons, "Windows icons"},
    {SWindowsMetafiles, "Windows metafiles"},
    {SWindowsEnhancedMetafiles, "Windows enhanced meta files"},
    {SJPGImages, "JPG images"},
    {SJPEGImages, "JPEG images"},
    {SJPEImages, "JPE images"},
    {SJFIFImages, "JFIF images"},
    {STruevision, "Truevision images"},
    {STIFFImages, "Tagged image file format images"},
    {SMacTIFFImages, "Macintosh TIFF images"},
    {SPCTIFImages, "PC TIF images"},
    {SGFIFaxImages, "GFI fax images"},
    {SSGIImages, "SGI images"},
    {SSGITrueColor, "SGI true color images"},
    {SZSoftPaintbrush, "ZSoft Paintbrush images"},
    {SWordScreenCapture, "Word 5.x screen capture images"},
    {SWindowsBitmaps, "Windows bitmaps"},
    {SRLEWindowsBitmaps, "Run length encoded Windows bitmaps"},
    {SDIBWindowsBitmaps, "Device independant Windows bitmaps"},
    {SEPSImages, "Encapsulated Postscript images"},
};

void EnsureRegistered() {
    // Function-local static: the flag is shared by all callers, and std::call_once makes
    // concurrent first callers block until registration has finished.
    static std::once_flag once;
    // If RegisterResStrings throws, std::call_once leaves the flag unset, so the next lookup tries
    // to register again.
    std::call_once(once, [] { qz::RegisterResStrings(kStrings); });
}

}  // namespace

std::string LoadImageString(TImageStringId id) {
    EnsureRegistered();
    return qz::LoadResString(id);
}

std::string FormatImageString(TImageStringId id, std::initializer_list<qz::TFormatArg> args) {
    // The arguments must suit the id's text: SNotSupported has two %s (a feature, then a format
    // name), while SCRCError has one.
    return qz::Format(LoadImageString(id), args);
}
