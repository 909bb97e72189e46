#include "platform/graphics/jpeg.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

#include "platform/graphics/exceptions.h"
#include "platform/graphics/jpeg_error.h"
#include "platform/graphics/strings.h"

namespace qz {

namespace {

// libjpeg's fatal errors jump back to the C-style functions below (see
// jpeg_error.h), and those report failure to the caller, which raises.

struct Job {
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    bool created = false;
    bool cmyk = false;
    char warning[JMSG_LENGTH_MAX] = {};
    Job() {
        std::memset(&cinfo, 0, sizeof cinfo);
        std::memset(&err, 0, sizeof err);
        cinfo.client_data = this;
    }
    ~Job() {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
};

// Warnings (libjpeg passes only the first of a load here) are not shown,
// as the original's decoder did not show them, but kept for the caller.
extern "C" void OnJpegMessage(j_common_ptr cinfo) {
    auto* job = static_cast<Job*>(cinfo->client_data);
    if (!job->warning[0])
        (*cinfo->err->format_message)(cinfo, job->warning);
}

// Whether libjpeg gave up for want of memory: with max_memory_to_use set,
// image-sized buffers beyond it need a backing store, which is not there.
bool OutOfMemory(const Job& job) {
    return job.err.pub.msg_code == JERR_NO_BACKING_STORE ||
           job.err.pub.msg_code == JERR_OUT_OF_MEMORY;
}

__attribute__((noinline)) bool ReadHeader(Job* job, const unsigned char* data, unsigned long size) {
    job->cinfo.err = InstallJpegErrorManager(job->err, OnJpegMessage);
    if (setjmp(job->err.jump))
        return false;
    jpeg_create_decompress(&job->cinfo);
    job->created = true;
    BoundJpegScans(job->cinfo, job->err);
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
    TDecodeBudget load;
    const std::int64_t left = stream.Size() - stream.Position();
    const TBudgetReservation input(static_cast<std::uint64_t>(left > 0 ? left : 0));
    std::vector<unsigned char> data(static_cast<std::size_t>(left > 0 ? left : 0));
    stream.ReadBuffer(data.data(), static_cast<std::int64_t>(data.size()));

    auto job = std::make_unique<Job>();
    auto fail = [&] {
        if (OutOfMemory(*job))
            throw EInvalidGraphic(Format(msg::DecodeTooLarge, {TDecodeBudget::Limit()}));
        throw EInvalidGraphic(Format(msg::InvalidJpeg, {job->err.message}));
    };
    if (!ReadHeader(job.get(), data.data(), data.size()))
        fail();

    // The bitmap (at full scale the output size is the frame's) is counted
    // first; what is left of the budget bounds libjpeg's own buffers, which
    // for progressive files hold the whole image's coefficients. It is only
    // allocated once libjpeg has accepted the tables and frame, so damaged
    // files fail before a large allocation.
    const jpeg_decompress_struct& c = job->cinfo;
    const bool grey = c.out_color_space == JCS_GRAYSCALE;
    const TPixelFormat format = grey ? pf8bit : pf24bit;
    TBudgetReservation bitmapCounted(
        static_cast<std::uint64_t>(BytesPerScanLine(c.image_width, BitsPerPixel(format))) *
        c.image_height);
    const TBudgetReservation rowTable(std::uint64_t{c.image_height} * sizeof(unsigned char*) +
                                      (job->cmyk ? std::uint64_t{c.image_width} * 4 : 0));
    job->cinfo.mem->max_memory_to_use =
        static_cast<long>(std::min<std::uint64_t>(TDecodeBudget::Available(), LONG_MAX));
    if (job->cinfo.mem->max_memory_to_use == 0)
        throw EInvalidGraphic(Format(msg::DecodeTooLarge, {TDecodeBudget::Limit()}));
    if (!StartDecompress(job.get()))
        fail();
    if (c.output_width != c.image_width || c.output_height != c.image_height ||
        c.output_components != (grey        ? 1
                                : job->cmyk ? 4
                                            : 3)) {
        std::strcpy(job->err.message, "unsupported component layout");
        fail();
    }
    // The bitmap counts itself from here.
    bitmapCounted.Resize(0);
    TBitmap image;
    image.SetPixelFormat(format);
    image.SetSize(static_cast<int>(c.image_width), static_cast<int>(c.image_height));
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
    warning_ = job->warning;
}

void TJPEGImage::SaveToStream(TStream&) {
    throw EInvalidGraphicOperation(msg::JpegSaveNotSupported);
}

}  // namespace qz
