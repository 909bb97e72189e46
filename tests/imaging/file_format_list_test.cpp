/*
 * Tests for TFileFormatList, which maps file extensions to graphic classes and keeps a picture
 * registry in step with them. FullList fills a list from StandardFormats() into a
 * RecordingRegistry, so tests can read back what the list told the registry: entries, descriptions
 * and the order in which classes were removed. Other tests use the library's global FileFormatList
 * through RegisterImageFormats and UnregisterImageFormats, and compare the picture loader's
 * registry before and after. They check that private lists layered over the library's list give
 * back their bindings when destroyed, in any order. The last tests cover content sniffing and the
 * shared byte-swap and error routines.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>

#include "imaging/ImageFormats.h"
#include "imaging/ImageFormatsPCX.h"
#include "imaging/ImageFormatsPNG.h"
#include "imaging/ImageFormatsSGI.h"
#include "imaging/ImageFormatsTarga.h"
#include "platform/graphics/exceptions.h"
#include "platform/graphics/icon.h"
#include "platform/graphics/jpeg.h"
#include "platform/graphics/metafile.h"
#include "platform/graphics/picture.h"
#include "platform/text/ascii.h"
#include "tests/platform/graphics_test_util.h"
#include "tests/support/temp_folder.h"

namespace {

// A picture registry that remembers what it was told.
class RecordingRegistry : public TPictureRegistry {
public:
    // One recorded registration: the description passed in and the class it was bound to.
    struct Entry {
        std::string description;
        const qz::TGraphicClass* graphicClass;
    };
    // Keys are the extensions exactly as the list passed them, so lookups here are case sensitive.
    std::map<std::string, Entry> entries;  // by extension
    // The classes whose extensions were removed, in order (one entry for a
    // class whose extensions go one after the other).
    std::vector<const qz::TGraphicClass*> removed;

    // A later registration of the same extension overwrites the earlier one, so the map always
    // shows the latest description and class.
    void RegisterFileFormat(const std::string& extension, const std::string& description,
                            const qz::TGraphicClass* graphicClass) override {
        entries[extension] = {description, graphicClass};
    }
    // An unknown extension is ignored. A class is pushed only when it differs from the last one
    // pushed, so removing "tiff", "tif" and "fax" in a row records TTIFFGraphic once.
    // ShutdownOrder relies on this to get one name per class.
    void UnregisterFileFormat(const std::string& extension) override {
        const auto it = entries.find(extension);
        if (it == entries.end())
            return;
        if (removed.empty() || removed.back() != it->second.graphicClass)
            removed.push_back(it->second.graphicClass);
        entries.erase(it);
    }
    // Rebuilds a TPictureFormat from the stored entry. An unknown extension gives nullopt.
    std::optional<qz::TPictureFormat> FileFormatOf(const std::string& extension) const override {
        const auto it = entries.find(extension);
        if (it == entries.end())
            return std::nullopt;
        return qz::TPictureFormat{extension, it->second.description, it->second.graphicClass};
    }
};

// A stand-in class per class name of the table, so the whole table can be
// registered in a list of the test's own.
class StandIns {
public:
    // Returns the same pointer for the same name on every call, so tests can compare it with what
    // the list stored. TPNGGraphic maps to its own StaticClass(), so real PNG lookups still work.
    // Any other name gets a class made on first request, with TBitmap as parent and a null third
    // field.
    const qz::TGraphicClass* Of(const std::string& name) {
        if (name == "TPNGGraphic")
            return TPNGGraphic::StaticClass();
        auto it = classes_.find(name);
        if (it == classes_.end()) {
            names_.push_back(name);
            it = classes_
                     .emplace(name, qz::TGraphicClass{names_.back().c_str(),
                                                      qz::TBitmap::StaticClass(), nullptr})
                     .first;
        }
        return &it->second;
    }

private:
    // A deque, so push_back leaves earlier strings in place and the c_str() pointers held by
    // classes_ stay valid.
    std::deque<std::string> names_;
    // std::map nodes do not move, so the pointers returned by Of stay valid as long as this object
    // lives.
    std::map<std::string, qz::TGraphicClass> classes_;
};

// Id 0 means no text and gives an empty string without asking the string table.
std::string Text(int id) {
    return id ? LoadImageString(static_cast<TImageStringId>(id)) : std::string();
}

// Member order matters. The registry is built before the list that is bound to it, and the list is
// destroyed first, so it never talks to a destroyed registry.
struct FullList {
    RecordingRegistry registry;
    StandIns classes;
    TFileFormatList list{registry};
    FullList() {
        // Registers every row in table order, with replace false and the row's common and
        // individual texts, through the class that Of gives for the row's class name.
        for (const TFormatRegistration& r : StandardFormats()) {
            list.RegisterFileFormat(r.Extension, Text(r.Common), Text(r.Individual), r.FormatTypes,
                                    false, classes.Of(r.ClassName));
        }
    }
};

// 39 rows and 17 distinct classes. Table order is kept, so "png", the last row, sits at index 38.
TEST(FileFormatList, TheWholeTableRegistersInOrder) {
    FullList f;
    ASSERT_EQ(f.list.ExtensionCount(), 39);
    EXPECT_EQ(f.list.ClassCount(), 17);
    std::vector<std::string> extensions;
    f.list.GetExtensionList(extensions);
    EXPECT_EQ(extensions.front(), "bmp");
    EXPECT_EQ(extensions[4], "jfif");
    EXPECT_EQ(extensions.back(), "png");
    EXPECT_EQ(f.registry.entries["png"].graphicClass, TPNGGraphic::StaticClass());
    EXPECT_EQ(f.registry.entries["png"].description, "Portable network graphic images");
    EXPECT_EQ(f.registry.entries["jpg"].description, "JPG images");
    EXPECT_EQ(f.registry.entries["vst"].description, "Truevision images");
    EXPECT_EQ(f.registry.entries["dib"].description, "Device independant Windows bitmaps");
    EXPECT_EQ(f.list.GetDescription(f.classes.Of("TTIFFGraphic")),
              "Tagged image file format images");
    EXPECT_EQ(f.list.ClassEntry(f.list.FindGraphicClass(f.classes.Of("TSGIGraphic"))).Count, 4);

    // FindExtension ignores case ("PNG" finds 38). Empty and unregistered extensions give -1.
    EXPECT_EQ(f.list.FindExtension("PNG"), 38);
    EXPECT_EQ(f.list.FindExtension(""), -1);
    EXPECT_EQ(f.list.FindExtension("gif"), -1);
    // GraphicFromExtension accepts a leading dot, any case, and a name with one dot. As the test
    // shows, "a.b.png" gives nullptr.
    EXPECT_EQ(f.list.GraphicFromExtension(".png"), TPNGGraphic::StaticClass());
    EXPECT_EQ(f.list.GraphicFromExtension("png"), TPNGGraphic::StaticClass());
    EXPECT_EQ(f.list.GraphicFromExtension("a.b.png"), nullptr);
    EXPECT_EQ(f.list.GraphicFromExtension("Skin.Png"), TPNGGraphic::StaticClass());
    // A class with no entry in the list has an empty description.
    EXPECT_EQ(f.list.GetDescription(qz::TGraphic::StaticClass()), "");
}

// Registering an existing extension without replace must throw EInvalidGraphic with this exact
// message, and leave the class count and the binding unchanged.
TEST(FileFormatList, RegisteringTwiceNeedsReplace) {
    FullList f;
    try {
        f.list.RegisterFileFormat("png", "", "", {ftRaster}, false, qz::TBitmap::StaticClass());
        FAIL() << "no error";
    } catch (const qz::EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "Attempt to register png twice.");
    }
    EXPECT_EQ(f.list.ClassCount(), 17);
    EXPECT_EQ(f.list.GraphicFromExtension("png"), TPNGGraphic::StaticClass());

    // Replacing moves the extension; a class left without extensions goes.
    f.list.RegisterFileFormat("png", "Other", "", {ftVector}, true, f.classes.Of("TOther"));
    // With replace true, "png" moves to TOther. TPNGGraphic loses its only extension and is
    // dropped, while TOther is added, so the count stays 17 (17 - 1 + 1).
    EXPECT_EQ(f.list.GraphicFromExtension("png"), f.classes.Of("TOther"));
    EXPECT_EQ(f.list.FindGraphicClass(TPNGGraphic::StaticClass()), -1);
    EXPECT_EQ(f.list.ClassCount(), 17);
    // The moved entry at index 38 keeps its earlier ftRaster types rather than the ftVector passed
    // in. Only the registry's description changes to "Other".
    EXPECT_EQ(f.list.Extension(38).FormatTypes, TFormatTypes{ftRaster});
    EXPECT_EQ(f.registry.entries["png"].description, "Other");

    // An empty extension is ignored: nothing is added and no error is raised.
    f.list.RegisterFileFormat("", "x", "y", {ftRaster}, false, f.classes.Of("TOther"));
    EXPECT_EQ(f.list.ExtensionCount(), 39);
}

// A filter is "description|patterns" pairs joined by '|'. foCompact groups a class's extensions
// under its common description, joined by "; ".
TEST(FileFormatList, FilterTexts) {
    FullList f;
    // The compact text ends with the last class, TPNGGraphic, so its final character is the 'g' of
    // "*.png".
    const std::string compact = f.list.GetGraphicFilter({}, fstNone, {foCompact}, nullptr);
    EXPECT_EQ(compact.rfind("Windows bitmaps|*.bmp; *.rle; *.dib|Windows icons|*.ico|", 0), 0u)
        << compact;
    EXPECT_NE(compact.find("|Tagged image file format images|*.tiff; *.tif; *.fax|"),
              std::string::npos);
    EXPECT_EQ(compact.back(), 'g');
    EXPECT_EQ(f.list.GetGraphicFilter({ftVector}, fstNone, {}, nullptr),
              "Windows metafiles|*.wmf|Windows enhanced meta files|*.emf|Paintshop Pro "
              "images|*.psp");
    // foIncludeAll puts an "All images" entry first, with its patterns sorted (emf, psp, wmf).
    // fstBoth sorts the entries by description. foIncludeExtension adds the patterns in
    // parentheses after each description.
    EXPECT_EQ(
        f.list.GetGraphicFilter({ftVector}, fstBoth, {foIncludeAll, foIncludeExtension}, nullptr),
        "All images|*.emf; *.psp; *.wmf|Paintshop Pro images (*.psp)|*.psp|Windows enhanced "
        "meta files (*.emf)|*.emf|Windows metafiles (*.wmf)|*.wmf");
    // Sorted descriptions keep the first of equal ones.
    EXPECT_EQ(f.list.GetGraphicFilter({}, fstDescription, {}, f.classes.Of("TSGIGraphic")),
              "SGI black/white images|*.bw|SGI true color images|*.sgi|SGI true color images "
              "with alpha|*.rgba");
    // Without a sort, the layered filter keeps table order (psd, pdd) under the common "Photoshop
    // images".
    EXPECT_EQ(
        f.list.GetGraphicFilter({ftLayered}, fstNone, {foCompact, foIncludeExtension}, nullptr),
        "Photoshop images (*.psd; *.pdd)|*.psd; *.pdd");
    // When no class has the requested type, the result is empty even with foIncludeAll.
    EXPECT_EQ(f.list.GetGraphicFilter({ftAnimation}, fstNone, {foIncludeAll}, nullptr), "");
}

// Removing "rle" leaves TBitmap with "bmp" and "dib". The class keeps extensions, so the registry
// is not asked to remove anything.
TEST(FileFormatList, Unregistering) {
    FullList f;
    f.list.UnregisterFileFormat("rle", nullptr);
    EXPECT_EQ(f.list.GraphicFromExtension("bmp"), f.classes.Of("TBitmap"));
    EXPECT_EQ(f.list.GraphicFromExtension("dib"), f.classes.Of("TBitmap"));
    EXPECT_EQ(f.list.GraphicFromExtension("rle"), nullptr);
    EXPECT_TRUE(f.registry.removed.empty());
    EXPECT_EQ(f.registry.entries.count("bmp"), 1u);

    // The last extension of a class takes the class with it.
    f.list.UnregisterFileFormat("png", nullptr);
    // "png" was TPNGGraphic's only extension, so the class leaves the list and the registry
    // records its removal.
    EXPECT_EQ(f.registry.removed, std::vector{TPNGGraphic::StaticClass()});
    EXPECT_EQ(f.list.ClassCount(), 16);

    // By class: all its extensions.
    const qz::TGraphicClass* tiff = f.classes.Of("TTIFFGraphic");
    // An empty extension with a class removes every extension of that class: "tiff", "tif" and
    // "fax".
    f.list.UnregisterFileFormat("", tiff);
    EXPECT_EQ(f.list.FindGraphicClass(tiff), -1);
    EXPECT_EQ(f.list.FindExtension("fax"), -1);
    EXPECT_EQ(f.list.FindExtension("tif"), -1);
    // Five gone in all: "rle", "png" and the three TIFF extensions.
    EXPECT_EQ(f.list.ExtensionCount(), 39 - 5);
    EXPECT_EQ(f.registry.entries.count("tif"), 0u);
    // Removing an absent class or an unregistered extension again changes nothing; the count stays
    // 34.
    f.list.UnregisterFileFormat("", tiff);
    f.list.UnregisterFileFormat("gif", nullptr);
    EXPECT_EQ(f.list.ExtensionCount(), 34);

    // Clear empties the list and also takes every extension out of the bound registry.
    f.list.Clear();
    EXPECT_EQ(f.list.ExtensionCount(), 0);
    EXPECT_TRUE(f.registry.entries.empty());
}

// Taken while the test program loads, after the image library has loaded:
// nothing registers the readers before the program asks.
const bool kPngKnownAtLoad = qz::TPicture::GraphicClassOf("png") != nullptr;
// Both of these namespace-scope values are computed during static initialization, before any test
// runs, so they show the state before any test code called RegisterImageFormats.
const bool kListAtLoad = FileFormatList != nullptr;

TEST(FileFormatList, ReadersAreRegisteredOnlyByRegisterImageFormats) {
    EXPECT_FALSE(kPngKnownAtLoad);
    EXPECT_FALSE(kListAtLoad);
    // Unregistering must leave FileFormatList null and "png" unknown to the picture loader,
    // whatever earlier tests did.
    UnregisterImageFormats();
    EXPECT_EQ(FileFormatList, nullptr);
    EXPECT_EQ(qz::TPicture::GraphicClassOf("png"), nullptr);

    RegisterImageFormats();
    ASSERT_NE(FileFormatList, nullptr);
    const TFileFormatList* first = FileFormatList;
    // A second RegisterImageFormats keeps the same list object; it does not build a new one.
    RegisterImageFormats();
    EXPECT_EQ(FileFormatList, first);
    EXPECT_EQ(FileFormatList->ExtensionCount(), 39);
    EXPECT_EQ(FileFormatList->GraphicFromExtension("png"), TPNGGraphic::StaticClass());
    EXPECT_EQ(qz::TPicture::GraphicClassOf("png"), TPNGGraphic::StaticClass());

    // Unregistering takes the readers out of the picture loader again.
    UnregisterImageFormats();
    EXPECT_EQ(qz::TPicture::GraphicClassOf("png"), nullptr);
    RegisterImageFormats();
    EXPECT_EQ(qz::TPicture::GraphicClassOf("png"), TPNGGraphic::StaticClass());
}

// The library's own list: every row of the table, each with its class.
TEST(FileFormatList, StartUpRegistersTheWholeTable) {
    // Earlier tests may have unregistered the library, so this registers again. If a list is
    // already there, the call keeps it.
    RegisterImageFormats();
    ASSERT_NE(FileFormatList, nullptr);
    std::vector<std::string> extensions;
    FileFormatList->GetExtensionList(extensions);
    EXPECT_EQ(extensions,
              (std::vector<std::string>{"bmp", "ico",  "wmf", "emf", "jfif", "jpg", "jpe", "jpeg",
                                        "rle", "dib",  "win", "vst", "vda",  "tga", "icb", "tiff",
                                        "tif", "fax",  "eps", "pcx", "pcc",  "scr", "rpf", "rla",
                                        "sgi", "rgba", "rgb", "bw",  "psd",  "pdd", "ppm", "pgm",
                                        "pbm", "cel",  "pic", "pcd", "cut",  "psp", "png"}));
    EXPECT_EQ(FileFormatList->ClassCount(), 17);
    EXPECT_EQ(StandardFormats().size(), 39u);
    // Each row's GraphicClass function must return a class whose ClassName matches the row's class
    // name text.
    for (const TFormatRegistration& r : StandardFormats()) {
        ASSERT_NE(r.GraphicClass, nullptr) << r.Extension;
        EXPECT_STREQ(r.GraphicClass()->ClassName, r.ClassName) << r.Extension;
    }
    EXPECT_EQ(qz::TPicture::GraphicClassOf("png"), TPNGGraphic::StaticClass());
    // The picture loader's lookup ignores case.
    EXPECT_EQ(qz::TPicture::GraphicClassOf("PNG"), TPNGGraphic::StaticClass());
    EXPECT_EQ(qz::TPicture::GraphicClassOf("dib"), qz::TBitmap::StaticClass());
    EXPECT_EQ(qz::TPicture::GraphicClassOf("ico"), qz::TIcon::StaticClass());
    EXPECT_EQ(qz::TPicture::GraphicClassOf("wmf"), qz::TMetafile::StaticClass());
    EXPECT_EQ(qz::TPicture::GraphicClassOf("emf"), qz::TMetafile::StaticClass());
    const std::map<std::string, std::string> descriptions = {
        {"png", "Portable network graphic images"},
        {"bmp", "Windows bitmaps"},
        {"jpe", "JPE images"},
        {"ico", "Windows icons"},
        {"wmf", "Windows metafiles"},
        {"emf", "Windows enhanced meta files"},
        {"jpg", "JPG images"},
        {"vst", "Truevision images"},
    };
    // Counts matches, so the check after the loop also fails when an expected extension is missing
    // from FileFormats().
    int found = 0;
    for (const qz::TPictureFormat& p : qz::TPicture::FileFormats()) {
        const auto it = descriptions.find(p.Extension);
        if (it != descriptions.end()) {
            EXPECT_EQ(p.Description, it->second) << p.Extension;
            ++found;
        }
    }
    EXPECT_EQ(found, static_cast<int>(descriptions.size()));
    EXPECT_EQ(FileFormatList->GetGraphicFilter({ftVector}, fstNone, {}, nullptr),
              "Windows metafiles|*.wmf|Windows enhanced meta files|*.emf|Paintshop Pro "
              "images|*.psp");
    // Only the start of the compact filter is checked. Both metafile extensions fall under
    // TMetafile's common text, "Windows metafiles".
    EXPECT_EQ(
        FileFormatList->GetGraphicFilter({}, fstNone, {foCompact}, nullptr)
            .rfind(
                "Windows bitmaps|*.bmp; *.rle; *.dib|Windows icons|*.ico|Windows metafiles|*.wmf; "
                "*.emf|JPG images|*.jfif; *.jpg; *.jpe; *.jpeg|",
                0),
        0u);
}

// Every registration of the start-up table as it reaches the format list,
// its class entry and the picture loader's registry. Ids are string-table
// ids (0: none); types are the set's byte (8 raster, 10 layered raster, 12
// multi-image raster, 16 vector, 24 raster and vector).
TEST(FileFormatList, EveryRowOfTheTable) {
    // One expected row of the table: string ids and their texts for the common and individual
    // descriptions, and the raw bits of the format-type set.
    struct Row {
        const char* extension;
        const char* className;
        int commonId;
        const char* common;
        int individualId;
        const char* individual;
        std::uint32_t types;
    };
    const Row rows[] = {
        {"bmp", "TBitmap", 65244, "Windows bitmaps", 0, "", 8},
        {"ico", "TIcon", 65216, "Windows icons", 0, "", 8},
        {"wmf", "TMetafile", 65217, "Windows metafiles", 0, "", 16},
        {"emf", "TMetafile", 65217, "Windows metafiles", 65218, "Windows enhanced meta files", 16},
        {"jfif", "TJPEGImage", 65219, "JPG images", 65222, "JFIF images", 8},
        {"jpg", "TJPEGImage", 0, "", 65219, "JPG images", 8},
        {"jpe", "TJPEGImage", 0, "", 65221, "JPE images", 8},
        {"jpeg", "TJPEGImage", 0, "", 65220, "JPEG images", 8},
        {"rle", "TBitmap", 65244, "Windows bitmaps", 65245, "Run length encoded Windows bitmaps",
         8},
        {"dib", "TBitmap", 0, "", 65246, "Device independant Windows bitmaps", 8},
        {"win", "TTargaGraphic", 65223, "Truevision images", 0, "", 8},
        {"vst", "TTargaGraphic", 0, "", 0, "", 8},
        {"vda", "TTargaGraphic", 0, "", 0, "", 8},
        {"tga", "TTargaGraphic", 0, "", 0, "", 8},
        {"icb", "TTargaGraphic", 0, "", 0, "", 8},
        {"tiff", "TTIFFGraphic", 65224, "Tagged image file format images", 65225,
         "Macintosh TIFF images", 12},
        {"tif", "TTIFFGraphic", 0, "", 65226, "PC TIF images", 12},
        {"fax", "TTIFFGraphic", 0, "", 65227, "GFI fax images", 12},
        {"eps", "TEPSGraphic", 65247, "Encapsulated Postscript images", 0, "", 8},
        {"pcx", "TPCXGraphic", 65230, "ZSoft Paintbrush images", 0, "", 8},
        {"pcc", "TPCXGraphic", 0, "", 0, "", 8},
        {"scr", "TPCXGraphic", 0, "", 65231, "Word 5.x screen capture images", 8},
        {"rpf", "TRLAGraphic", 65200, "Alias/Wavefront images", 0, "", 8},
        {"rla", "TRLAGraphic", 0, "", 0, "", 8},
        {"sgi", "TSGIGraphic", 65228, "SGI images", 65229, "SGI true color images", 8},
        {"rgba", "TSGIGraphic", 0, "", 65201, "SGI true color images with alpha", 8},
        {"rgb", "TSGIGraphic", 0, "", 65229, "SGI true color images", 8},
        {"bw", "TSGIGraphic", 0, "", 65202, "SGI black/white images", 8},
        {"psd", "TPSDGraphic", 65203, "Photoshop images", 0, "", 10},
        {"pdd", "TPSDGraphic", 0, "", 0, "", 10},
        {"ppm", "TPPMGraphic", 65204, "Portable map images", 65205, "Portable pixel map images", 8},
        {"pgm", "TPPMGraphic", 0, "", 65206, "Portable gray map images", 8},
        {"pbm", "TPPMGraphic", 0, "", 65207, "Portable bitmap images", 8},
        {"cel", "TAutodeskGraphic", 65208, "Autodesk images", 0, "", 8},
        {"pic", "TAutodeskGraphic", 0, "", 0, "", 8},
        {"pcd", "TPCDGraphic", 65209, "Kodak Photo-CD images", 0, "", 8},
        {"cut", "TCUTGraphic", 65211, "Dr. Halo images", 0, "", 8},
        {"psp", "TPSPGraphic", 65212, "Paintshop Pro images", 0, "", 24},
        {"png", "TPNGGraphic", 65213, "Portable network graphic images", 0, "", 8},
    };
    // Registering again here keeps the existing list, whose extension indexes follow table order,
    // so index i matches rows[i].
    RegisterImageFormats();
    ASSERT_NE(FileFormatList, nullptr);
    ASSERT_EQ(StandardFormats().size(), std::size(rows));
    ASSERT_EQ(FileFormatList->ExtensionCount(), static_cast<int>(std::size(rows)));
    // Descriptions the picture loader holds, keyed by extension as stored.
    std::map<std::string, std::string> loader;  // extension: description
    for (const qz::TPictureFormat& p : qz::TPicture::FileFormats())
        loader[p.Extension] = p.Description;
    // A class's common description comes with its first row (later ones repeat it).
    std::map<std::string, std::string> classDescription;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.extension);
        if (row.commonId)
            classDescription.emplace(row.className, row.common);
        const TFormatRegistration& r = StandardFormats()[i];
        EXPECT_STREQ(r.Extension, row.extension);
        EXPECT_STREQ(r.ClassName, row.className);
        EXPECT_EQ(r.Common, row.commonId);
        EXPECT_EQ(r.Individual, row.individualId);
        EXPECT_EQ(Text(row.commonId), row.common);
        EXPECT_EQ(Text(row.individualId), row.individual);

        // An extension entry holds the individual text only, which is empty when the id is 0. Its
        // class entry holds the common text.
        const TFileFormatList::TExtensionEntry& e = FileFormatList->Extension(static_cast<int>(i));
        EXPECT_EQ(e.Extension, row.extension);
        EXPECT_EQ(e.Description, row.individual);
        EXPECT_EQ(e.FormatTypes.Bits(), row.types);
        ASSERT_NE(e.Class, nullptr);
        EXPECT_STREQ(e.Class->GraphicClass->ClassName, row.className);
        EXPECT_EQ(e.Class->Description, classDescription[row.className]);
        // The loader gets the individual text if there is one, otherwise the class's common text.
        // For example, "vst" has no individual text, so it gets TTargaGraphic's "Truevision
        // images"; "emf" gets "Windows enhanced meta files".
        EXPECT_EQ(loader[row.extension],
                  *row.individual ? row.individual : classDescription[row.className]);
    }
    // The loader holds exactly these 39 extensions, no more.
    EXPECT_EQ(loader.size(), std::size(rows));
}

// Writes v low byte first, `bytes` bytes long; higher bytes are dropped. For example, 0x300 with 2
// bytes writes 00 03.
void PutLe(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The smallest metafiles of each kind, from the published layouts: a
// placeable Windows metafile of 100 x 50 units at 96 per inch (header and
// end record), and an enhanced metafile of a 100 x 50 pixel frame (header
// and end-of-file record).
std::vector<std::uint8_t> SmallWmf() {
    // A 20-byte placeable header comes first: a 4-byte key, six 16-bit fields (bounds 0,0,100,50
    // and 96 units per inch) and 4 reserved bytes. Then comes the checksum, a metafile header and
    // an end record.
    std::vector<std::uint8_t> f;
    PutLe(f, 0x9AC6CDD7u, 4);
    for (std::uint32_t v : {0u, 0u, 0u, 100u, 50u, 96u})
        PutLe(f, v, 2);
    PutLe(f, 0, 4);
    // The checksum is the XOR of the ten little-endian 16-bit words of those first 20 bytes (4 + 6
    // × 2 + 4).
    std::uint16_t check = 0;
    for (std::size_t i = 0; i < 20; i += 2)
        check ^= static_cast<std::uint16_t>(f[i] | f[i + 1] << 8);
    PutLe(f, check, 2);
    for (std::uint32_t v : {1u, 9u, 0x300u})
        PutLe(f, v, 2);
    PutLe(f, 9 + 3, 4);  // words in all
    PutLe(f, 0, 2);
    PutLe(f, 3, 4);  // the largest record
    PutLe(f, 0, 2);
    PutLe(f, 3, 4);  // end record: 3 words, function 0
    PutLe(f, 0, 2);
    return f;
}

// The header record is 88 bytes: 14 four-byte values (56), two 16-bit values (4) and 7 more
// four-byte values (28). The end record is 5 four-byte values (20 bytes) with 20 as its own size.
// The file size written in the header is 108, which is 88 + 20, and the record count is 2.
std::vector<std::uint8_t> SmallEmf() {
    std::vector<std::uint8_t> f;
    for (std::uint32_t v :
         {1u, 88u, 0u, 0u, 99u, 49u, 0u, 0u, 2646u, 1323u, 0x464D4520u, 0x10000u, 108u, 2u})
        PutLe(f, v, 4);
    PutLe(f, 1, 2);  // handles
    PutLe(f, 0, 2);
    for (std::uint32_t v : {0u, 0u, 0u, 1920u, 1080u, 508u, 286u})
        PutLe(f, v, 4);
    for (std::uint32_t v : {14u, 20u, 0u, 16u, 20u})
        PutLe(f, v, 4);
    return f;
}

// Loading by file name reaches the class of the extension.
TEST(FileFormatList, PicturesLoadThroughTheirClasses) {
    // Registers the library formats so the "png" file resolves through TPNGGraphic.
    RegisterImageFormats();
    const qz::test::TempFolder temp;
    const std::string folder = temp.Path() + "/";
    for (const auto& [name, bytes] :
         {std::pair{"small.wmf", SmallWmf()}, {"small.emf", SmallEmf()}}) {
        // Each stream goes out of scope at the end of its pass, before any file is loaded.
        qz::TFileStream f(folder + name, qz::fmCreate);
        f.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    }
    const std::pair<std::string, const qz::TGraphicClass*> cases[] = {
        {gtest_util::FixturePath("ico/mixed.ico"), qz::TIcon::StaticClass()},
        {folder + "small.wmf", qz::TMetafile::StaticClass()},
        {folder + "small.emf", qz::TMetafile::StaticClass()},
        {gtest_util::FixturePath("png/rgb8.png"), TPNGGraphic::StaticClass()},
    };
    // Loading goes by file name only, so the extension decides the class. A positive width shows
    // the content was really read.
    for (const auto& [name, cls] : cases) {
        qz::TPicture picture;
        picture.LoadFromFile(name);
        ASSERT_NE(picture.Graphic(), nullptr) << name;
        EXPECT_EQ(picture.Graphic()->ClassType(), cls) << name;
        EXPECT_GT(picture.Width(), 0) << name;
    }
}

// What the picture loader's registry holds: extension (lower case) to class
// and description.
std::map<std::string, std::pair<const qz::TGraphicClass*, std::string>> LoaderRegistry() {
    // Keys are lower-cased so comparisons do not depend on the case a registrant used. The map
    // makes equality independent of registration order.
    std::map<std::string, std::pair<const qz::TGraphicClass*, std::string>> out;
    for (const qz::TPictureFormat& p : qz::TPicture::FileFormats()) {
        std::string key = p.Extension;
        for (char& c : key)
            c = qz::AsciiLower(c);
        out[key] = {p.GraphicClass, p.Description};
    }
    return out;
}

// A program's own format list, beside the library's, leaves the picture
// loader's registry as it found it when it goes; so does the library's list
// for what the platform registered itself.
TEST(FileFormatList, PrivateFormatListLeavesTheRegistry) {
    UnregisterImageFormats();
    const auto platformOnly = LoaderRegistry();
    RegisterImageFormats();
    const auto before = LoaderRegistry();
    const qz::TGraphicClass* targa = TTargaGraphic::StaticClass();
    {
        // A default-built list binds to the picture loader directly, as the lookups below show.
        TFileFormatList mine;
        mine.RegisterFileFormat("foo", "Foo pictures", "", {ftRaster}, false, targa);
        mine.RegisterFileFormat("tga", "My Targas", "", {ftRaster}, false, targa);
        // This private binding hides the library's PNG reader while the list lives.
        mine.RegisterFileFormat("png", "Not really", "", {ftRaster}, false,
                                qz::TBitmap::StaticClass());
        EXPECT_EQ(qz::TPicture::GraphicClassOf("foo"), targa);
        EXPECT_EQ(qz::TPicture::GraphicClassOf("png"), qz::TBitmap::StaticClass());
        // Unregistering one of its classes touches only what it registered.
        mine.UnregisterFileFormat("", qz::TBitmap::StaticClass());
        EXPECT_EQ(qz::TPicture::GraphicClassOf("png"), TPNGGraphic::StaticClass());
        EXPECT_EQ(qz::TPicture::GraphicClassOf("bmp"), qz::TBitmap::StaticClass());
    }
    // Destroying the list gives the loader's registry back exactly as it was before the list was
    // made.
    EXPECT_EQ(LoaderRegistry(), before);

    // Every extension of the library's list still loads by file name.
    for (int i = 0; i < FileFormatList->ExtensionCount(); ++i) {
        const TFileFormatList::TExtensionEntry& e = FileFormatList->Extension(i);
        EXPECT_EQ(qz::TPicture::GraphicClassOf(e.Extension), e.Class->GraphicClass) << e.Extension;
    }
    // A round trip: a 2x2 24-bit bitmap saved through TTargaGraphic must load back by its ".tga"
    // name through the same class.
    const qz::test::TempFolder folder;
    qz::TBitmap picture;
    picture.SetPixelFormat(qz::pf24bit);
    picture.SetSize(2, 2);
    TTargaGraphic tga;
    tga.Assign(&picture);
    tga.SaveToFile(folder / "pic.tga");
    qz::TPicture loaded;
    loaded.LoadFromFile(folder / "pic.tga");
    ASSERT_NE(loaded.Graphic(), nullptr);
    EXPECT_EQ(loaded.Graphic()->ClassType(), targa);
    EXPECT_EQ(loaded.Width(), 2);

    // The library's own list gives back "bmp" and the JPEG names as the
    // platform registered them.
    UnregisterImageFormats();
    EXPECT_EQ(LoaderRegistry(), platformOnly);
    EXPECT_EQ(qz::TPicture::GraphicClassOf("bmp"), qz::TBitmap::StaticClass());
    EXPECT_EQ(qz::TPicture::GraphicClassOf("jpg"), qz::TJPEGImage::StaticClass());
}

// A format list's bindings live exactly as long as the list: when it goes,
// each of its extensions falls back to the newest binding of a list that
// still lives (the library's own at the bottom), whatever the order in which
// the lists came and went, and nothing of a gone list ever comes back.
TEST(FileFormatList, FormatListsNeverBringBackAGoneList) {
    UnregisterImageFormats();
    const auto platformOnly = LoaderRegistry();
    RegisterImageFormats();
    const auto library = LoaderRegistry();
    const qz::TGraphicClass* png = TPNGGraphic::StaticClass();
    const qz::TGraphicClass* mine[] = {TTargaGraphic::StaticClass(), TSGIGraphic::StaticClass(),
                                       TPCXGraphic::StaticClass()};

    // Three lists bind "png", made in this order; every order of going.
    std::vector<int> order{0, 1, 2};
    // Starting from the sorted {0,1,2}, next_permutation visits all six orders of destruction.
    do {
        SCOPED_TRACE(::testing::PrintToString(order));
        std::unique_ptr<TFileFormatList> lists[3];
        for (int i = 0; i < 3; ++i) {
            lists[i] = std::make_unique<TFileFormatList>();
            lists[i]->RegisterFileFormat("png", "Mine", "", {ftRaster}, false, mine[i]);
            lists[i]->RegisterFileFormat("my" + std::to_string(i), "Mine", "", {ftRaster}, false,
                                         mine[i]);
        }
        for (int gone : order) {
            lists[gone].reset();
            // Lists are made in index order, so the newest live binding is the live list with the
            // highest index, or the library's PNG reader when none lives. For example, order
            // {1,0,2}: after 1 goes, mine[2]; after 0, still mine[2]; after 2, png.
            const qz::TGraphicClass* newest = png;
            for (int i = 0; i < 3; ++i) {
                if (lists[i])
                    newest = mine[i];
            }
            EXPECT_EQ(qz::TPicture::GraphicClassOf("png"), newest) << gone;
            // Each list's own extension disappears as soon as that list does; no other list binds
            // it.
            EXPECT_EQ(qz::TPicture::GraphicClassOf("my" + std::to_string(gone)), nullptr);
        }
        EXPECT_EQ(LoaderRegistry(), library);
    } while (std::next_permutation(order.begin(), order.end()));

    // A plug-in's class lives only as long as its list. Another list bound
    // the extension after it and goes after it: the plug-in's class is not
    // brought back, and loading by name reaches the library's reader.
    {
        // Members are destroyed in reverse order, so the list goes before cls and name. No binding
        // outlives the class or the name text it points at.
        struct PlugIn {
            std::string name = "TPlugInGraphic";
            qz::TGraphicClass cls{name.c_str(), TTargaGraphic::StaticClass(),
                                  &qz::CreateGraphic<TTargaGraphic>};
            TFileFormatList list;
        };
        auto plugIn = std::make_unique<PlugIn>();
        plugIn->list.RegisterFileFormat("png", "Plug-in", "", {ftRaster}, false, &plugIn->cls);
        auto later = std::make_unique<TFileFormatList>();
        later->RegisterFileFormat("png", "Later", "", {ftRaster}, false, mine[1]);
        // The plug-in's list goes first, while the later list still binds "png" to mine[1].
        plugIn.reset();
        EXPECT_EQ(qz::TPicture::GraphicClassOf("png"), mine[1]);
        later.reset();
        EXPECT_EQ(qz::TPicture::GraphicClassOf("png"), png);
        // Loading is attempted only when the lookup already reached the library's reader, so a
        // failed fallback does not also load through the wrong class.
        if (qz::TPicture::GraphicClassOf("png") == png) {
            qz::TPicture picture;
            picture.LoadFromFile(gtest_util::FixturePath("png/rgb8.png"));
            ASSERT_NE(picture.Graphic(), nullptr);
            EXPECT_EQ(picture.Graphic()->ClassType(), png);
        }
    }

    // The library's list unregistered and registered again while a private
    // list lives: the private list's binding goes with it, then the
    // library's with the library's list.
    {
        auto priv = std::make_unique<TFileFormatList>();
        priv->RegisterFileFormat("tga", "Mine", "", {ftRaster}, false, mine[1]);
        UnregisterImageFormats();
        // With the library's list gone, the private list's binding is the only one left for "tga".
        EXPECT_EQ(qz::TPicture::GraphicClassOf("tga"), mine[1]);
        RegisterImageFormats();
        // The re-registered library list is now the newest binding, so "tga" resolves to its
        // TTargaGraphic, which is mine[0].
        EXPECT_EQ(qz::TPicture::GraphicClassOf("tga"), mine[0]);
        priv.reset();
        EXPECT_EQ(qz::TPicture::GraphicClassOf("tga"), mine[0]);
        UnregisterImageFormats();
        // Once both lists are gone, "tga" is unbound and only the platform's registrations are
        // left.
        EXPECT_EQ(qz::TPicture::GraphicClassOf("tga"), nullptr);
        EXPECT_EQ(LoaderRegistry(), platformOnly);
        RegisterImageFormats();
        EXPECT_EQ(LoaderRegistry(), library);
    }
}

// Shutdown takes the classes out of the picture registry in a fixed order.
TEST(FileFormatList, ShutdownOrder) {
    // ShutDownFormatList must empty the list and remove the classes from the registry in this
    // order. The registry collapses repeated removals, so each class name appears once.
    FullList f;
    ShutDownFormatList(f.list);
    std::vector<std::string> removed;
    for (const qz::TGraphicClass* c : f.registry.removed)
        removed.push_back(c->ClassName);
    EXPECT_EQ(removed, (std::vector<std::string>{
                           "TPSPGraphic", "TPSDGraphic", "TTargaGraphic", "TTIFFGraphic",
                           "TSGIGraphic", "TPCXGraphic", "TAutodeskGraphic", "TPCDGraphic",
                           "TPPMGraphic", "TCUTGraphic", "TRLAGraphic", "TPNGGraphic", "TBitmap",
                           "TIcon", "TMetafile", "TJPEGImage", "TEPSGraphic"}));
    EXPECT_EQ(f.list.ExtensionCount(), 0);
    EXPECT_EQ(f.list.ClassCount(), 0);
}

TEST(FileFormatList, GraphicFromContentAsksTheReaders) {
    RegisterImageFormats();
    const std::string png = gtest_util::FixturePath("png/rgb8.png");
    // The check reads the file content: the ".pam" file gives nullptr, and a missing file raises
    // EFOpenError.
    EXPECT_EQ(FileFormatList->GraphicFromContent(png), TPNGGraphic::StaticClass());
    EXPECT_EQ(FileFormatList->GraphicFromContent(gtest_util::FixturePath("png/rgb8.pam")), nullptr);
    EXPECT_THROW(FileFormatList->GraphicFromContent(gtest_util::FixturePath("none.png")),
                 qz::EFOpenError);
    qz::TMemoryStream s(gtest_util::ReadFile(png));
    // Starting at 0 lets the Position check below show that GraphicFromContent put the stream back
    // where it found it.
    s.SetPosition(0);
    EXPECT_EQ(FileFormatList->GraphicFromContent(s), TPNGGraphic::StaticClass());
    EXPECT_EQ(s.Position(), 0);
    // Asked with TPNGGraphic's class, CanLoad accepts the PNG file. The one-argument overload on
    // TImageFileGraphic must return false for it.
    EXPECT_TRUE(TImageFileGraphic::CanLoad(TPNGGraphic::StaticClass(), png));
    EXPECT_FALSE(TImageFileGraphic::CanLoad(png));
}

TEST(ImageFormats, SharedRoutines) {
    // SwapWordArray reverses each 2-byte pair: {1,2,3,4} becomes {2,1,4,3}. SwapLongArray then
    // reverses the 4-byte group, giving {3,4,1,2}.
    std::uint8_t words[] = {1, 2, 3, 4};
    SwapWordArray(words, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(words, words + 4), (std::vector<std::uint8_t>{2, 1, 4, 3}));
    SwapLongArray(words, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(words, words + 4), (std::vector<std::uint8_t>{3, 4, 1, 2}));
    EXPECT_EQ(SwapLong(0x11223344u), 0x44332211u);
    EXPECT_THROW(RaiseImageError("x"), qz::EInvalidGraphic);
    try {
        // Each %s takes the next argument in order.
        RaiseImageErrorFmt("Cannot load image. %s not supported for %s files.",
                           {"The compression scheme is", "PNG"});
    } catch (const qz::EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(),
                     "Cannot load image. The compression scheme is not supported for PNG "
                     "files.");
    }

    // On an empty stream, ReadImageProperties returns false and leaves the defaults in place:
    // gamma 1 and width 0.
    TImageFileGraphic g;
    qz::TMemoryStream empty;
    EXPECT_FALSE(g.ReadImageProperties(empty, 0));
    EXPECT_FLOAT_EQ(g.ImageProperties().FileGamma, 1.0f);
    EXPECT_EQ(g.ImageProperties().Width, 0u);
}

}  // namespace
