// The 8-bit YCbCr conversion against libjpeg's own: the same decoded YCbCr
// samples, once converted by libjpeg and once by the colour manager.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "imaging/ImageColor.h"

namespace {

// Side of the square test picture in pixels, so there are 8 by 8 blocks of 8 pixels each way.
constexpr int kSize = 64;

std::vector<unsigned char> EncodeTestPicture() {
    std::vector<unsigned char> rgb(kSize * kSize * 3);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            unsigned char* p = &rgb[(y * kSize + x) * 3];
            // Saturated colours and sharp edges reach far into Cb and Cr.
            p[0] = static_cast<unsigned char>(((x / 8) % 2) ? 255 : x * 4);
            p[1] = static_cast<unsigned char>(((y / 8) % 3) == 0 ? 0 : y * 4);
            p[2] = static_cast<unsigned char>((x + y) % 16 < 8 ? 255 - x * 2 : 0);
        }
    }
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = kSize;
    c.image_height = kSize;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    // With every component sampled at 1 by 1, Cb and Cr are stored at full size. Both decodes then
    // differ only in the colour conversion, not in upsampling.
    for (int i = 0; i < 3; ++i)
        c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = &rgb[c.next_scanline * kSize * 3];
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    // The bytes are copied out before the compressor is destroyed. The buffer that jpeg_mem_dest
    // allocated is then released with free.
    std::vector<unsigned char> file(out, out + size);
    jpeg_destroy_compress(&c);
    std::free(out);
    return file;
}

std::vector<unsigned char> Decode(const std::vector<unsigned char>& file, J_COLOR_SPACE space) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), file.size());
    jpeg_read_header(&d, TRUE);
    // Set between reading the header and starting. With JCS_YCbCr, libjpeg hands back the stored
    // samples. With JCS_RGB, it converts them itself.
    d.out_color_space = space;
    jpeg_start_decompress(&d);
    // Both colour spaces give three bytes per pixel, so the two decodes line up byte for byte.
    std::vector<unsigned char> pixels(d.output_width * d.output_height * 3);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = &pixels[d.output_scanline * d.output_width * 3];
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return pixels;
}

TEST(YCbCrTest, EightBitConversionIsWithinOneOfLibjpeg) {
    const std::vector<unsigned char> file = EncodeTestPicture();
    const std::vector<unsigned char> ycc = Decode(file, JCS_YCbCr);
    const std::vector<unsigned char> rgb = Decode(file, JCS_RGB);
    ASSERT_EQ(ycc.size(), rgb.size());

    // Cr is every third byte, starting at index 2. The bounds check that the picture spans a wide
    // Cr range, so the comparison covers more than near-grey colours.
    int lowCr = 255, highCr = 0;
    for (std::size_t i = 2; i < ycc.size(); i += 3) {
        lowCr = std::min<int>(lowCr, ycc[i]);
        highCr = std::max<int>(highCr, ycc[i]);
    }
    EXPECT_LT(lowCr, 80);
    EXPECT_GT(highCr, 200);

    TColorManager cm;
    cm.SetSourceColorScheme(csYCbCr);
    cm.SetTargetColorScheme(csRGB);
    std::vector<unsigned char> ours(ycc.size());
    // The whole picture goes through as one row of 4096 interleaved pixels.
    cm.ConvertRow({ycc.data()}, ours.data(), static_cast<std::uint32_t>(ycc.size() / 3), 0xFF);
    int worst = 0;
    for (std::size_t i = 0; i < ours.size(); ++i)
        worst = std::max(worst, std::abs(ours[i] - rgb[i]));
    EXPECT_LE(worst, 1);
}

}  // namespace
