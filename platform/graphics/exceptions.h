// The errors of the graphics layer. Every one carries a Latin-1 message that
// is shown to the user as it is; catch qz::Exception for all of them.
#pragma once

#include <exception>
#include <string>

namespace qz {

// The general exception class: a message and nothing else.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const { return message_; }

private:
    std::string message_;
};

// A picture's data is not valid for its format (the picture facility's
// invalid-graphic error); every image reader reports bad files with it, and
// pictures too large for the decode budget (budget.h).
class EInvalidGraphic : public Exception {
    using Exception::Exception;
};

// An operation the graphic cannot perform in its state (for example a scan
// line outside the bitmap).
class EInvalidGraphicOperation : public Exception {
    using Exception::Exception;
};

// Stream failures. EReadError: fewer bytes than asked for by ReadBuffer;
// EWriteError: a write that did not store everything; EFOpenError and
// EFCreateError: a file that could not be opened or created (the message
// names the file).
class EStreamError : public Exception {
    using Exception::Exception;
};
class EReadError : public EStreamError {
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
    using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
    using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
    using EStreamError::EStreamError;
};

// A request for more memory than the graphics layer allows (see
// SetBitmapSizeLimit) or than the system can give.
class EOutOfResources : public Exception {
    using Exception::Exception;
};

// The silent exception: ends an operation without an error message.
class EAbort : public Exception {
    using Exception::Exception;
};

// A format string that does not fit its arguments (see Format).
class EConvertError : public Exception {
    using Exception::Exception;
};

}  // namespace qz
