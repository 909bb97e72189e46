// The picture loader: picture classes registered by file extension, and
// TPicture, which loads a file through the class its extension names.
//
// At start the registry knows "bmp" (TBitmap) and "jpg", "jpeg", "jpe" and
// "jfif" (TJPEGImage); libraries add their classes at start-up. The
// registry is process-wide and meant to be filled before pictures load.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/bitmap.h"

namespace qz {

struct TPictureFormat {
    std::string Extension;  // without the dot, as registered
    std::string Description;
    const TGraphicClass* GraphicClass = nullptr;
};

class TPicture {
public:
    TPicture();
    ~TPicture();
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    // Binds an extension (without the dot; letter case is ignored) to a
    // graphic class. The latest registration of an extension wins.
    static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                   const TGraphicClass* graphicClass);
    // Removes every extension bound to the class.
    static void UnregisterGraphicClass(const TGraphicClass* graphicClass);
    // Removes one extension (letter case ignored), whatever it is bound to.
    static void UnregisterFileFormat(const std::string& extension);
    // The registration of an extension (letter case ignored); nullopt when
    // it has none.
    static std::optional<TPictureFormat> FileFormatOf(const std::string& extension);
    // The class bound to an extension (without the dot), or null.
    static const TGraphicClass* GraphicClassOf(const std::string& extension);
    // All registrations, oldest first.
    static std::vector<TPictureFormat> FileFormats();

    // Loads a file with the class bound to the text after the last dot of
    // its name. An unknown extension raises EInvalidGraphic; a failed load
    // raises what the reader raised and leaves the previous picture in place.
    void LoadFromFile(const std::string& fileName);
    // Saves through the graphic's own format.
    void SaveToFile(const std::string& fileName);

    // The picture (null when there is none), and as a bitmap (null when the
    // graphic is not one).
    TGraphic* Graphic() const { return graphic_.get(); }
    TBitmap* Bitmap() const { return dynamic_cast<TBitmap*>(graphic_.get()); }
    // Takes a graphic (null empties the picture).
    void SetGraphic(std::unique_ptr<TGraphic> graphic) { graphic_ = std::move(graphic); }

    int Width() const { return graphic_ ? graphic_->Width() : 0; }
    int Height() const { return graphic_ ? graphic_->Height() : 0; }

private:
    std::unique_ptr<TGraphic> graphic_;
};

}  // namespace qz
