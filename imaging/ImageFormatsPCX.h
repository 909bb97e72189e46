// The PCX reader: its class, registered by RegisterImageFormats for the
// table's "pcx", "pcc" and "scr" rows.
#pragma once

#include <cstdint>

#include "imaging/ImageFormats.h"

// ZSoft Paintbrush, run-length encoded or not. Planes x bits: 1 x 1 (grey
// palette), 1 x 2 and 1 x 4 and 4 x 1 (the header's 16 colours, or grey),
// 1 x 8 (the 256 colours at the end of the file) and 3 x 8 (24 bits).
// Version-3 files, which carry no palette, show the 16 standard colours.
class TPCXGraphic : public TImageFileGraphic {
public:
    TPCXGraphic();
    ~TPCXGraphic() override;

    static const qz::TGraphicClass* StaticClass();
    const qz::TGraphicClass* ClassType() const override;

    // More than 128 bytes left, manufacturer byte 10 or 12, version 0, 2, 3
    // or 5 and encoding 0 or 1.
    static bool CanLoad(qz::TStream& Stream);
    static bool CanLoad(const std::string& FileName) { return CanLoad(StaticClass(), FileName); }
    using TImageFileGraphic::CanLoad;

    // A damaged header raises qz::EInvalidGraphic before anything is
    // allocated; data that ends early raises qz::EReadError, the rows
    // decoded so far kept and the rest 0.
    void LoadFromStream(qz::TStream& Stream) override;
    // False for a manufacturer byte other than 10 and 205.
    bool ReadImageProperties(qz::TStream& Stream, std::uint32_t ImageIndex) override;
};
