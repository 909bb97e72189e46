// Icons: Windows icon files (.ico), a directory of images of one picture in
// several sizes and colour depths. The icon shows one of them: the largest
// (width x height as the image's own header gives them), of those the
// deepest colour depth (a PNG image counts as 32 bits), of those the first
// in the directory.
//
// An image is a device-independent bitmap of 1, 4, 8, 24 or 32 bits followed
// by its 1-bit AND mask (which a 32-bit image may leave out), or a PNG file. PNG images are decoded
// by the class that the picture loader has for "png" (the image library registers one at start-up),
// so this layer needs no PNG code of its own. Cursor files are not icons and do not load.
//
// Drawing follows the original's rules: a 32-bit image whose alpha is used
// (any pixel's alpha not 0) and a PNG image are blended by their alpha;
// any other image takes destination = (destination AND mask) XOR colour per
// pixel, so mask 1 with colour 0 leaves the destination as it was.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/graphics/bitmap.h"

namespace qz {

namespace msg {
inline constexpr const char* InvalidIcon = "Icon image is not valid: %s";
inline constexpr const char* ChangeIconSize = "Cannot change the size of an icon";
}  // namespace msg

class TIcon : public TGraphic {
public:
    // One image of the directory, as its own header describes it.
    struct TEntry {
        int Width = 0;
        int Height = 0;
        int BitsPerPixel = 0;  // 32 for a PNG image
        bool Png = false;
    };

    TIcon();
    ~TIcon() override;

    static const TGraphicClass* StaticClass();
    const TGraphicClass* ClassType() const override;

    // Reads an icon file from the stream's position: the directory, every
    // image's header, then the image shown. A damaged file raises
    // EInvalidGraphic (msg::InvalidIcon with the reason) before anything of
    // the picture is replaced; sizes and counts are checked against the
    // stream and the decode budget (budget.h) before anything is allocated.
    // The stream is left after the last byte of the icon's images.
    void LoadFromStream(TStream& stream) override;
    // Writes back the bytes of the file that was read (nothing when empty).
    void SaveToStream(TStream& stream) override;

    // The size of the image shown.
    int Width() const override { return image_.Width(); }
    int Height() const override { return image_.Height(); }
    // An icon's size is its image's: raises EInvalidGraphicOperation.
    void SetWidth(int width) override;
    void SetHeight(int height) override;
    bool Empty() const override { return data_.empty(); }
    // Icons are always drawn with their mask; the setting is kept on.
    void SetTransparent(bool on) override;

    // From another icon (its file); null empties this one. Other graphics
    // raise EInvalidGraphic.
    void Assign(const TGraphic* source) override;

    // Draws the image shown, stretched to `rect`, with its mask or alpha.
    void Draw(TCanvas& canvas, const TRect& rect) override;

    const std::vector<TEntry>& Entries() const { return entries_; }
    // Index of the image shown in Entries() (-1 when empty).
    int Shown() const { return shown_; }
    // The image shown as pf32bit with defined alpha: the image's alpha where
    // it has one used, else 0 where the AND mask is 1 and 255 where it is 0.
    const TBitmap& Image() const { return image_; }
    // Whether drawing blends by alpha rather than with the AND mask.
    bool AlphaBlended() const { return alphaBlended_; }

private:
    void Reset();

    std::vector<std::uint8_t> data_;  // the file as read
    std::vector<TEntry> entries_;
    int shown_ = -1;
    TBitmap image_;
    std::vector<std::uint8_t> mask_;  // AND mask bit per pixel, rows top first
    bool alphaBlended_ = false;
};

}  // namespace qz
