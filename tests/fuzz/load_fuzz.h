// What every reader's fuzz target does: load arbitrary bytes with one
// reader class. Every failure must be one of the library's exceptions;
// anything else (a crash, a sanitizer report, another exception, a hang) is
// a finding. What was decoded before a failure must still read back.
#pragma once

#include <cstdint>
#include <span>

#include "imaging/ImageFormats.h"
#include "platform/graphics/exceptions.h"
#include "tests/fuzz/read_back.h"

namespace fuzz {

template <class TReader>
int LoadOne(const std::uint8_t* data, std::size_t size) {
    qz::TMemoryStream stream(std::span<const std::uint8_t>(data, size));
    TReader reader;
    try {
        reader.LoadFromStream(stream);
    } catch (const qz::Exception&) {
        // Rejected; the rows decoded so far are read back below.
    }
    ReadBack(reader);
    return 0;
}

}  // namespace fuzz
