// libjpeg's fatal errors end in error_exit, which must not return. This
// manager jumps back to the setjmp of the caller, which must hold no objects
// with destructors between it and libjpeg (keep such callers small C-style
// functions) and reports the failure with the message kept here.
#pragma once

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

namespace qz {

struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

extern "C" {
inline void QzJpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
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
    err.message[0] = '\0';
    return pub;
}

}  // namespace qz
