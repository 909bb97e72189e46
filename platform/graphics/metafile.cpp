#include "platform/graphics/metafile.h"

#include "platform/graphics/exceptions.h"

namespace qz {

TMetafile::TMetafile() = default;
TMetafile::~TMetafile() = default;

const TGraphicClass* TMetafile::StaticClass() {
    static const TGraphicClass cls{"TMetafile", TGraphic::StaticClass(), &CreateGraphic<TMetafile>,
                                   &TMetafile::CanLoad};
    return &cls;
}

const TGraphicClass* TMetafile::ClassType() const {
    return StaticClass();
}

void TMetafile::LoadFromStream(TStream&) {
    throw EInvalidGraphic("Metafiles are not read yet");
}

void TMetafile::SaveToStream(TStream& stream) {
    stream.WriteBuffer(data_.data(), static_cast<std::int64_t>(data_.size()));
}

void TMetafile::SetWidth(int width) {
    if (width < 0)
        throw EInvalidGraphic("Invalid metafile size");
    width_ = width;
}

void TMetafile::SetHeight(int height) {
    if (height < 0)
        throw EInvalidGraphic("Invalid metafile size");
    height_ = height;
}

void TMetafile::Assign(const TGraphic* source) {
    if (source == nullptr) {
        data_.clear();
        width_ = height_ = mmWidth_ = mmHeight_ = 0;
        return;
    }
    throw EInvalidGraphic("Cannot assign");
}

void TMetafile::Draw(TCanvas&, const TRect&) {}

bool TMetafile::CanLoad(TStream&) {
    return false;
}

}  // namespace qz
