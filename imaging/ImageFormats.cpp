/*
 * Keeps the image library's table of file extensions and graphic classes, mirrors each
 * registration into a picture registry, and supplies the shared error, byte-swap and base-reader
 * routines. TFileFormatList holds extension entries that point at shared, use-counted class
 * entries. Each registration goes through Mirror to TPictureRegistry::Bind, and each class that
 * leaves goes through Unmirror to Unbind, which restores whatever the extension showed before.
 * RegisterImageFormats builds the one global list from the kTable rows, whose reader classes
 * ResolveReaders fills in by class name. ShutDownFormatList empties the list in a fixed order at
 * exit, while GetGraphicFilter and GraphicFromContent read it to build dialog filters and to probe
 * data.
 */
#include "imaging/ImageFormats.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>

#include "imaging/ImageFormatsPCD.h"
#include "imaging/ImageFormatsPCX.h"
#include "imaging/ImageFormatsPNG.h"
#include "imaging/ImageFormatsPPM.h"
#include "imaging/ImageFormatsPSD.h"
#include "imaging/ImageFormatsSGI.h"
#include "imaging/ImageFormatsTIFF.h"
#include "imaging/ImageFormatsTarga.h"
#include "platform/graphics/exceptions.h"
#include "platform/graphics/icon.h"
#include "platform/graphics/jpeg.h"
#include "platform/graphics/metafile.h"
#include "platform/graphics/picture.h"
#include "platform/text/ascii.h"

using qz::TGraphicClass;

// ---------------------------------------------------------------------------
// Shared routines.

void RaiseImageError(const std::string& Message) {
    throw qz::EInvalidGraphic(Message);
}

// Formats the message with qz::Format first, so formatted and plain callers raise the same
// exception type.
void RaiseImageErrorFmt(const std::string& Format, std::initializer_list<qz::TFormatArg> Args) {
    RaiseImageError(qz::Format(Format, Args));
}

// Reverses the two bytes of each of Count 16-bit words in place, so P must hold at least 2*Count
// bytes; bytes 12 34 become 34 12.
void SwapWordArray(void* P, std::size_t Count) {
    auto* b = static_cast<std::uint8_t*>(P);
    for (std::size_t i = 0; i < Count; ++i, b += 2)
        std::swap(b[0], b[1]);
}

// Reverses each 4-byte group in place by swapping the outer pair and then the inner pair: bytes 11
// 22 33 44 become 44 33 22 11. P must hold 4*Count bytes.
void SwapLongArray(void* P, std::size_t Count) {
    auto* b = static_cast<std::uint8_t*>(P);
    for (std::size_t i = 0; i < Count; ++i, b += 4) {
        std::swap(b[0], b[3]);
        std::swap(b[1], b[2]);
    }
}

std::uint32_t SwapLong(std::uint32_t Value) {
    // Moves each byte to its mirrored position with shifts and masks, so 0x11223344 becomes
    // 0x44332211.
    return (Value >> 24) | ((Value >> 8) & 0xFF00u) | ((Value << 8) & 0xFF0000u) | (Value << 24);
}

// ---------------------------------------------------------------------------
// The format list.

TPictureRegistry::~TPictureRegistry() = default;

bool TPictureRegistry::Shows(const qz::TPictureFormat& Format) const {
    // True only while the registry's current binding for the extension has the same class and
    // description as Format. The extension itself is matched by the registry lookup, not compared
    // here.
    const std::optional<qz::TPictureFormat> now = FileFormatOf(Format.Extension);
    return now && now->GraphicClass == Format.GraphicClass &&
           now->Description == Format.Description;
}

void TPictureRegistry::Bind(const void* List, const qz::TPictureFormat& Format) {
    // try_emplace creates the record only on the first binding of this extension by any list. Only
    // then does Before capture what the registry held, so a list's later binding never overwrites
    // it.
    const auto [at, first] = bindings_.try_emplace(qz::AsciiLower(Format.Extension));
    TBindings& b = at->second;
    if (first)
        b.Before = FileFormatOf(Format.Extension);
    // Dropping this list's older binding before appending keeps Lists ordered, so its back is
    // always what the lists last entered into the registry.
    std::erase_if(b.Lists, [List](const TBinding& x) { return x.List == List; });
    b.Lists.push_back({List, Format});
    // The registry is written on every call, replacing whatever it showed, including a binding
    // made outside the lists.
    RegisterFileFormat(Format.Extension, Format.Description, Format.GraphicClass);
}

void TPictureRegistry::Unbind(const void* List, const std::string& Extension) {
    const auto at = bindings_.find(qz::AsciiLower(Extension));
    // An extension no list holds, or a list that never bound it, changes nothing.
    if (at == bindings_.end())
        return;
    TBindings& b = at->second;
    const auto mine = std::find_if(b.Lists.begin(), b.Lists.end(),
                                   [List](const TBinding& x) { return x.List == List; });
    if (mine == b.Lists.end())
        return;
    // Copied before the erase, because the element dies there and its extension is still needed
    // for UnregisterFileFormat.
    const qz::TPictureFormat gone = mine->Format;
    // Only the newest binding shows, and only while nobody bound the
    // extension anew meanwhile.
    const bool shown = std::next(mine) == b.Lists.end() && Shows(gone);
    b.Lists.erase(mine);
    if (shown) {
        // Falls back to the binding now last in Lists, or else to Before. If the registry had no
        // binding before the first list bound the extension, the extension is removed.
        const std::optional<qz::TPictureFormat> next =
            b.Lists.empty() ? b.Before : std::optional(b.Lists.back().Format);
        if (next)
            RegisterFileFormat(next->Extension, next->Description, next->GraphicClass);
        else
            UnregisterFileFormat(gone.Extension);
    }
    // Once no list holds the extension, the record and its Before are forgotten, so the next first
    // Bind captures Before anew.
    if (b.Lists.empty())
        bindings_.erase(at);
}

namespace {

// Forwards the three registry calls to qz::TPicture's static format table, the picture loader's
// registry.
class TPictureLoaderRegistry : public TPictureRegistry {
public:
    void RegisterFileFormat(const std::string& Extension, const std::string& Description,
                            const TGraphicClass* GraphicClass) override {
        qz::TPicture::RegisterFileFormat(Extension, Description, GraphicClass);
    }
    void UnregisterFileFormat(const std::string& Extension) override {
        qz::TPicture::UnregisterFileFormat(Extension);
    }
    std::optional<qz::TPictureFormat> FileFormatOf(const std::string& Extension) const override {
        return qz::TPicture::FileFormatOf(Extension);
    }
};

TPictureLoaderRegistry& PictureLoaderRegistry() {
    // Function-local static, built on first use by a default-constructed TFileFormatList. When
    // RegisterImageFormats is called, that happens before its std::atexit call, so
    // UnregisterImageFormats runs at exit before this object is destroyed.
    static TPictureLoaderRegistry r;
    return r;
}

// Compares ASCII letters case-insensitively as unsigned bytes, and when one string is a prefix of
// the other the shorter sorts first. For example, "Png" against "pngx" gives -1 and "PNG" against
// "png" gives 0.
int CompareText(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(qz::AsciiLower(a[i]));
        const auto y = static_cast<unsigned char>(qz::AsciiLower(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A list of strings, each with an attached pattern, that is either kept in
// insertion order or sorted ignoring letter case without duplicates.
class TStringList {
public:
    explicit TStringList(bool sorted) : sorted_(sorted) {}
    void Add(const std::string& s, const std::string& pattern = {}) {
        // Unsorted mode keeps insertion order and duplicates.
        if (!sorted_) {
            items_.push_back({s, pattern});
            return;
        }
        auto at = std::lower_bound(items_.begin(), items_.end(), s,
                                   [](const Item& item, const std::string& key) {
                                       return CompareText(item.text, key) < 0;
                                   });
        // A text equal to an existing one, ignoring case, is not added, so the first text and
        // pattern win: adding "PNG" after "png" leaves the "png" item as it was.
        if (at != items_.end() && CompareText(at->text, s) == 0)
            return;
        items_.insert(at, {s, pattern});
    }
    void Clear() { items_.clear(); }
    bool Empty() const { return items_.empty(); }
    // The separator goes only between items, giving "*.a; *.b", and an empty list gives an empty
    // string.
    std::string Join(const char* separator) const {
        std::string out;
        for (const Item& item : items_) {
            if (!out.empty())
                out += separator;
            out += item.text;
        }
        return out;
    }
    struct Item {
        std::string text;
        std::string pattern;
    };
    const std::vector<Item>& Items() const { return items_; }

private:
    bool sorted_;
    std::vector<Item> items_;
};

template <class T>
T* Append(std::vector<std::unique_ptr<T>>& list) {
    // Elements are held by unique_ptr so the returned pointer stays valid when the vector grows;
    // TExtensionEntry::Class relies on that.
    list.push_back(std::make_unique<T>());
    return list.back().get();
}

}  // namespace

// Uses the picture loader's registry, creating it on first use.
TFileFormatList::TFileFormatList() : registry_(&PictureLoaderRegistry()) {}

TFileFormatList::TFileFormatList(TPictureRegistry& Registry) : registry_(&Registry) {}

TFileFormatList::~TFileFormatList() {
    // Takes every binding this list entered back out of the registry before the entries are freed.
    Clear();
}

void TFileFormatList::Clear() {
    // Each Unmirror also removes that class's records from mirrored_.
    for (const auto& c : classes_)
        Unmirror(c->GraphicClass);
    // Classes that left the list through a replacement.
    while (!mirrored_.empty())
        Unmirror(mirrored_.front().GraphicClass);
    extensions_.clear();
    classes_.clear();
}

void TFileFormatList::Mirror(const std::string& Extension, const std::string& Description,
                             const TGraphicClass* GraphicClass) {
    const qz::TPictureFormat format{Extension, Description, GraphicClass};
    // mirrored_ keeps one record per extension, matched case-insensitively. A second registration
    // of "PNG" after "png" overwrites the record in place, so its first-entered position stays.
    const auto it = std::find_if(mirrored_.begin(), mirrored_.end(), [&](const auto& m) {
        return qz::SameTextAscii(m.Extension, Extension);
    });
    if (it == mirrored_.end())
        mirrored_.push_back(format);
    else
        *it = format;
    // The list's own address is its key in the registry's bindings, so several lists can bind one
    // extension independently.
    registry_->Bind(this, format);
}

// The class leaves the picture registry: each extension the list entered for
// it falls back to the newest binding of another list that still holds one,
// or to what the registry held before (the platform's own "bmp"); see
// TPictureRegistry::Unbind.
void TFileFormatList::Unmirror(const TGraphicClass* GraphicClass) {
    // Erases while iterating: erase returns the next element, and the iterator advances by hand
    // only past records of other classes.
    for (auto it = mirrored_.begin(); it != mirrored_.end();) {
        if (it->GraphicClass != GraphicClass) {
            ++it;
            continue;
        }
        registry_->Unbind(this, it->Extension);
        it = mirrored_.erase(it);
    }
}

int TFileFormatList::FindExtension(const std::string& Extension) const {
    // An empty extension never matches; otherwise this is a linear search in registration order
    // ignoring ASCII case, so "PNG" finds "png".
    if (Extension.empty())
        return -1;
    for (std::size_t i = 0; i < extensions_.size(); ++i) {
        if (qz::SameTextAscii(extensions_[i]->Extension, Extension))
            return static_cast<int>(i);
    }
    return -1;
}

int TFileFormatList::FindGraphicClass(const TGraphicClass* GraphicClass) const {
    // Matches by pointer identity, so a null class finds an entry whose class is null.
    for (std::size_t i = 0; i < classes_.size(); ++i) {
        if (classes_[i]->GraphicClass == GraphicClass)
            return static_cast<int>(i);
    }
    return -1;
}

std::string TFileFormatList::GetDescription(const TGraphicClass* GraphicClass) const {
    const int i = FindGraphicClass(GraphicClass);
    // An unknown class gives an empty string.
    return i < 0 ? std::string() : classes_[static_cast<std::size_t>(i)]->Description;
}

void TFileFormatList::GetExtensionList(std::vector<std::string>& List) const {
    // Replaces List's contents with the extensions in registration order, spelled as registered.
    List.clear();
    for (const auto& e : extensions_)
        List.push_back(e->Extension);
}

void TFileFormatList::Bind(TExtensionEntry& Entry, const std::string& Common,
                           const TGraphicClass* GraphicClass) {
    // Extensions of one class share one TClassEntry: the first creates it and later ones reuse it.
    const int i = FindGraphicClass(GraphicClass);
    TClassEntry* c;
    if (i < 0) {
        c = Append(classes_);
        c->GraphicClass = GraphicClass;
    } else {
        c = classes_[static_cast<std::size_t>(i)].get();
    }
    // A non-empty Common replaces the class description, so the last non-empty one wins. An empty
    // one keeps it: "jpg", whose Common id is 0, keeps the text set by "jfif".
    if (!Common.empty())
        c->Description = Common;
    // Count is the number of extension entries pointing at this class; Release undoes one.
    ++c->Count;
    Entry.Class = c;
}

// Drops a class entry that no extension is bound to any more.
void TFileFormatList::Release(TClassEntry* Entry) {
    // At zero the entry is erased and destroyed, so callers must not touch Entry afterwards.
    if (--Entry->Count > 0)
        return;
    std::erase_if(classes_, [Entry](const auto& c) { return c.get() == Entry; });
}

void TFileFormatList::RegisterFileFormat(const std::string& Extension, const std::string& Common,
                                         const std::string& Individual, TFormatTypes FormatTypes,
                                         bool Replace, const TGraphicClass* GraphicClass) {
    // An empty extension registers and mirrors nothing.
    if (Extension.empty())
        return;
    const int found = FindExtension(Extension);
    TExtensionEntry* entry;
    if (found < 0) {
        entry = Append(extensions_);
        entry->Extension = Extension;
        // The individual description and types stay for the entry's lifetime; a later replacement
        // changes only its class.
        entry->Description = Individual;
        entry->FormatTypes = FormatTypes;
        Bind(*entry, Common, GraphicClass);
    } else {
        // RaiseImageErrorFmt throws, so without Replace control never passes this line for a known
        // extension.
        if (!Replace)
            RaiseImageErrorFmt(LoadImageString(SRegisterTwice), {Extension});
        entry = extensions_[static_cast<std::size_t>(found)].get();
        // old is kept because Bind repoints entry->Class. Release then destroys the old class
        // entry if this was its last extension.
        TClassEntry* old = entry->Class;
        // Registering again with the same class returns before any change to counts, descriptions
        // or the registry.
        if (old->GraphicClass == GraphicClass)
            return;
        Bind(*entry, Common, GraphicClass);
        Release(old);
    }
    // The registry gets the individual description, or the class's when the extension has none. On
    // replacement this is the new class's text, and Mirror overwrites the extension's earlier
    // record.
    Mirror(Extension, entry->Description.empty() ? entry->Class->Description : entry->Description,
           GraphicClass);
}

void TFileFormatList::UnregisterFileFormat(const std::string& Extension,
                                           const TGraphicClass* GraphicClass) {
    if (!Extension.empty()) {
        const int found = FindExtension(Extension);
        if (found < 0)
            return;
        TClassEntry* c = extensions_[static_cast<std::size_t>(found)]->Class;
        // A class losing its last extension leaves the registry before Release can destroy c.
        // Otherwise this extension's binding stays in the registry until its class leaves.
        if (c->Count == 1)
            Unmirror(c->GraphicClass);
        Release(c);
        // found is still valid because Release changes only classes_.
        extensions_.erase(extensions_.begin() + found);
        return;
    }
    const int i = FindGraphicClass(GraphicClass);
    if (i < 0)
        return;
    TClassEntry* c = classes_[static_cast<std::size_t>(i)].get();
    // Walks backwards so each erase shifts only entries already visited, and stops once all Count
    // extensions of the class are gone.
    for (std::size_t k = extensions_.size(); k-- > 0 && c->Count > 0;) {
        if (extensions_[k]->Class == c) {
            extensions_.erase(extensions_.begin() + static_cast<std::ptrdiff_t>(k));
            --c->Count;
        }
    }
    // i is still valid because the loop changed only extensions_.
    classes_.erase(classes_.begin() + i);
    // Passes the argument rather than c, because the erase above destroyed c.
    Unmirror(GraphicClass);
}

const TGraphicClass* TFileFormatList::GraphicFromExtension(std::string S) const {
    const auto dot = S.find('.');
    // Only the text after the first dot is searched: "photo.PNG" becomes "PNG" and finds the "png"
    // entry.
    if (dot != std::string::npos)
        S.erase(0, dot + 1);
    const int i = FindExtension(S);
    return i < 0 ? nullptr : extensions_[static_cast<std::size_t>(i)]->Class->GraphicClass;
}

const TGraphicClass* TFileFormatList::GraphicFromContent(qz::TStream& Stream) const {
    for (const auto& c : classes_) {
        const TGraphicClass* cls = c->GraphicClass;
        // Classes are probed in registration order, and only those deriving from
        // TImageFileGraphic, so the platform's bitmap, icon, metafile and JPEG classes are never
        // returned. The first accepting class wins, so TTargaGraphic is asked before TTIFFGraphic.
        if (cls && cls->InheritsFrom(TImageFileGraphic::StaticClass()) && cls->CanLoadStream &&
            cls->CanLoadStream(Stream))
            return cls;
    }
    return nullptr;
}

const TGraphicClass* TFileFormatList::GraphicFromContent(const std::string& FileName) const {
    // Opened read-only; the file closes when f leaves scope.
    qz::TFileStream f(FileName, qz::fmOpenRead | qz::fmShareDenyWrite);
    return GraphicFromContent(f);
}

std::string TFileFormatList::GetGraphicFilter(TFormatTypes Formats, TFilterSortType SortType,
                                              TFilterOptions Options,
                                              const TGraphicClass* GraphicClass) const {
    // An empty type set means every type.
    if (Formats.Empty())
        Formats = {ftAnimation, ftLayered, ftMultiImage, ftRaster, ftVector};
    auto takesPart = [&](const TExtensionEntry& e) {
        // An extension takes part when its types share at least one with Formats and, if a class
        // is given, it belongs to that class.
        return !(e.FormatTypes * Formats).Empty() &&
               (!GraphicClass || e.Class->GraphicClass == GraphicClass);
    };
    const bool sortDescriptions = SortType == fstBoth || SortType == fstDescription;
    const bool sortExtensions = SortType == fstBoth || SortType == fstExtension;
    // Sorted lists also drop entries equal ignoring case. With sorted descriptions, extensions
    // sharing one description keep only the first pattern: "vst" shares the Targa class text with
    // "win" and is dropped.
    TStringList descriptions(sortDescriptions), classExtensions(sortExtensions),
        all(sortExtensions);

    if (Options.Contains(foCompact)) {
        for (const auto& c : classes_) {
            // classExtensions is reused and cleared per class. Each class gives one row with its
            // taking-part patterns joined, such as "*.tiff; *.tif; *.fax", and a class with none
            // gives no row.
            classExtensions.Clear();
            for (const auto& e : extensions_) {
                if (e->Class == c.get() && takesPart(*e)) {
                    classExtensions.Add("*." + e->Extension);
                    all.Add("*." + e->Extension);
                }
            }
            if (!classExtensions.Empty())
                descriptions.Add(c->Description, classExtensions.Join("; "));
        }
    } else {
        for (const auto& e : extensions_) {
            if (!takesPart(*e))
                continue;
            const std::string pattern = "*." + e->Extension;
            // Each extension gets its own row, with its individual description or, without one,
            // its class's.
            descriptions.Add(e->Description.empty() ? e->Class->Description : e->Description,
                             pattern);
            all.Add(pattern);
        }
    }

    std::string out;
    if (Options.Contains(foIncludeAll) && !all.Empty())
        out = LoadImageString(SAllImages) + "|" + all.Join("; ") + "|";
    for (const auto& item : descriptions.Items()) {
        if (Options.Contains(foIncludeExtension))
            out += qz::Format("%s%s", {item.text, " (" + item.pattern + ")"});
        else
            out += qz::Format("%s", {item.text});
        out += "|" + item.pattern + "|";
    }
    // Every row ends in "|", so the last one is removed. One PNG row with foIncludeExtension gives
    // "PNG (*.png)|*.png", and no rows give an empty string.
    if (!out.empty())
        out.pop_back();
    return out;
}

// ---------------------------------------------------------------------------
// The registrations.

namespace {

constexpr TFormatTypes kRaster{ftRaster};
constexpr TFormatTypes kVector{ftVector};
constexpr TFormatTypes kMultiRaster{ftMultiImage, ftRaster};
constexpr TFormatTypes kLayeredRaster{ftLayered, ftRaster};
constexpr TFormatTypes kRasterVector{ftRaster, ftVector};

// The table stores getters, so each StaticClass runs only when its row is read.
const TGraphicClass* BitmapClass() {
    return qz::TBitmap::StaticClass();
}
const TGraphicClass* JPEGClass() {
    return qz::TJPEGImage::StaticClass();
}
const TGraphicClass* IconClass() {
    return qz::TIcon::StaticClass();
}
const TGraphicClass* MetafileClass() {
    return qz::TMetafile::StaticClass();
}

// The readers of this library, one line each.
constexpr const TGraphicClass* (*kReaders[])() = {
    &TPNGGraphic::StaticClass, &TTargaGraphic::StaticClass, &TPCXGraphic::StaticClass,
    &TPPMGraphic::StaticClass, &TCUTGraphic::StaticClass,   &TAutodeskGraphic::StaticClass,
    &TPSDGraphic::StaticClass, &TPSPGraphic::StaticClass,   &TSGIGraphic::StaticClass,
    &TRLAGraphic::StaticClass, &TPCDGraphic::StaticClass,   &TTIFFGraphic::StaticClass,
    &TEPSGraphic::StaticClass,
};

// Every format in registration order. The graphics layer's classes are named
// here; a reader's rows get their class from kReaders by class name.
const TFormatRegistration kTable[] = {
    {"bmp", "TBitmap", BitmapClass, SWindowsBitmaps, 0, kRaster},
    {"ico", "TIcon", IconClass, SWindowsIcons, 0, kRaster},
    {"wmf", "TMetafile", MetafileClass, SWindowsMetafiles, 0, kVector},
    {"emf", "TMetafile", MetafileClass, SWindowsMetafiles, SWindowsEnhancedMetafiles, kVector},
    {"jfif", "TJPEGImage", JPEGClass, SJPGImages, SJFIFImages, kRaster},
    {"jpg", "TJPEGImage", JPEGClass, 0, SJPGImages, kRaster},
    {"jpe", "TJPEGImage", JPEGClass, 0, SJPEImages, kRaster},
    {"jpeg", "TJPEGImage", JPEGClass, 0, SJPEGImages, kRaster},
    {"rle", "TBitmap", BitmapClass, SWindowsBitmaps, SRLEWindowsBitmaps, kRaster},
    {"dib", "TBitmap", BitmapClass, 0, SDIBWindowsBitmaps, kRaster},
    {"win", "TTargaGraphic", nullptr, STruevision, 0, kRaster},
    {"vst", "TTargaGraphic", nullptr, 0, 0, kRaster},
    {"vda", "TTargaGraphic", nullptr, 0, 0, kRaster},
    {"tga", "TTargaGraphic", nullptr, 0, 0, kRaster},
    {"icb", "TTargaGraphic", nullptr, 0, 0, kRaster},
    {"tiff", "TTIFFGraphic", nullptr, STIFFImages, SMacTIFFImages, kMultiRaster},
    {"tif", "TTIFFGraphic", nullptr, 0, SPCTIFImages, kMultiRaster},
    {"fax", "TTIFFGraphic", nullptr, 0, SGFIFaxImages, kMultiRaster},
    {"eps", "TEPSGraphic", nullptr, SEPSImages, 0, kRaster},
    {"pcx", "TPCXGraphic", nullptr, SZSoftPaintbrush, 0, kRaster},
    {"pcc", "TPCXGraphic", nullptr, 0, 0, kRaster},
    {"scr", "TPCXGraphic", nullptr, 0, SWordScreenCapture, kRaster},
    {"rpf", "TRLAGraphic", nullptr, SAliasWavefront, 0, kRaster},
    {"rla", "TRLAGraphic", nullptr, 0, 0, kRaster},
    {"sgi", "TSGIGraphic", nullptr, SSGIImages, SSGITrueColor, kRaster},
    {"rgba", "TSGIGraphic", nullptr, 0, SSGITrueColorAlpha, kRaster},
    {"rgb", "TSGIGraphic", nullptr, 0, SSGITrueColor, kRaster},
    {"bw", "TSGIGraphic", nullptr, 0, SSGIMono, kRaster},
    {"psd", "TPSDGraphic", nullptr, SPhotoshop, 0, kLayeredRaster},
    {"pdd", "TPSDGraphic", nullptr, 0, 0, kLayeredRaster},
    {"ppm", "TPPMGraphic", nullptr, SPortable, SPortablePixel, kRaster},
    {"pgm", "TPPMGraphic", nullptr, 0, SPortableGray, kRaster},
    {"pbm", "TPPMGraphic", nullptr, 0, SPortableMono, kRaster},
    {"cel", "TAutodeskGraphic", nullptr, SAutodesk, 0, kRaster},
    {"pic", "TAutodeskGraphic", nullptr, 0, 0, kRaster},
    {"pcd", "TPCDGraphic", nullptr, SKodakPhotoCD, 0, kRaster},
    {"cut", "TCUTGraphic", nullptr, SHalo, 0, kRaster},
    {"psp", "TPSPGraphic", nullptr, SPaintshopPro, 0, kRasterVector},
    {"png", "TPNGGraphic", nullptr, SPortableNetworkGraphic, 0, kRaster},
};

// The table with the readers' classes in their rows.
std::vector<TFormatRegistration> ResolveReaders() {
    // Copies kTable and fills each row lacking a getter from the reader whose ClassName equals the
    // row's name. Rows that already have one are left alone, and the first matching reader wins.
    std::vector<TFormatRegistration> rows(std::begin(kTable), std::end(kTable));
    for (TFormatRegistration& r : rows) {
        for (auto* reader : kReaders) {
            if (!r.GraphicClass && std::strcmp(reader()->ClassName, r.ClassName) == 0)
                r.GraphicClass = reader;
        }
    }
    return rows;
}

// Id 0 means no text and yields an empty string without a lookup.
std::string Text(int id) {
    return id ? LoadImageString(static_cast<TImageStringId>(id)) : std::string();
}

// Owns the list; FileFormatList is only a non-owning alias to it.
std::unique_ptr<TFileFormatList> g_list;

}  // namespace

std::span<const TFormatRegistration> StandardFormats() {
    // Resolved on the first call and kept for the program's life, so the returned span stays
    // valid.
    static const std::vector<TFormatRegistration> rows = ResolveReaders();
    return rows;
}

TFileFormatList* FileFormatList = nullptr;

void RegisterImageFormats() {
    // While the list exists, later calls return at once; after UnregisterImageFormats the list is
    // built anew.
    if (g_list)
        return;
    auto list = std::make_unique<TFileFormatList>();
    for (const TFormatRegistration& r : StandardFormats()) {
        // Replace is false, so a row whose extension is already listed raises. The exception then
        // destroys the local list, whose destructor takes its bindings back out of the registry,
        // and FileFormatList stays null.
        list->RegisterFileFormat(r.Extension, Text(r.Common), Text(r.Individual), r.FormatTypes,
                                 false, r.GraphicClass());
    }
    g_list = std::move(list);
    // Published only once every row is registered.
    FileFormatList = g_list.get();
    // Shutdown empties the list while the picture loader's registry, made
    // after this library was loaded, still exists.
    static const bool atExit = std::atexit(UnregisterImageFormats) == 0;
    (void)atExit;
}

void ShutDownFormatList(TFileFormatList& List) {
    // Finds a class of the list by ClassName, or null when absent; callers check for null before
    // removing a whole class.
    auto byName = [&List](const char* name) -> const TGraphicClass* {
        for (int i = 0; i < List.ClassCount(); ++i) {
            const TGraphicClass* c = List.ClassEntry(i).GraphicClass;
            if (c && std::strcmp(c->ClassName, name) == 0)
                return c;
        }
        return nullptr;
    };
    // Each named reader leaves with all its extensions; TEPSGraphic is not named and leaves later
    // in Clear.
    for (const char* name : {"TPSPGraphic", "TPSDGraphic", "TTargaGraphic", "TTIFFGraphic",
                             "TSGIGraphic", "TPCXGraphic", "TAutodeskGraphic", "TPCDGraphic",
                             "TPPMGraphic", "TCUTGraphic", "TRLAGraphic"}) {
        if (const TGraphicClass* c = byName(name))
            List.UnregisterFileFormat("", c);
    }
    // With an extension given, the class argument is unused. TBitmap holds bmp, rle and dib, so
    // neither call removes its last extension. Their bindings stay in the registry until Clear
    // unmirrors TBitmap, and each then falls back to what it showed before.
    List.UnregisterFileFormat("rle", byName("TBitmap"));
    List.UnregisterFileFormat("dib", byName("TBitmap"));
    if (const TGraphicClass* c = byName("TPNGGraphic"))
        List.UnregisterFileFormat("", c);
    // The remaining classes leave in registration order; for the standard rows these are TBitmap,
    // TIcon, TMetafile, TJPEGImage and TEPSGraphic.
    List.Clear();
}

void UnregisterImageFormats() {
    // Cleared first, so the global never points at a list being emptied or freed.
    FileFormatList = nullptr;
    if (g_list)
        ShutDownFormatList(*g_list);
    // A later call, such as the atexit one after an explicit call, finds g_list empty and only
    // resets it again.
    g_list.reset();
}

// ---------------------------------------------------------------------------
// The base graphic class.

TImageFileGraphic::TImageFileGraphic() : colorManager_(std::make_unique<TColorManager>()) {}

TImageFileGraphic::~TImageFileGraphic() = default;

const TGraphicClass* TImageFileGraphic::StaticClass() {
    // One descriptor per process: the name, TBitmap's descriptor as parent, a factory, and the
    // stream CanLoad as content test. That test answers false, so GraphicFromContent never picks
    // this base class.
    static const TGraphicClass cls{"TImageFileGraphic", qz::TBitmap::StaticClass(),
                                   &qz::CreateGraphic<TImageFileGraphic>,
                                   &TImageFileGraphic::CanLoad};
    return &cls;
}

const TGraphicClass* TImageFileGraphic::ClassType() const {
    return StaticClass();
}

bool TImageFileGraphic::CanLoad(qz::TStream&) {
    return false;
}

bool TImageFileGraphic::CanLoad(const TGraphicClass* GraphicClass, const std::string& FileName) {
    // The file is opened before the class is checked. A null class, or one without a content test,
    // still opens FileName and then gives false.
    qz::TFileStream f(FileName, qz::fmOpenRead | qz::fmShareDenyWrite);
    return GraphicClass && GraphicClass->CanLoadStream && GraphicClass->CanLoadStream(f);
}

bool TImageFileGraphic::ReadImageProperties(qz::TStream&, std::uint32_t) {
    // Every field returns to its default before a reader fills it, so nothing carries over from an
    // earlier file.
    imageProperties_ = TImageProperties{};
    imageProperties_.FileGamma = 1.0f;
    return false;
}

void TImageFileGraphic::LoadFromResourceID(qz::HINSTANCE Instance, int ResID) {
    // The resource's data reaches the reader through the same LoadFromStream as a file would.
    qz::TResourceStream stream(Instance, ResID, qz::RT_RCDATA);
    LoadFromStream(stream);
}

void TImageFileGraphic::LoadFromResourceName(qz::HINSTANCE Instance, const std::string& ResName) {
    qz::TResourceStream stream(Instance, ResName, qz::RT_RCDATA);
    LoadFromStream(stream);
}

void TImageFileGraphic::Assign(const qz::TGraphic* Source) {
    // Only an image-library source brings its properties and warning; from any other graphic this
    // object keeps its own. The colour manager is not taken from the source.
    if (const auto* g = dynamic_cast<const TImageFileGraphic*>(Source)) {
        imageProperties_ = g->imageProperties_;
        warning_ = g->warning_;
    }
    // The bitmap part is taken afterwards in every case.
    qz::TBitmap::Assign(Source);
}
