/*
 * Keeps a process-wide, mutex-guarded list that binds file extensions to graphic classes, and
 * loads pictures through it. The list is built on first use with the bitmap and JPEG bindings.
 * Registering an extension replaces any binding of the same extension whatever its letter case, so
 * a lookup finds at most one match. LoadFromFile takes the text after the last dot of the name,
 * looks up a class, builds a graphic from it and keeps that graphic only once it has loaded.
 */
#include "platform/graphics/picture.h"

#include <algorithm>
#include <mutex>

#include "platform/graphics/exceptions.h"
#include "platform/graphics/jpeg.h"
#include "platform/graphics/strings.h"
#include "platform/text/ascii.h"

namespace qz {

namespace {

struct Registry {
    std::mutex lock;
    std::vector<TPictureFormat> formats;

    Registry() {
        formats.push_back({"bmp", "Bitmaps", TBitmap::StaticClass()});
        for (const char* ext : {"jpg", "jpeg", "jpe", "jfif"}) {
            formats.push_back({ext, "JPEG images", TJPEGImage::StaticClass()});
        }
    }
};

// A function-local static, so the built-in bindings exist before whichever registration or lookup
// comes first.
Registry& TheRegistry() {
    static Registry r;
    return r;
}

// Only '/' counts as a separator. "dir.v2/file" gives an empty extension because its last dot lies
// before the last slash; "a/b.JPG" gives "JPG", and "a/b." gives an empty one.
std::string ExtensionOf(const std::string& fileName) {
    const auto slash = fileName.find_last_of('/');
    const auto dot = fileName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return fileName.substr(dot + 1);
}

}  // namespace

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  const TGraphicClass* graphicClass) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    // Erasing before appending keeps one binding per extension, and the new binding moves to the
    // end of FileFormats.
    std::erase_if(r.formats,
                  [&](const TPictureFormat& f) { return SameTextAscii(f.Extension, extension); });
    r.formats.push_back({extension, description, graphicClass});
}

void TPicture::UnregisterGraphicClass(const TGraphicClass* graphicClass) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    std::erase_if(r.formats,
                  [&](const TPictureFormat& f) { return f.GraphicClass == graphicClass; });
}

void TPicture::UnregisterFileFormat(const std::string& extension) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    std::erase_if(r.formats,
                  [&](const TPictureFormat& f) { return SameTextAscii(f.Extension, extension); });
}

std::optional<TPictureFormat> TPicture::FileFormatOf(const std::string& extension) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    for (const TPictureFormat& f : r.formats) {
        if (SameTextAscii(f.Extension, extension))
            return f;
    }
    return std::nullopt;
}

const TGraphicClass* TPicture::GraphicClassOf(const std::string& extension) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    for (const TPictureFormat& f : r.formats) {
        if (SameTextAscii(f.Extension, extension))
            return f.GraphicClass;
    }
    return nullptr;
}

std::vector<TPictureFormat> TPicture::FileFormats() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    // Returns a copy, so callers can iterate over it without holding the lock.
    return r.formats;
}

void TPicture::LoadFromFile(const std::string& fileName) {
    const std::string ext = ExtensionOf(fileName);
    const TGraphicClass* cls = ext.empty() ? nullptr : GraphicClassOf(ext);
    // A class with no Create function is reported as an unknown extension, as is a name with no
    // extension.
    if (!cls || !cls->Create)
        throw EInvalidGraphic(Format(msg::UnknownExtension, {ext}));
    std::unique_ptr<TGraphic> graphic = cls->Create();
    graphic->LoadFromFile(fileName);
    // The graphic is assigned only after its LoadFromFile returned, which keeps the previous
    // graphic when loading throws.
    graphic_ = std::move(graphic);
}

void TPicture::SaveToFile(const std::string& fileName) {
    // With no graphic, nothing is written and no error is raised.
    if (graphic_)
        graphic_->SaveToFile(fileName);
}

}  // namespace qz
