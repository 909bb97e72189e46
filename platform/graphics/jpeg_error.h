// libjpeg's fatal errors end in error_exit, which must not return. This
// manager jumps back to the setjmp of the caller, which must hold no objects
// with destructors between it and libjpeg (keep such callers small C-style
// functions) and reports the failure with the message kept here.
//
// Every JPEG decoder also bounds the number of scans (BoundJpegScans). Each
// scan of a progressive or multi-scan image is a pass over the coefficients
// of the whole image, however few bytes it takes: a scan of nothing but end
// of band runs is a few bytes, so a file of a few hundred kilobytes could
// repeat one scan thousands of times over a large image, minutes of work in
// jpeg_start_decompress that no memory budget sees. Encoders write far fewer:
// libjpeg's own progressive scripts take 10 scans for colour and 6 a
// component otherwise (60 for the most components a frame may have), and
// encoders that search for the smallest script try a few dozen at most.
// 100 leaves room for hand-made scripts while a scan flood of a large image
// stays within seconds.
#pragma once

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

namespace qz {

// The most scans a JPEG may have; one more is refused with libjpeg's error
// exit and the message of kJpegTooManyScans.
inline constexpr int MaxJpegScans = 100;

struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    jpeg_progress_mgr progress;
};

// This layer's own message codes, after libjpeg's (its add-on table).
enum : int { kJpegTooManyScans = 1000 };
inline const char* const kJpegAddonMessages[] = {
    "JPEG image has more than %d scans",
    nullptr,
};

extern "C" {
inline void QzJpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Called by libjpeg before each step of reading the data: the scan being
// read is input_scan_number.
inline void QzJpegScanMonitor(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor)
        return;
    const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > MaxJpegScans) {
        cinfo->err->msg_code = kJpegTooManyScans;
        cinfo->err->msg_parm.i[0] = MaxJpegScans;
        (*cinfo->err->error_exit)(cinfo);
    }
}
}

// Sets up `err` as libjpeg's standard manager with the jumping error exit and
// the given message output (warnings and traces), and returns it for
// cinfo.err.
inline jpeg_error_mgr* InstallJpegErrorManager(JpegErrorManager& err,
                                               void (*output)(j_common_ptr)) {
    jpeg_error_mgr* pub = jpeg_std_error(&err.pub);
    err.pub.error_exit = QzJpegErrorExit;
    err.pub.output_message = output;
    err.pub.addon_message_table = kJpegAddonMessages;
    err.pub.first_addon_message = kJpegTooManyScans;
    err.pub.last_addon_message = kJpegTooManyScans;
    err.message[0] = '\0';
    return pub;
}

// Refuses, through the error manager `err` installed on `cinfo`, a JPEG of
// more than MaxJpegScans scans.
inline void BoundJpegScans(jpeg_decompress_struct& cinfo, JpegErrorManager& err) {
    err.progress = jpeg_progress_mgr{};
    err.progress.progress_monitor = QzJpegScanMonitor;
    cinfo.progress = &err.progress;
}

}  // namespace qz
