// Plain Windows metafiles written record by record, as a hostile sender
// would make them: the header, then the records and the end record.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace qz::test {

using WmfBytes = std::vector<std::uint8_t>;

inline void PutLe16(WmfBytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// One record: its 16-bit parameters, then `raw` bytes (padded to a word).
inline WmfBytes WmfRecord(std::uint16_t function, std::initializer_list<int> words,
                          const WmfBytes& raw = {}) {
    WmfBytes body;
    for (const int w : words)
        PutLe16(body, static_cast<std::uint32_t>(w));
    body.insert(body.end(), raw.begin(), raw.end());
    if (body.size() % 2 != 0)
        body.push_back(0);
    WmfBytes r;
    const auto size = static_cast<std::uint32_t>(3 + body.size() / 2);
    PutLe16(r, size & 0xFFFF);
    PutLe16(r, size >> 16);
    PutLe16(r, function);
    r.insert(r.end(), body.begin(), body.end());
    return r;
}

// A metafile of a width x height window with room for `objects` objects.
class WmfWriter {
public:
    WmfWriter(int width, int height, int objects = 1) : objects_(objects) {
        Add(WmfRecord(0x020B, {0, 0}));           // SetWindowOrg
        Add(WmfRecord(0x020C, {height, width}));  // SetWindowExt
    }
    WmfWriter& Add(const WmfBytes& record, int times = 1) {
        for (int i = 0; i < times; ++i)
            records_.insert(records_.end(), record.begin(), record.end());
        return *this;
    }
    // A font of `face` at `height` turned by `escapement` tenths of a degree,
    // selected.
    WmfWriter& Font(int height, int escapement, const std::string& face = "DejaVu Sans") {
        WmfBytes raw(8, 0);
        raw.insert(raw.end(), face.begin(), face.end());
        raw.push_back(0);
        Add(WmfRecord(0x02FB, {height, 0, escapement, escapement, 400}, raw));
        return Add(WmfRecord(0x012D, {0}));
    }
    WmfWriter& Text(int x, int y, const std::string& text) {
        WmfBytes raw(text.begin(), text.end());
        if (raw.size() % 2 != 0)
            raw.push_back(0);
        PutLe16(raw, static_cast<std::uint32_t>(y));
        PutLe16(raw, static_cast<std::uint32_t>(x));
        return Add(WmfRecord(0x0521, {static_cast<int>(text.size())}, raw));
    }
    WmfWriter& Rectangle(int l, int t, int r, int b, int times = 1) {
        return Add(WmfRecord(0x041B, {b, r, t, l}), times);
    }
    WmfWriter& Ellipse(int l, int t, int r, int b, int times = 1) {
        return Add(WmfRecord(0x0418, {b, r, t, l}), times);
    }
    // A solid brush of `colour` (0x00BBGGRR), selected.
    WmfWriter& Brush(std::uint32_t colour) {
        Add(WmfRecord(0x02FC,
                      {0, static_cast<int>(colour & 0xFFFF), static_cast<int>(colour >> 16), 0}));
        return Add(WmfRecord(0x012D, {0}));
    }
    WmfWriter& DeleteObject(int index) { return Add(WmfRecord(0x01F0, {index})); }
    WmfWriter& Line(int x0, int y0, int x1, int y1) {
        Add(WmfRecord(0x0214, {y0, x0}));
        return Add(WmfRecord(0x0213, {y1, x1}));
    }
    // A 1 x 1 pixel of `colour` stretched over (x, y, w, h), copied.
    WmfWriter& StretchPixel(int x, int y, int w, int h, std::uint32_t colour, int times = 1) {
        WmfBytes dib;
        for (const std::uint32_t v : {40u, 1u, 1u}) {
            PutLe16(dib, v);
            PutLe16(dib, v >> 16);
        }
        PutLe16(dib, 1);   // planes
        PutLe16(dib, 24);  // bits
        dib.resize(dib.size() + 24, 0);
        dib.push_back(static_cast<std::uint8_t>(colour >> 16));
        dib.push_back(static_cast<std::uint8_t>(colour >> 8));
        dib.push_back(static_cast<std::uint8_t>(colour));
        dib.push_back(0);
        // StretchDIB: raster operation (SRCCOPY), usage, source and
        // destination rectangles (bottom-up order of the words).
        return Add(WmfRecord(0x0F43, {0x0020, 0x00CC, 0, 1, 1, 0, 0, h, w, y, x}, dib), times);
    }
    WmfBytes Bytes() const {
        WmfBytes out;
        const WmfBytes end = WmfRecord(0, {});
        const auto words = static_cast<std::uint32_t>((18 + records_.size() + end.size()) / 2);
        for (const std::uint32_t v : {1u, 9u, 0x0300u, words & 0xFFFF, words >> 16,
                                      static_cast<std::uint32_t>(objects_), 0u, 0u, 0u})
            PutLe16(out, v);
        out.insert(out.end(), records_.begin(), records_.end());
        out.insert(out.end(), end.begin(), end.end());
        return out;
    }

private:
    int objects_;
    WmfBytes records_;
};

}  // namespace qz::test
