// JPEG-compressed TIFF strips through libjpeg, fed from memory, each strip's
// header checked against the image's description.
#include <algorithm>
#include <climits>
#include <cstring>

#include "imaging/ImageCompression.h"
#include "imaging/ImageFormats.h"
#include "platform/graphics/budget.h"
#include "platform/graphics/jpeg_error.h"
#include "platform/graphics/strings.h"
// After jpeglib.h, which it needs.
#include <jerror.h>

namespace {

constexpr const char* kStripSize = "Improper JPEG strip/tile size.";
constexpr const char* kComponentCount = "Improper JPEG component count.";
constexpr const char* kPrecision = "Improper JPEG data precision.";
constexpr const char* kSampling = "Improper JPEG sampling factors.";
constexpr const char* kFractional = "Fractional JPEG scanline unsupported.";
constexpr const char* kBogusTables = "Bogus JPEG tables field.";
constexpr const char* kEndOfInput = "JPEG decompression error. Unexpected end of input.";
constexpr const char* kWarning = "Warning";

}  // namespace

struct TTIFFJPEGDecoder::TJob {
    jpeg_decompress_struct cinfo;
    qz::JpegErrorManager err;
    jpeg_source_mgr source;
    bool created = false;
    const JOCTET* data = nullptr;
    std::size_t size = 0;
    // Scans of the strip counted as the load's work, and whether the work
    // allowance stopped the decode.
    int scansCounted = 0;
    bool pastWork = false;

    TJob() {
        std::memset(&cinfo, 0, sizeof cinfo);
        std::memset(&err, 0, sizeof err);
        std::memset(&source, 0, sizeof source);
    }
    ~TJob() {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
};

namespace {

using TJob = TTIFFJPEGDecoder::TJob;

TJob* JobOf(j_decompress_ptr cinfo) {
    return static_cast<TJob*>(cinfo->client_data);
}

extern "C" void OnMessage(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    ImageWarning(text, kWarning);
}

extern "C" void InitSource(j_decompress_ptr cinfo) {
    TJob* job = JobOf(cinfo);
    cinfo->src->next_input_byte = job->data;
    cinfo->src->bytes_in_buffer = job->size;
}

// The data ended: warn, and let libjpeg see the end of the image.
extern "C" boolean FillInputBuffer(j_decompress_ptr cinfo) {
    static const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};
    ImageWarning(kEndOfInput, kWarning);
    cinfo->src->next_input_byte = kEndOfImage;
    cinfo->src->bytes_in_buffer = 2;
    return TRUE;
}

extern "C" void SkipInputData(j_decompress_ptr cinfo, long count) {
    if (count <= 0)
        return;
    if (static_cast<unsigned long>(count) > cinfo->src->bytes_in_buffer) {
        FillInputBuffer(cinfo);
        return;
    }
    cinfo->src->next_input_byte += count;
    cinfo->src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

extern "C" void TermSource(j_decompress_ptr) {}

// Each scan is a pass over the coefficients of the components it codes: work
// no byte count sees, counted as the load's (strips may repeat a stream of
// many scans, each within the limit of scans a stream). Past the allowance
// the decode ends through libjpeg's error exit.
extern "C" void OnScanProgress(j_common_ptr cinfo) {
    qz::QzJpegScanMonitor(cinfo);
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    TJob* job = JobOf(d);
    if (d->input_scan_number <= job->scansCounted)
        return;
    job->scansCounted = d->input_scan_number;
    std::uint64_t coefficients = 0;
    for (int i = 0; i < d->comps_in_scan; ++i) {
        const jpeg_component_info* c = d->cur_comp_info[i];
        coefficients += std::uint64_t{c->width_in_blocks} * c->height_in_blocks * DCTSIZE2;
    }
    if (!qz::TDecodeBudget::TryWork(coefficients)) {
        job->pastWork = true;
        (*cinfo->err->error_exit)(cinfo);
    }
}

// A decode that libjpeg ended: the work allowance's error when that ended
// it, else libjpeg's message.
[[noreturn]] void RaiseJobError(TJob* job) {
    if (job->pastWork)
        qz::TDecodeBudget::RaisePastWork();
    CompressionError(job->err.message);
}

// The functions below call libjpeg under a setjmp and hold nothing with a
// destructor; each returns false when libjpeg failed (message in job->err).

__attribute__((noinline)) bool JobCreate(TJob* job) {
    job->cinfo.err = qz::InstallJpegErrorManager(job->err, OnMessage);
    if (setjmp(job->err.jump))
        return false;
    jpeg_create_decompress(&job->cinfo);
    job->created = true;
    qz::BoundJpegScans(job->cinfo, job->err);
    job->err.progress.progress_monitor = OnScanProgress;
    job->cinfo.client_data = job;
    job->source.init_source = InitSource;
    job->source.fill_input_buffer = FillInputBuffer;
    job->source.skip_input_data = SkipInputData;
    job->source.resync_to_restart = jpeg_resync_to_restart;
    job->source.term_source = TermSource;
    job->cinfo.src = &job->source;
    return true;
}

__attribute__((noinline)) bool JobReadHeader(TJob* job, bool requireImage, int* result) {
    if (setjmp(job->err.jump))
        return false;
    // Back to idle, keeping the tables read so far.
    jpeg_abort_decompress(&job->cinfo);
    job->source.bytes_in_buffer = 0;
    job->source.next_input_byte = nullptr;
    *result = jpeg_read_header(&job->cinfo, requireImage ? TRUE : FALSE);
    return true;
}

__attribute__((noinline)) bool JobCalcOutput(TJob* job) {
    if (setjmp(job->err.jump))
        return false;
    jpeg_calc_output_dimensions(&job->cinfo);
    return true;
}

__attribute__((noinline)) bool JobStart(TJob* job) {
    if (setjmp(job->err.jump))
        return false;
    jpeg_start_decompress(&job->cinfo);
    return true;
}

// Reads up to `rows` scan lines `stride` apart and counts them in *done; then
// finishes, or aborts when lines are left (finishing would be an error).
__attribute__((noinline)) bool JobReadRows(TJob* job, std::uint8_t* target, std::size_t stride,
                                           JDIMENSION rows, JDIMENSION* done) {
    if (setjmp(job->err.jump)) {
        jpeg_abort_decompress(&job->cinfo);
        return false;
    }
    jpeg_decompress_struct* c = &job->cinfo;
    while (*done < rows && c->output_scanline < c->output_height) {
        JSAMPROW row = target + *done * stride;
        if (jpeg_read_scanlines(c, &row, 1) != 1)
            break;
        ++*done;
    }
    if (c->output_scanline < c->output_height)
        jpeg_abort_decompress(c);
    else
        jpeg_finish_decompress(c);
    return true;
}

}  // namespace

TTIFFJPEGDecoder::TTIFFJPEGDecoder(const TImageProperties& Properties) : properties_(Properties) {}

TTIFFJPEGDecoder::~TTIFFJPEGDecoder() = default;

void TTIFFJPEGDecoder::DecodeInit() {
    job_ = std::make_unique<TJob>();
    if (!JobCreate(job_.get()))
        CompressionError(job_->err.message);
    const TImageProperties& p = properties_;
    horizontalSubsampling_ = p.YCbCrSubSampling.size() >= 2 ? p.YCbCrSubSampling[0] : 1;
    verticalSubsampling_ = p.YCbCrSubSampling.size() >= 2 ? p.YCbCrSubSampling[1] : 1;
    for (int s : {horizontalSubsampling_, verticalSubsampling_}) {
        if (s != 1 && s != 2 && s != 4)
            CompressionError(kSampling);
    }
    if (!p.JPEGTables.empty()) {
        job_->data = p.JPEGTables.data();
        job_->size = p.JPEGTables.size();
        int result = 0;
        if (!JobReadHeader(job_.get(), false, &result))
            CompressionError(job_->err.message);
        if (result != JPEG_HEADER_TABLES_ONLY)
            CompressionError(kBogusTables);
    }
}

void TTIFFJPEGDecoder::DecodeEnd() {
    job_.reset();
}

void TTIFFJPEGDecoder::Decode(const void*& Source, void*& Dest, std::int32_t PackedSize,
                              std::int32_t UnpackedSize) {
    SetProgress(0, 0);
    if (!job_)
        DecodeInit();
    const TImageProperties& p = properties_;
    // A tile has no row stride of its own here, and a stride of 0 has no rows.
    const std::size_t stride = p.BytesPerLine;
    if (p.Options.Contains(ioTiled) || stride == 0)
        CompressionError(kStripSize);

    TJob* job = job_.get();
    job->data = static_cast<const JOCTET*>(Source);
    job->size = PackedSize > 0 ? static_cast<std::size_t>(PackedSize) : 0;
    job->scansCounted = 0;
    int result = 0;
    if (!JobReadHeader(job, true, &result))
        RaiseJobError(job);

    std::uint32_t width = p.Width;
    std::uint32_t height = p.CurrentRow < p.Height ? p.Height - p.CurrentRow : 0;
    if (!p.RowsPerStrip.empty())
        height = std::min(height, p.RowsPerStrip[0]);
    if (p.PlanarConfig == 2 && p.CurrentStrip == p.StripCount) {
        width = (width + horizontalSubsampling_ - 1) / horizontalSubsampling_;
        height = (height + verticalSubsampling_ - 1) / verticalSubsampling_;
    }
    jpeg_decompress_struct& c = job->cinfo;
    if (c.image_width != width || c.image_height != height)
        CompressionError(kStripSize);
    if (c.num_components != (p.PlanarConfig == 1 ? p.SamplesPerPixel : 1))
        CompressionError(kComponentCount);
    if (c.data_precision != p.BitsPerSample)
        CompressionError(kPrecision);
    for (int i = 0; i < c.num_components; ++i) {
        const bool first = i == 0 && p.PlanarConfig == 1;
        const int h = first ? horizontalSubsampling_ : 1, v = first ? verticalSubsampling_ : 1;
        if (c.comp_info[i].h_samp_factor != h || c.comp_info[i].v_samp_factor != v)
            CompressionError(kSampling);
    }

    // The TIFF description says what the components are; libjpeg's guess
    // from markers would refuse plain grey and RGB strips.
    if (c.num_components == 1) {
        c.jpeg_color_space = JCS_GRAYSCALE;
        c.out_color_space = JCS_GRAYSCALE;
    } else if (c.num_components == 3) {
        if (p.ColorScheme == csYCbCr)
            c.jpeg_color_space = JCS_YCbCr;
        else if (p.ColorScheme == csRGB || p.ColorScheme == csBGR)
            c.jpeg_color_space = JCS_RGB;
        c.out_color_space = JCS_EXT_BGR;
    }
    c.raw_data_out = FALSE;
    if (!JobCalcOutput(job))
        CompressionError(job->err.message);
    if (static_cast<std::uint64_t>(c.output_width) * c.output_components > stride)
        CompressionError(kStripSize);

    const std::size_t unpacked = UnpackedSize > 0 ? static_cast<std::size_t>(UnpackedSize) : 0;
    if (unpacked % stride != 0)
        CompressionError(kFractional);
    // libjpeg's own buffers (a progressive strip's coefficients) get what is
    // left of the decode budget.
    c.mem->max_memory_to_use =
        static_cast<long>(std::min<std::uint64_t>(qz::TDecodeBudget::Available(), LONG_MAX));
    if (!JobStart(job)) {
        const int code = job->err.pub.msg_code;
        if (!job->pastWork && (code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY)) {
            throw qz::EInvalidGraphic(
                qz::Format(qz::msg::DecodeTooLarge, {qz::TDecodeBudget::Limit()}));
        }
        RaiseJobError(job);
    }
    JDIMENSION done = 0;
    const auto rows = static_cast<JDIMENSION>(unpacked / stride);
    const bool ok = JobReadRows(job, static_cast<std::uint8_t*>(Dest), stride, rows, &done);
    if (!ok)
        RaiseJobError(job);
    SetProgress(PackedSize, static_cast<std::int64_t>(done) * static_cast<std::int64_t>(stride));
}
