// The Photo-CD reader, registered by RegisterImageFormats for the table's
// "pcd" row.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/ImageFormats.h"

// Photo-CD image packs: loads the base resolution, 768 x 512 pixels of
// full-resolution luma and half-resolution chroma, doubles the chroma, turns
// the picture a quarter when the pack says so (rotation codes 1 and 3; 2 is
// left unturned) and converts from PhotoYCC to a 24-bit BGR bitmap.
class TPCDGraphic : public TImageFileGraphic {
public:
    TPCDGraphic();
    ~TPCDGraphic() override;

    static const qz::TGraphicClass* StaticClass();
    const qz::TGraphicClass* ClassType() const override;

    // More than 6144 bytes left, starting with "PCD_OPA" (an overview pack)
    // or with "PCD" at byte 2048 (an image pack).
    static bool CanLoad(qz::TStream& Stream);
    static bool CanLoad(const std::string& FileName) { return CanLoad(StaticClass(), FileName); }
    using TImageFileGraphic::CanLoad;

    // Raises qz::EInvalidGraphic for data that is not an image pack
    // (overview packs included). A pack that ends inside the base image
    // keeps the rows read before (the others are 0) and raises
    // qz::EReadError.
    void LoadFromStream(qz::TStream& Stream) override;
    // The resolution of ImageIndex (0 to 5: 192 x 128 times 2^index; higher
    // indexes act as 5, overview packs as 0), turned by the rotation code.
    bool ReadImageProperties(qz::TStream& Stream, std::uint32_t ImageIndex) override;

    // Doubles a chroma plane in place: the HalfWidth x HalfHeight values at
    // the start of each of the first HalfHeight rows (Stride bytes apart)
    // become 2 x HalfWidth by 2 x HalfHeight, new values being the rounded
    // means of their neighbours.
    static void UpsampleDouble(std::uint32_t HalfWidth, std::uint32_t HalfHeight,
                               std::uint32_t Stride, std::uint8_t* Plane);
};
