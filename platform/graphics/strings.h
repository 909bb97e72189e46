// Message texts: a table of strings by number, where libraries keep their
// messages, and Format, which fills in their arguments.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace qz {

// One argument of Format: a text or an integer.
class TFormatArg {
public:
    TFormatArg(const char* s) : value_(std::string_view(s ? s : "")) {}
    TFormatArg(std::string_view s) : value_(s) {}
    TFormatArg(const std::string& s) : value_(std::string_view(s)) {}
    TFormatArg(int v) : value_(static_cast<std::int64_t>(v)) {}
    TFormatArg(long v) : value_(static_cast<std::int64_t>(v)) {}
    TFormatArg(long long v) : value_(static_cast<std::int64_t>(v)) {}
    TFormatArg(unsigned v) : value_(static_cast<std::uint64_t>(v)) {}
    TFormatArg(unsigned long v) : value_(static_cast<std::uint64_t>(v)) {}
    TFormatArg(unsigned long long v) : value_(static_cast<std::uint64_t>(v)) {}

    const std::variant<std::string_view, std::int64_t, std::uint64_t>& Value() const {
        return value_;
    }

private:
    std::variant<std::string_view, std::int64_t, std::uint64_t> value_;
};

// Fills the arguments into `format`, in order. Conversions: %s (text), %d
// (signed integer), %u (unsigned integer), %x (lower-case hexadecimal) and %%
// (a percent sign), each with an optional '-' (left-align), '0' (zero-pad)
// and a width: "%-8s", "%04x". A conversion without an argument, an argument
// of the wrong kind or an unknown conversion raises EConvertError.
std::string Format(std::string_view format, std::initializer_list<TFormatArg> args);

// One entry of a string table.
struct TResString {
    int Id;
    const char* Text;
};

// Adds entries to the process-wide string table. An id registered again gets
// the later text.
void RegisterResStrings(std::span<const TResString> strings);

// The text registered under `id`; empty when there is none.
std::string LoadResString(int id);

// The graphics layer's own messages.
namespace msg {
inline constexpr const char* ReadError = "Stream read error";
inline constexpr const char* WriteError = "Stream write error";
inline constexpr const char* InvalidStreamPosition = "Invalid stream position";
inline constexpr const char* FOpenError = "Cannot open file \"%s\": %s";
inline constexpr const char* FCreateError = "Cannot create file \"%s\": %s";
inline constexpr const char* OutOfResources = "Out of system resources";
inline constexpr const char* BitmapTooLarge =
    "Bitmap of %u x %u pixels is too large (%u bytes allowed)";
inline constexpr const char* DecodeTooLarge =
    "Picture is too large to decode within the %u bytes of memory allowed";
inline constexpr const char* DecodePixelsTooLarge =
    "Picture is too large to decode within the %u pixels allowed";
inline constexpr const char* DecodeWorkTooLarge =
    "Picture is damaged: decoding it would take more than the %u units of work allowed";
inline constexpr const char* InvalidBitmapSize = "Invalid bitmap size";
inline constexpr const char* InvalidPixelFormat = "Invalid pixel format";
inline constexpr const char* ScanLineOutOfRange = "Scan line index out of range";
inline constexpr const char* InvalidBitmap = "Bitmap image is not valid";
inline constexpr const char* UnknownExtension = "Unknown picture file extension (.%s)";
inline constexpr const char* CannotAssign = "Cannot assign a %s to a %s";
inline constexpr const char* InvalidMetafile = "Metafile is not valid: %s";
inline constexpr const char* MetafileWorkSpent =
    "Metafile is damaged: drawing it would touch more than %u pixels; %u records were not played";
inline constexpr const char* InvalidJpeg = "JPEG error: %s";
inline constexpr const char* JpegSaveNotSupported = "Saving JPEG images is not supported";
}  // namespace msg

}  // namespace qz
