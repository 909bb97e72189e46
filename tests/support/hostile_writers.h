// Hostile pictures written as a sender would make them, for the hostile
// picture tests and the benchmark of their cost: long texts in an enhanced
// metafile; progressive JPEGs of many scans, alone and as TIFF strips; TIFF
// strips and SGI rows that all point at the same bytes; a Paint Shop Pro
// channel that inflates far past its picture; PNG chunk floods; shapes of
// millions of points and floods of fonts in metafiles.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "tests/support/wmf_writer.h"

namespace qz::test {

using HostileBytes = std::vector<std::uint8_t>;

namespace hostile {

inline void PutLe(HostileBytes& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void Append(HostileBytes& out, const HostileBytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

inline void PutBe(HostileBytes& out, std::uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace hostile

using hostile::Append;
using hostile::PutBe;
using hostile::PutLe;

// One enhanced metafile record.
inline HostileBytes EmfRecord(std::uint32_t type, const HostileBytes& body) {
    HostileBytes r;
    r.reserve(8 + body.size());
    PutLe(r, type, 4);
    PutLe(r, static_cast<std::uint32_t>(8 + body.size()), 4);
    Append(r, body);
    return r;
}

// An enhanced metafile of side x side pixels at 96 per inch holding
// `records` (`count` of them), room for `handles` objects, and the end record.
inline HostileBytes Emf(int side, const HostileBytes& records, std::uint32_t count,
                        std::uint32_t handles = 2) {
    const HostileBytes end = EmfRecord(14, HostileBytes{0, 0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0});
    HostileBytes b;
    b.reserve(88 + records.size() + end.size());
    PutLe(b, 1, 4);
    PutLe(b, 88, 4);
    const auto frame = static_cast<std::uint32_t>(side * 2540 / 96);
    for (const std::uint32_t v : {0u, 0u, static_cast<std::uint32_t>(side),
                                  static_cast<std::uint32_t>(side), 0u, 0u, frame, frame})
        PutLe(b, v, 4);
    PutLe(b, 0x464D4520, 4);  // " EMF"
    PutLe(b, 0x10000, 4);
    PutLe(b, static_cast<std::uint32_t>(88 + records.size() + end.size()), 4);
    PutLe(b, count + 2, 4);
    PutLe(b, handles, 2);
    PutLe(b, 0, 2);
    for (int i = 0; i < 3; ++i)
        PutLe(b, 0, 4);
    const auto mm = static_cast<std::uint32_t>(side * 254 / 960);
    for (const std::uint32_t v :
         {static_cast<std::uint32_t>(side), static_cast<std::uint32_t>(side), mm, mm})
        PutLe(b, v, 4);
    Append(b, records);
    Append(b, end);
    return b;
}

// EMR_EXTCREATEFONTINDIRECTW of `face` at `height` turned by `escapement`,
// as object 1.
inline HostileBytes EmfFont(int height, int escapement, const std::string& face = "DejaVu Sans") {
    HostileBytes font;
    PutLe(font, 1, 4);  // object 1
    for (const int v : {height, 0, escapement, escapement, 400})
        PutLe(font, static_cast<std::uint32_t>(v), 4);
    font.insert(font.end(), {0, 0, 0, 1, 0, 0, 0, 0});
    HostileBytes name(64, 0);
    for (std::size_t i = 0; i < face.size() && i < 32; ++i)
        name[2 * i] = static_cast<std::uint8_t>(face[i]);
    Append(font, name);
    return EmfRecord(82, font);
}

// EMR_EXTTEXTOUTA of `text` at (x, y).
inline HostileBytes EmfTextOut(int x, int y, const std::string& text) {
    HostileBytes out(28, 0);  // bounds, graphics mode, scales
    PutLe(out, static_cast<std::uint32_t>(x), 4);
    PutLe(out, static_cast<std::uint32_t>(y), 4);
    PutLe(out, static_cast<std::uint32_t>(text.size()), 4);
    PutLe(out, 76, 4);      // the string after the fixed part
    out.resize(76 - 8, 0);  // options, rectangle, no spacing
    out.insert(out.end(), text.begin(), text.end());
    out.resize((out.size() + 3) / 4 * 4, 0);
    return EmfRecord(83, out);
}

// An enhanced metafile of side x side pixels at 96 per inch: a DejaVu Sans
// font of `height` turned by `escapement`, then `times` texts at (x, y).
inline HostileBytes EmfText(int side, int height, int escapement, int x, int y,
                            const std::string& text, int times = 1) {
    HostileBytes records = EmfFont(height, escapement);
    Append(records, EmfRecord(37, HostileBytes{1, 0, 0, 0}));  // EMR_SELECTOBJECT
    const HostileBytes out = EmfTextOut(x, y, text);
    for (int i = 0; i < times; ++i)
        Append(records, out);
    return Emf(side, records, static_cast<std::uint32_t>(times) + 2);
}

// An enhanced metafile of side x side pixels: a red brush, then an
// EMR_POLYGON16 (86), EMR_POLYLINE16 (87) or EMR_POLYLINETO16 (89) of `count`
// points: laps round the square (48, 48)-(52, 52), which an odd number of
// them fills, or steps to and fro along row 10. Each point costs a few
// pixels of drawing at most, but millions of them take hundreds of
// megabytes to keep.
inline HostileBytes EmfPoints(int side, std::uint32_t type, std::uint32_t count) {
    HostileBytes body(16, 0);  // bounds
    // Sized at once: the sanitizer tests refuse single allocations past
    // 32 MiB, and a vector's growth would double past it.
    body.reserve(20 + 4 * std::size_t{count});
    PutLe(body, count, 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t x = type == 89 ? 10 + i % 2 : (i % 4 == 1 || i % 4 == 2 ? 52 : 48);
        const std::uint32_t y = type == 89 ? 10 : (i % 4 >= 2 ? 52 : 48);
        PutLe(body, x | (y << 16), 4);
    }
    HostileBytes records = EmfRecord(39, {1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0});
    Append(records, EmfRecord(37, {1, 0, 0, 0}));  // EMR_SELECTOBJECT
    const HostileBytes shape = EmfRecord(type, body);
    records.reserve(records.size() + shape.size());
    Append(records, shape);
    return Emf(side, records, 3);
}

// A Windows metafile of side x side pixels: `fonts` fonts of new faces (or
// all of one face), each selected for `texts` one-letter texts off the
// canvas, then deleted.
inline HostileBytes WmfFonts(int side, int fonts, int texts, bool newFaces) {
    WmfWriter w(side, side);
    for (int i = 0; i < fonts; ++i) {
        w.Font(-12, 0, newFaces ? "Face" + std::to_string(i) : "Face");
        for (int t = 0; t < texts; ++t)
            w.Text(-1000, -1000, "A");
        w.DeleteObject(0);
    }
    return w.Bytes();
}

// The same of `fonts` new faces, one text each, as an enhanced metafile.
inline HostileBytes EmfFonts(int side, int fonts) {
    HostileBytes records;
    const HostileBytes one = {1, 0, 0, 0};
    for (int i = 0; i < fonts; ++i) {
        Append(records, EmfFont(-12, 0, "Face" + std::to_string(i)));
        Append(records, EmfRecord(37, one));  // EMR_SELECTOBJECT
        Append(records, EmfTextOut(-1000, -1000, "A"));
        Append(records, EmfRecord(40, one));  // EMR_DELETEOBJECT
    }
    return Emf(side, records, static_cast<std::uint32_t>(4 * fonts));
}

// A grey progressive JPEG of width x height and `scans` scans: a DC scan,
// then one scan for each AC coefficient in turn; past 64 the last scan again
// and again (libjpeg warns of the repeats and decodes them). One scan: a
// baseline JPEG.
inline HostileBytes ProgressiveGreyJpeg(int width, int height, int scans) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    std::vector<jpeg_scan_info> script;
    for (int k = 0; k < std::min(scans, 64); ++k) {
        jpeg_scan_info scan{};
        scan.comps_in_scan = 1;
        scan.Ss = scan.Se = k;
        script.push_back(scan);
    }
    if (scans > 1) {
        c.scan_info = script.data();
        c.num_scans = static_cast<int>(script.size());
    }
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(width));
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < width; ++x)
            row[static_cast<std::size_t>(x)] =
                static_cast<unsigned char>((x * 7 + static_cast<int>(c.next_scanline) * 3) ^ x);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    HostileBytes data(out, out + size);
    std::free(out);
    // The last scan: from its SOS marker to the end of image.
    std::size_t last = 0;
    for (std::size_t i = 0; i + 1 < data.size(); ++i) {
        if (data[i] == 0xFF && data[i + 1] == 0xDA)
            last = i;
    }
    const HostileBytes scan(data.begin() + static_cast<std::ptrdiff_t>(last), data.end() - 2);
    HostileBytes more;
    for (int k = 64; k < scans; ++k)
        Append(more, scan);
    data.insert(data.end() - 2, more.begin(), more.end());
    return data;
}

inline HostileBytes ProgressiveGreyJpeg(int side, int scans) {
    return ProgressiveGreyJpeg(side, side, scans);
}

// A little-endian TIFF of one strip of JPEG data (compression 7) holding a
// grey side x side image.
inline HostileBytes JpegTiff(int side, const HostileBytes& jpeg) {
    const auto s = static_cast<std::uint32_t>(side);
    const std::uint32_t entries[][4] = {
        {256, 4, 1, s},
        {257, 4, 1, s},
        {258, 3, 1, 8},
        {259, 3, 1, 7},
        {262, 3, 1, 1},
        {273, 4, 1, 8 + 2 + 9 * 12 + 4},  // the strip after the directory
        {277, 3, 1, 1},
        {278, 4, 1, s},
        {279, 4, 1, static_cast<std::uint32_t>(jpeg.size())},
    };
    HostileBytes b = {'I', 'I', 42, 0};
    PutLe(b, 8, 4);
    PutLe(b, 9, 2);
    for (const auto& e : entries) {
        PutLe(b, e[0], 2);
        PutLe(b, e[1], 2);
        PutLe(b, e[2], 4);
        PutLe(b, e[3], 4);
    }
    PutLe(b, 0, 4);
    Append(b, jpeg);
    return b;
}

// A little-endian TIFF of `strips` strips of `rowsPerStrip` rows, grey
// (photometric 1) of `bits` bits and one sample, compressed as `compression`
// says, whose strips all lie at the same `data`: strip k counts its bytes
// less k % `vary` (vary 1: every strip the same bytes). Strip lists are
// SHORT values while the file stays below 64 KiB, LONG beyond.
inline HostileBytes SharedStripTiff(std::uint32_t width, std::uint32_t height, int bits,
                                    int compression, std::uint32_t rowsPerStrip,
                                    std::uint32_t strips, const HostileBytes& data,
                                    std::uint32_t vary = 1) {
    constexpr int kEntries = 9;
    const std::uint32_t listsAt = 8 + 2 + kEntries * 12 + 4;
    const bool shortLists = listsAt + 4 * strips + data.size() < 0x10000;
    const std::uint32_t item = shortLists ? 2 : 4;
    const std::uint32_t countsAt = listsAt + item * strips;
    const std::uint32_t dataAt = strips == 1 ? listsAt : countsAt + item * strips;
    const std::uint32_t type = shortLists ? 3 : 4;
    // A single strip's offset and count lie in their entries.
    const std::uint32_t entries[kEntries][4] = {
        {256, 4, 1, width},
        {257, 4, 1, height},
        {258, 3, 1, static_cast<std::uint32_t>(bits)},
        {259, 3, 1, static_cast<std::uint32_t>(compression)},
        {262, 3, 1, 1},
        {273, 4, strips, strips == 1 ? dataAt : listsAt},
        {277, 3, 1, 1},
        {278, 4, 1, rowsPerStrip},
        {279, 4, strips, strips == 1 ? static_cast<std::uint32_t>(data.size()) : countsAt},
    };
    HostileBytes b = {'I', 'I', 42, 0};
    PutLe(b, 8, 4);
    PutLe(b, kEntries, 2);
    for (const auto& e : entries) {
        PutLe(b, e[0], 2);
        PutLe(b, (e[0] == 273 || e[0] == 279) && strips > 1 ? type : e[1], 2);
        PutLe(b, e[2], 4);
        PutLe(b, e[3], 4);
    }
    PutLe(b, 0, 4);
    if (strips > 1) {
        for (std::uint32_t k = 0; k < strips; ++k)
            PutLe(b, dataAt, static_cast<int>(item));
        for (std::uint32_t k = 0; k < strips; ++k)
            PutLe(b, static_cast<std::uint32_t>(data.size()) - k % vary, static_cast<int>(item));
    }
    Append(b, data);
    return b;
}

// `raw` deflated into a zlib stream: whole, or its first `cut` bytes.
inline HostileBytes Deflated(const HostileBytes& raw, std::size_t cut = SIZE_MAX) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    HostileBytes z(size);
    compress2(z.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
    z.resize(std::min<std::size_t>(size, cut));
    return z;
}

// A zlib stream of `bytes` zero bytes, made a piece at a time (it may inflate
// to gigabytes).
inline HostileBytes DeflatedZeros(std::uint64_t bytes) {
    z_stream z{};
    deflateInit(&z, 9);
    const std::vector<std::uint8_t> zeros(1 << 20, 0);
    HostileBytes out;
    std::vector<std::uint8_t> buffer(1 << 16);
    for (;;) {
        const std::uint64_t piece = std::min<std::uint64_t>(bytes, zeros.size());
        bytes -= piece;
        z.next_in = const_cast<Bytef*>(zeros.data());
        z.avail_in = static_cast<uInt>(piece);
        const int flush = bytes == 0 ? Z_FINISH : Z_NO_FLUSH;
        int result = Z_OK;
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            result = deflate(&z, flush);
            out.insert(out.end(), buffer.data(), z.next_out);
        } while (z.avail_out == 0);
        if (flush == Z_FINISH && result == Z_STREAM_END)
            break;
    }
    deflateEnd(&z);
    return out;
}

// A zlib stream of `blocks` empty stored blocks and then `raw` (what a
// picture uses): each block costs the inflater 5 bytes and makes nothing.
inline HostileBytes EmptyBlocksThen(std::uint32_t blocks, const HostileBytes& raw) {
    HostileBytes z = {0x78, 0x01};
    for (std::uint32_t i = 0; i < blocks; ++i)
        Append(z, {0x00, 0x00, 0x00, 0xFF, 0xFF});
    z.push_back(0x01);  // the last block, stored
    PutLe(z, static_cast<std::uint32_t>(raw.size()), 2);
    PutLe(z, static_cast<std::uint32_t>(~raw.size() & 0xFFFF), 2);
    Append(z, raw);
    PutBe(z, static_cast<std::uint32_t>(adler32(1, raw.data(), static_cast<uInt>(raw.size()))), 4);
    return z;
}

// A run-length SGI file of one 8-bit channel, width x rows, whose rows all
// point at one region of `region` bytes: a row of grey 128 ended by its zero
// count, then zeros.
inline HostileBytes SharedRowSgi(std::uint16_t width, std::uint16_t rows, std::uint32_t region) {
    HostileBytes b;
    PutBe(b, 474, 2);
    b.insert(b.end(), {1, 1});  // run-length, one byte a sample
    PutBe(b, 2, 2);
    PutBe(b, width, 2);
    PutBe(b, rows, 2);
    PutBe(b, 1, 2);
    b.resize(512, 0);
    const std::uint32_t at = 512 + 8 * std::uint32_t{rows};
    for (std::uint16_t r = 0; r < rows; ++r)
        PutBe(b, at, 4);
    for (std::uint16_t r = 0; r < rows; ++r)
        PutBe(b, region, 4);
    HostileBytes data;
    for (std::uint32_t left = width; left > 0;) {
        const std::uint32_t n = std::min<std::uint32_t>(left, 127);
        data.push_back(static_cast<std::uint8_t>(n));
        data.push_back(128);
        left -= n;
    }
    data.push_back(0);
    data.resize(std::max<std::size_t>(data.size(), region), 0);
    Append(b, data);
    return b;
}

// A version 5 Paint Shop Pro file of one raster layer, grey 8 bits,
// LZ77-compressed: `channels` composite channels, each declaring `unpacked`
// bytes and holding `packed`.
inline HostileBytes Psp(std::int32_t width, std::int32_t height, int channels,
                        std::uint32_t unpacked, const HostileBytes& packed) {
    auto block = [](std::uint16_t id, const HostileBytes& body) {
        HostileBytes b = {'~', 'B', 'K', 0};
        PutLe(b, id, 2);
        PutLe(b, static_cast<std::uint32_t>(body.size()), 4);
        Append(b, body);
        return b;
    };
    auto chunk = [](const HostileBytes& body) {
        HostileBytes b;
        PutLe(b, static_cast<std::uint32_t>(body.size() + 4), 4);
        Append(b, body);
        return b;
    };
    HostileBytes attributes;
    PutLe(attributes, static_cast<std::uint32_t>(width), 4);
    PutLe(attributes, static_cast<std::uint32_t>(height), 4);
    attributes.insert(attributes.end(), 9, 0);  // resolution, metric
    PutLe(attributes, 2, 2);                    // LZ77
    PutLe(attributes, 8, 2);                    // depth
    PutLe(attributes, 1, 2);
    PutLe(attributes, 0, 4);
    attributes.push_back(1);  // grey
    attributes.insert(attributes.end(), 14, 0);
    const std::string signature = "Paint Shop Pro Image File\n\x1a";
    HostileBytes b(signature.begin(), signature.end());
    b.resize(32, 0);
    PutLe(b, 5, 2);
    PutLe(b, 0, 2);
    Append(b, block(0, chunk(attributes)));
    HostileBytes info = {1, 0, 'L'};  // the name
    info.insert(info.end(), 115, 0);  // a raster layer's
    HostileBytes layer = chunk(info);
    HostileBytes count;
    PutLe(count, 1, 2);
    PutLe(count, static_cast<std::uint32_t>(channels), 2);
    Append(layer, chunk(count));
    for (int c = 0; c < channels; ++c) {
        HostileBytes head;
        PutLe(head, static_cast<std::uint32_t>(packed.size()), 4);
        PutLe(head, unpacked, 4);
        PutLe(head, 1, 2);
        PutLe(head, 0, 2);  // the composite channel
        HostileBytes body = chunk(head);
        Append(body, packed);
        Append(layer, block(5, body));
    }
    Append(b, block(3, block(4, layer)));
    return b;
}

// A PNG chunk: length, type, data, CRC.
inline void PngChunk(HostileBytes& out, const char* type, const HostileBytes& data) {
    PutBe(out, static_cast<std::uint32_t>(data.size()), 4);
    const HostileBytes typed(type, type + 4);
    Append(out, typed);
    Append(out, data);
    uLong crc = crc32(0, typed.data(), 4);
    crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    PutBe(out, static_cast<std::uint32_t>(crc), 4);
}

// A grey 8-bit PNG of side x side pixels after `chunks` gAMA chunks, each
// with a gamma of its own.
inline HostileBytes GammaFloodPng(std::uint32_t side, std::uint32_t chunks) {
    HostileBytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    HostileBytes ihdr;
    PutBe(ihdr, side, 4);
    PutBe(ihdr, side, 4);
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
    PngChunk(b, "IHDR", ihdr);
    for (std::uint32_t i = 0; i < chunks; ++i) {
        HostileBytes gamma;
        PutBe(gamma, 30000 + i % 40000, 4);
        PngChunk(b, "gAMA", gamma);
    }
    HostileBytes raw;
    for (std::uint32_t y = 0; y < side; ++y) {
        raw.push_back(0);
        for (std::uint32_t x = 0; x < side; ++x)
            raw.push_back(static_cast<std::uint8_t>(x * 7 + y));
    }
    PngChunk(b, "IDAT", Deflated(raw));
    PngChunk(b, "IEND", {});
    return b;
}

}  // namespace qz::test
