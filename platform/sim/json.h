// A small strict JSON reader (RFC 8259) that remembers the line of every value,
// so that a mistake in a hand-written air file can be reported by line and field.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz::sim::json {

struct Member;

struct Value {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    int line = 0;
    bool boolean = false;
    double number = 0;
    bool integral = false;  // the number was written without fraction or exponent
    std::string text;       // String: the decoded UTF-8 text
    std::vector<Value> items;
    std::vector<Member> members;  // Object, in file order

    // The member `name`, or nullptr.
    const Value* Find(std::string_view name) const;
};

struct Member {
    std::string key;
    Value value;
};

struct Error {
    int line = 0;
    std::string field;  // dotted path of the value being read, e.g. networks[2].ssid
    std::string message;
};

// Parses a whole document. On failure returns nullopt and fills `error`.
// Duplicate member names, trailing commas, comments and invalid UTF-8 are
// errors; a UTF-8 byte-order mark before the document is skipped, as editors
// may write one.
std::optional<Value> Parse(std::string_view text, Error& error);

}  // namespace qz::sim::json
