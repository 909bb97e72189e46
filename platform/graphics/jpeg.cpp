#include "platform/graphics/jpeg.h"

#include <cstring>
#include <memory>
#include <vector>

#include "platform/graphics/exceptions.h"
#include "platform/graphics/jpeg_error.h"
#include "platform/graphics/strings.h"

namespace qz {

namespace {

// libjpeg's fatal errors jump back to the C-style functions below (see
// jpeg_error.h), and those report failure to the caller, which raises.
// Warnings are not shown: the original's decoder did not show them either.
extern "C" void OnJpegMessage(j_common_ptr) {}

struct Job {
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    bool created = false;
    bool cmyk = false;
    Job() {
        std::memset(&cinfo, 0, sizeof cinfo);
        std::memset(&err, 0, sizeof err);
    }
    ~Job() {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
};

__attribute__((noinline)) bool ReadHeader(Job* job, const unsigned char* data, unsigned long size) {
    job->cinfo.err = InstallJpegErrorManager(job->err, OnJpegMessage);
    if (setjmp(job->err.jump))
        return false;
    jpeg_create_decompress(&job->cinfo);
    job->created = true;
    jpeg_mem_src(&job->cinfo, data, size);
    jpeg_read_header(&job->cinfo, TRUE);
    switch (job->cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE:
            job->cinfo.out_color_space = JCS_GRAYSCALE;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            job->cinfo.out_color_space = JCS_CMYK;
            job->cmyk = true;
            break;
        default:
            job->cinfo.out_color_space = JCS_EXT_BGR;
    }
    return true;
}

__attribute__((noinline)) bool StartDecompress(Job* job) {
    if (setjmp(job->err.jump))
        return false;
    jpeg_start_decompress(&job->cinfo);
    return true;
}

// rows[y] is scan line y of the bitmap; `cmykRow` holds 4 bytes per pixel.
__attribute__((noinline)) bool ReadRows(Job* job, unsigned char** rows, unsigned char* cmykRow) {
    if (setjmp(job->err.jump))
        return false;
    jpeg_decompress_struct* c = &job->cinfo;
    while (c->output_scanline < c->output_height) {
        const JDIMENSION y = c->output_scanline;
        JSAMPROW target = job->cmyk ? cmykRow : rows[y];
        if (jpeg_read_scanlines(c, &target, 1) != 1)
            break;
        if (job->cmyk) {
            // Adobe's files store the inks inverted; others plainly.
            const int invert = c->saw_Adobe_marker ? 0 : 255;
            unsigned char* out = rows[y];
            for (JDIMENSION x = 0; x < c->output_width; ++x) {
                const int cy = cmykRow[4 * x] ^ invert, m = cmykRow[4 * x + 1] ^ invert,
                          ye = cmykRow[4 * x + 2] ^ invert, k = cmykRow[4 * x + 3] ^ invert;
                out[3 * x] = static_cast<unsigned char>(ye * k / 255);
                out[3 * x + 1] = static_cast<unsigned char>(m * k / 255);
                out[3 * x + 2] = static_cast<unsigned char>(cy * k / 255);
            }
        }
    }
    jpeg_finish_decompress(c);
    return true;
}

}  // namespace

const TGraphicClass* TJPEGImage::StaticClass() {
    static const TGraphicClass cls{"TJPEGImage", TBitmap::StaticClass(),
                                   &CreateGraphic<TJPEGImage>};
    return &cls;
}

const TGraphicClass* TJPEGImage::ClassType() const {
    return StaticClass();
}

void TJPEGImage::LoadFromStream(TStream& stream) {
    const std::int64_t left = stream.Size() - stream.Position();
    std::vector<unsigned char> data(static_cast<std::size_t>(left > 0 ? left : 0));
    stream.ReadBuffer(data.data(), static_cast<std::int64_t>(data.size()));

    auto job = std::make_unique<Job>();
    auto fail = [&] { throw EInvalidGraphic(Format(msg::InvalidJpeg, {job->err.message})); };
    if (!ReadHeader(job.get(), data.data(), data.size()))
        fail();
    // libjpeg may hold the whole image (progressive files): refuse sizes the
    // bitmap could not take before it allocates anything.
    const std::uint64_t bytes =
        static_cast<std::uint64_t>(BytesPerScanLine(job->cinfo.image_width, 32)) *
        job->cinfo.image_height;
    if (bytes > BitmapSizeLimit()) {
        throw EOutOfResources(
            Format(msg::BitmapTooLarge,
                   {job->cinfo.image_width, job->cinfo.image_height, BitmapSizeLimit()}));
    }
    if (!StartDecompress(job.get()))
        fail();

    const jpeg_decompress_struct& c = job->cinfo;
    const bool grey = c.out_color_space == JCS_GRAYSCALE;
    if (c.output_width > 0x7FFFFFFF || c.output_height > 0x7FFFFFFF ||
        c.output_components != (grey        ? 1
                                : job->cmyk ? 4
                                            : 3)) {
        std::strcpy(job->err.message, "unsupported component layout");
        fail();
    }
    TBitmap image;
    image.SetPixelFormat(grey ? pf8bit : pf24bit);
    image.SetSize(static_cast<int>(c.output_width), static_cast<int>(c.output_height));
    if (grey) {
        TPaletteEntry levels[256];
        for (int i = 0; i < 256; ++i) {
            const auto v = static_cast<std::uint8_t>(i);
            levels[i] = {v, v, v, 0};
        }
        image.SetPalette(CreatePalette(levels));
    }
    std::vector<unsigned char*> rows(c.output_height);
    for (JDIMENSION y = 0; y < c.output_height; ++y) {
        rows[y] = static_cast<unsigned char*>(image.ScanLine(static_cast<int>(y)));
    }
    std::vector<unsigned char> cmykRow(job->cmyk ? static_cast<std::size_t>(c.output_width) * 4
                                                 : 0);
    if (!ReadRows(job.get(), rows.data(), cmykRow.data()))
        fail();
    TakeImage(image);
}

void TJPEGImage::SaveToStream(TStream&) {
    throw EInvalidGraphicOperation(msg::JpegSaveNotSupported);
}

}  // namespace qz
