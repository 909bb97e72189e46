// Picture readers of the image library: the registry of file formats, the
// base class every reader derives from, the routines they share, and the
// readers.
//
// RegisterImageFormats fills FileFormatList; every registration is also
// entered into the picture loader's registry (qz::TPicture), so loading a
// picture by file name reaches these readers without naming them. Each
// reader has its own unit (ImageFormatsPNG.h, ...).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imaging/ImageColor.h"
#include "imaging/ImageCompression.h"
#include "imaging/ImageStrings.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/picture.h"
#include "platform/graphics/strings.h"
#include "platform/graphics/types.h"
#include "platform/resources/resources.h"

enum TFormatType : std::uint8_t { ftAnimation, ftLayered, ftMultiImage, ftRaster, ftVector };
using TFormatTypes = qz::TSet<TFormatType>;

enum TFilterSortType : std::uint8_t { fstNone, fstBoth, fstDescription, fstExtension };
enum TFilterOption : std::uint8_t { foCompact, foIncludeAll, foIncludeExtension };
using TFilterOptions = qz::TSet<TFilterOption>;

enum TImageOption : std::uint8_t { ioTiled, ioBigEndian, ioMinIsWhite, ioReversed, ioUseGamma };
using TImageOptions = qz::TSet<TImageOption>;

enum TCompressionType : std::uint8_t {
    ctUnknown,
    ctNone,
    ctRLE,
    ctPackedBits,
    ctLZW,
    ctFax3,
    ctFaxRLE,
    ctFax4,
    ctFaxRLEW,
    ctLZ77,
    ctJPEG,
    ctOJPEG,
    ctThunderscan,
    ctNext,
    ctIT8CTPAD,
    ctIT8LW,
    ctIT8MP,
    ctIT8BL,
    ctPixarFilm,
    ctPixarLog,
    ctDCS,
    ctJBIG,
    ctPCDHuffmann,
};

using TCardinalArray = std::vector<std::uint32_t>;
using TByteArray = std::vector<std::uint8_t>;

// What a reader finds in a file's header. ReadImageProperties resets it.
struct TImageProperties {
    std::uint32_t Version = 0;
    TImageOptions Options;
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    TColorScheme ColorScheme = csUnknown;
    std::uint8_t BitsPerSample = 0;
    std::uint8_t SamplesPerPixel = 0;
    std::uint8_t BitsPerPixel = 0;
    TCompressionType Compression = ctUnknown;
    float FileGamma = 1.0f;
    float XResolution = 0;  // dots per inch
    float YResolution = 0;
    bool Interlaced = false;
    bool HasAlpha = false;
    // TIFF reading state.
    std::uint32_t FirstIFD = 0;
    std::uint32_t PlanarConfig = 0;
    std::uint32_t CurrentRow = 0;
    std::uint32_t TileWidth = 0;
    std::uint32_t TileLength = 0;
    std::uint32_t BytesPerLine = 0;
    TCardinalArray RowsPerStrip;
    TByteArray YCbCrSubSampling;
    TByteArray JPEGTables;
    std::uint32_t JPEGColorMode = 0;
    std::uint32_t JPEGTablesMode = 0;
    std::uint32_t CurrentStrip = 0;
    std::uint32_t StripCount = 0;
    std::uint32_t Predictor = 0;
    // Per format: the channel count of a Photoshop file, rows stored bottom
    // row first (RLA), and a Photo-CD pack's kind, rotation code and image
    // count.
    std::uint8_t Channels = 0;
    bool BottomUp = false;
    bool Overview = false;
    std::uint8_t Rotate = 0;
    std::uint16_t ImageCount = 0;
    // PNG filter method.
    std::uint8_t FilterMode = 0;
};

// Raise the picture facility's invalid-graphic error (qz::EInvalidGraphic).
[[noreturn]] void RaiseImageError(const std::string& Message);
[[noreturn]] void RaiseImageErrorFmt(const std::string& Format,
                                     std::initializer_list<qz::TFormatArg> Args);

void SwapWordArray(void* P, std::size_t Count);
void SwapLongArray(void* P, std::size_t Count);
std::uint32_t SwapLong(std::uint32_t Value);

// Resampling filters of Stretch, each with its default support radius: box
// 0.5, triangle 1, Hermite 1, bell 1.5, B-spline 2, Lanczos3 3, Mitchell 2.
enum TResamplingFilter : std::uint8_t {
    sfBox,
    sfTriangle,
    sfHermite,
    sfBell,
    sfSpline,
    sfLanczos3,
    sfMitchell
};

// Resamples Source to NewWidth x NewHeight into Target, which becomes a 24-bit
// bitmap of that size (its pixels 0 when either bitmap has no pixels). Rows,
// then columns, with integer weights; edges mirror. A Radius of 0 takes the
// filter's default. Source is left as it is; the same bitmap as both is the
// in-place form. A negative size, a filter beyond sfMitchell, or a negative,
// NaN or infinite radius raise qz::EInvalidGraphicOperation.
void Stretch(int NewWidth, int NewHeight, TResamplingFilter Filter, float Radius,
             const qz::TBitmap& Source, qz::TBitmap& Target);
// In place: Source becomes the 24-bit resampled bitmap.
void Stretch(int NewWidth, int NewHeight, TResamplingFilter Filter, float Radius,
             qz::TBitmap& Source);

// Where a format list mirrors its registrations: the picture loader's
// registry unless a test gives another.
class TPictureRegistry {
public:
    virtual ~TPictureRegistry();
    // Binds an extension, replacing its earlier binding.
    virtual void RegisterFileFormat(const std::string& Extension, const std::string& Description,
                                    const qz::TGraphicClass* GraphicClass) = 0;
    // Removes one extension.
    virtual void UnregisterFileFormat(const std::string& Extension) = 0;
    // The binding of an extension now; nullopt when it has none.
    virtual std::optional<qz::TPictureFormat> FileFormatOf(const std::string& Extension) const = 0;

    // The format lists' bindings, which live exactly as long as the list
    // keeps them: an extension shows the newest binding of a list that still
    // holds one, and once none does, what the registry held before the first
    // of them. A list holds one binding per extension; binding again makes it
    // the newest. A binding made since by someone other than a list stays.
    void Bind(const void* List, const qz::TPictureFormat& Format);
    void Unbind(const void* List, const std::string& Extension);

private:
    struct TBinding {
        const void* List;
        qz::TPictureFormat Format;
    };
    struct TBindings {
        std::optional<qz::TPictureFormat> Before;
        std::vector<TBinding> Lists;  // the newest last
    };
    bool Shows(const qz::TPictureFormat& Format) const;

    std::map<std::string, TBindings> bindings_;  // by extension in lower case
};

// File extensions bound to graphic classes, in registration order.
class TFileFormatList {
public:
    struct TClassEntry {
        const qz::TGraphicClass* GraphicClass = nullptr;
        std::string Description;  // common to the class's extensions
        std::int32_t Count = 0;   // extensions bound to it
    };
    struct TExtensionEntry {
        std::string Extension;  // without the dot
        std::string Description;
        TFormatTypes FormatTypes;
        TClassEntry* Class = nullptr;
    };

    // Mirrors into the picture loader's registry.
    TFileFormatList();
    explicit TFileFormatList(TPictureRegistry& Registry);
    ~TFileFormatList();
    TFileFormatList(const TFileFormatList&) = delete;
    TFileFormatList& operator=(const TFileFormatList&) = delete;

    // Binds an extension to a class. A known extension raises "Attempt to
    // register %s twice." unless Replace; an empty one does nothing.
    void RegisterFileFormat(const std::string& Extension, const std::string& Common,
                            const std::string& Individual, TFormatTypes FormatTypes, bool Replace,
                            const qz::TGraphicClass* GraphicClass);
    // With an extension: removes that one (GraphicClass is not used). With
    // none: removes the class and all its extensions.
    void UnregisterFileFormat(const std::string& Extension, const qz::TGraphicClass* GraphicClass);

    // Index in the extension list (letter case ignored); -1 when not there.
    int FindExtension(const std::string& Extension) const;
    // Index in the class list; -1 when not there.
    int FindGraphicClass(const qz::TGraphicClass* GraphicClass) const;
    std::string GetDescription(const qz::TGraphicClass* GraphicClass) const;
    void GetExtensionList(std::vector<std::string>& List) const;
    // The class of a name's extension: everything up to and including the
    // first dot is dropped, so "png" and ".png" find the class and
    // "a.b.png" does not.
    const qz::TGraphicClass* GraphicFromExtension(std::string S) const;
    // The first registered image-library class whose content test accepts
    // the data; null when none does.
    const qz::TGraphicClass* GraphicFromContent(qz::TStream& Stream) const;
    const qz::TGraphicClass* GraphicFromContent(const std::string& FileName) const;
    // A file dialog's filter text: description|pattern pairs.
    std::string GetGraphicFilter(TFormatTypes Formats, TFilterSortType SortType,
                                 TFilterOptions Options,
                                 const qz::TGraphicClass* GraphicClass) const;
    // Takes every extension the list entered out of the picture registry,
    // as the classes leave, and empties the list.
    void Clear();

    int ExtensionCount() const { return static_cast<int>(extensions_.size()); }
    const TExtensionEntry& Extension(int Index) const { return *extensions_.at(Index); }
    int ClassCount() const { return static_cast<int>(classes_.size()); }
    const TClassEntry& ClassEntry(int Index) const { return *classes_.at(Index); }

private:
    void Bind(TExtensionEntry& Entry, const std::string& Common,
              const qz::TGraphicClass* GraphicClass);
    void Release(TClassEntry* Entry);
    void Mirror(const std::string& Extension, const std::string& Description,
                const qz::TGraphicClass* GraphicClass);
    void Unmirror(const qz::TGraphicClass* GraphicClass);

    TPictureRegistry* registry_;
    // What the list entered into the picture registry, in the order first
    // entered; it leaves again with the class, at the latest with the list.
    std::vector<qz::TPictureFormat> mirrored_;
    std::vector<std::unique_ptr<TClassEntry>> classes_;
    std::vector<std::unique_ptr<TExtensionEntry>> extensions_;
};

// One registration RegisterImageFormats makes.
struct TFormatRegistration {
    const char* Extension;
    const char* ClassName;
    const qz::TGraphicClass* (*GraphicClass)();
    int Common;      // string id, 0: none
    int Individual;  // string id, 0: none
    TFormatTypes FormatTypes;
};
std::span<const TFormatRegistration> StandardFormats();

// The library's one list: null until RegisterImageFormats.
extern TFileFormatList* FileFormatList;

// Creates FileFormatList and registers every row of StandardFormats. Called
// once at start-up by whatever loads pictures (the program, the tools,
// tests); later calls do nothing.
void RegisterImageFormats();
// Empties the list as the library's shutdown does, each class leaving the
// picture registry in this order: the readers TPSPGraphic, TPSDGraphic,
// TTargaGraphic, TTIFFGraphic, TSGIGraphic, TPCXGraphic, TAutodeskGraphic,
// TPCDGraphic, TPPMGraphic, TCUTGraphic and TRLAGraphic (by class); "rle" and
// "dib"; TPNGGraphic; then what remains, in registration order (Clear).
void ShutDownFormatList(TFileFormatList& List);
// Empties FileFormatList (ShutDownFormatList), which takes its classes out of
// the picture loader's registry again, and frees it; RegisterImageFormats may
// then fill it anew.
void UnregisterImageFormats();

// The base of every reader: a bitmap with a colour manager and the
// properties of the file it was read from.
class TImageFileGraphic : public qz::TBitmap {
public:
    TImageFileGraphic();
    ~TImageFileGraphic() override;

    static const qz::TGraphicClass* StaticClass();
    const qz::TGraphicClass* ClassType() const override;

    // Whether the data at the stream's position is this class's format; the
    // position is left where it was. The base class knows no format.
    static bool CanLoad(qz::TStream& Stream);
    static bool CanLoad(const std::string& FileName) { return CanLoad(StaticClass(), FileName); }
    // The content test of a class, on a file opened read-only.
    static bool CanLoad(const qz::TGraphicClass* GraphicClass, const std::string& FileName);

    // Resets ImageProperties (file gamma 1.0) and returns false; readers
    // fill them from the file's header and return whether it is usable.
    virtual bool ReadImageProperties(qz::TStream& Stream, std::uint32_t ImageIndex);

    // Load the program resource of the raw-data type (qz::RT_RCDATA) with
    // that number or name of the module `Instance`, through LoadFromStream.
    // A missing resource raises qz::EResNotFound naming it.
    void LoadFromResourceID(qz::HINSTANCE Instance, int ResID);
    void LoadFromResourceName(qz::HINSTANCE Instance, const std::string& ResName);

    // Takes the image properties of another image-library graphic, then the
    // bitmap.
    void Assign(const qz::TGraphic* Source) override;

    TColorManager& ColorManager() { return *colorManager_; }
    const TImageProperties& ImageProperties() const { return imageProperties_; }
    // The first warning of the last load that succeeded: damaged data the
    // reader decoded past (the picture holds what could be made of it);
    // empty when it had none. qzimage reports such a picture as damaged.
    const std::string& Warning() const { return warning_; }

protected:
    TImageProperties imageProperties_;
    std::string warning_;

private:
    std::unique_ptr<TColorManager> colorManager_;
};
