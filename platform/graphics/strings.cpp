/*
 * Formats text with a small printf-like language and keeps a mutex-guarded table of numbered
 * resource strings. For each % directive, Format reads flags, a width and a conversion letter,
 * takes the next argument in order, checks its type and pads the text. Any malformed directive
 * raises EConvertError through BadFormat.
 */
#include "platform/graphics/strings.h"

#include <map>
#include <mutex>

#include "platform/graphics/exceptions.h"

namespace qz {

namespace {

[[noreturn]] void BadFormat(std::string_view format) {
    // Built by hand: Format itself is what failed.
    throw EConvertError("Format \"" + std::string(format) +
                        "\" invalid or incompatible with argument");
}

void Pad(std::string& out, std::string_view text, std::size_t width, bool left, char fill) {
    // Text as wide as width or wider is copied whole, never cut.
    if (text.size() >= width) {
        out += text;
        return;
    }
    const std::size_t n = width - text.size();
    if (left) {
        out += text;
        out.append(n, ' ');
    } else if (fill == '0' && !text.empty() && text[0] == '-') {
        out += '-';
        out.append(n, '0');
        out += text.substr(1);
    } else {
        out.append(n, fill);
        out += text;
    }
}

struct Table {
    std::mutex lock;
    std::map<int, std::string> texts;
};

Table& TheTable() {
    static Table t;
    return t;
}

}  // namespace

std::string Format(std::string_view format, std::initializer_list<TFormatArg> args) {
    std::string out;
    auto arg = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%') {
            out += c;
            continue;
        }
        if (++i >= format.size())
            BadFormat(format);
        if (format[i] == '%') {
            out += '%';
            continue;
        }
        bool left = false;
        char fill = ' ';
        // Flags may repeat in any order; "%-05d" is left aligned and pads with spaces on the
        // right.
        for (; i < format.size() && (format[i] == '-' || format[i] == '0'); ++i) {
            if (format[i] == '-')
                left = true;
            if (format[i] == '0')
                fill = '0';
        }
        std::size_t width = 0;
        for (; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i) {
            width = width * 10 + static_cast<std::size_t>(format[i] - '0');
            // Widths above 4096 are rejected, which also keeps the accumulated value from
            // overflowing.
            if (width > 4096)
                BadFormat(format);
        }
        // A directive that runs to the end of the pattern, or finds no argument left, raises.
        // Arguments left over at the end are ignored.
        if (i >= format.size() || arg == args.end())
            BadFormat(format);
        const auto& v = arg->Value();
        ++arg;
        std::string text;
        switch (format[i]) {
            case 's':
                if (!std::holds_alternative<std::string_view>(v))
                    BadFormat(format);
                text = std::string(std::get<std::string_view>(v));
                // Strings are never zero padded, so "%05s" pads with spaces.
                fill = ' ';
                break;
            case 'd':
                if (std::holds_alternative<std::int64_t>(v)) {
                    text = std::to_string(std::get<std::int64_t>(v));
                } else if (std::holds_alternative<std::uint64_t>(v)) {
                    text = std::to_string(std::get<std::uint64_t>(v));
                } else {
                    BadFormat(format);
                }
                break;
            case 'u':
                // Also accepts a non-negative signed value; a negative one raises.
                if (std::holds_alternative<std::uint64_t>(v)) {
                    text = std::to_string(std::get<std::uint64_t>(v));
                } else if (std::holds_alternative<std::int64_t>(v) &&
                           std::get<std::int64_t>(v) >= 0) {
                    text = std::to_string(std::get<std::int64_t>(v));
                } else {
                    BadFormat(format);
                }
                break;
            case 'x': {
                std::uint64_t n = 0;
                if (std::holds_alternative<std::uint64_t>(v)) {
                    n = std::get<std::uint64_t>(v);
                } else if (std::holds_alternative<std::int64_t>(v)) {
                    // Negative values print as their two's complement: -1 gives ffffffffffffffff.
                    n = static_cast<std::uint64_t>(std::get<std::int64_t>(v));
                } else {
                    BadFormat(format);
                }
                static const char digits[] = "0123456789abcdef";
                // The do-while makes zero print as "0".
                do {
                    text.insert(text.begin(), digits[n & 15]);
                    n >>= 4;
                } while (n);
                break;
            }
            default:
                BadFormat(format);
        }
        Pad(out, text, width, left, fill);
    }
    return out;
}

void RegisterResStrings(std::span<const TResString> strings) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.lock);
    for (const TResString& s : strings)
        t.texts[s.Id] = s.Text ? s.Text : "";
}

std::string LoadResString(int id) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.texts.find(id);
    // An unknown id gives an empty string, the same as an id registered with no text.
    return it == t.texts.end() ? std::string() : it->second;
}

}  // namespace qz
