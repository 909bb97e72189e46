// The image library's messages and format descriptions, by number. The
// numbers and texts are fixed (misspellings included): the format registry
// and the readers name them.
//
// Numbers in use: 65169..65247 as listed. Free for later texts:
// 65174..65185, 65199, 65210, 65232..65240.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/graphics/strings.h"

enum TImageStringId : int {
    // Progress messages.
    SPreparing = 65169,    // "Preparing..."
    SLoadingData = 65170,  // "Loading data..."
    SUpsampling = 65171,   // "Upsampling..."
    STransfering = 65172,  // "Transfering..."
    // Load errors; %s is a format name or (65186) a feature and a format.
    SNotSupported = 65186,         // "Cannot load image. %s not supported for %s files."
    SCRCError = 65187,             // "Cannot load image. CRC error found in %s file."
    SCompression = 65188,          // "Cannot load image. Compression error found in %s file."
    SExtraCompressedData = 65189,  // "Cannot load image. Extra compressed data found in %s file."
    SInvalidPalette = 65190,       // "Cannot load image. Palette in %s file is invalid."
    SUnknownCriticalChunk =
        65191,                   // "Cannot load PNG image. Unexpected but critical chunk detected."
    SCompressionScheme = 65192,  // "The compression scheme is"
    SInvalidImage = 65214,       // "Cannot load image. Invalid or unexpected %s image format."
    SInvalidColorFormat = 65215,  // "Invalid color format in %s file."
    SStreamReadError = 65173,     // "Stream read error in %s file."
    SAllImages = 65242,           // "All images"
    SRegisterTwice = 65243,       // "Attempt to register %s twice."
    SSaveNotSupported = 65241,    // "Saving %s images is not supported."
    // Colour manager errors.
    SColorDepthInvalid = 65193,
    SSampleCountInvalid = 65194,
    SSubsamplingInvalid = 65195,
    SVerticalSubsampling = 65196,
    SIndexedNotSupported = 65197,
    SConversionFailed = 65198,
    // Format descriptions.
    SAliasWavefront = 65200,
    SSGITrueColorAlpha = 65201,
    SSGIMono = 65202,
    SPhotoshop = 65203,
    SPortable = 65204,
    SPortablePixel = 65205,
    SPortableGray = 65206,
    SPortableMono = 65207,
    SAutodesk = 65208,
    SKodakPhotoCD = 65209,
    SHalo = 65211,
    SPaintshopPro = 65212,
    SPortableNetworkGraphic = 65213,
    SWindowsIcons = 65216,
    SWindowsMetafiles = 65217,
    SWindowsEnhancedMetafiles = 65218,
    SJPGImages = 65219,
    SJPEGImages = 65220,
    SJPEImages = 65221,
    SJFIFImages = 65222,
    STruevision = 65223,
    STIFFImages = 65224,
    SMacTIFFImages = 65225,
    SPCTIFImages = 65226,
    SGFIFaxImages = 65227,
    SSGIImages = 65228,
    SSGITrueColor = 65229,
    SZSoftPaintbrush = 65230,
    SWordScreenCapture = 65231,
    SWindowsBitmaps = 65244,
    SRLEWindowsBitmaps = 65245,
    SDIBWindowsBitmaps = 65246,
    SEPSImages = 65247,
};

// The text of a message (registered in the process-wide string table on
// first use).
std::string LoadImageString(TImageStringId id);

// The text of a message with its arguments filled in (qz::Format).
std::string FormatImageString(TImageStringId id, std::initializer_list<qz::TFormatArg> args);
