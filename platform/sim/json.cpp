/*
 * Reads a whole JSON text into a tree of Value nodes, using a recursive-descent Parser that walks
 * a string_view by byte position and counts newlines as it skips whitespace, so that each Value
 * records the line it starts on. Parse strips a leading byte-order mark, resets the caller's Error
 * and runs Parser::Document, which reads one value and refuses any text after it. ParseValue
 * dispatches on the first character to the object, array, string, literal and number readers,
 * which recurse back through it with a field path and a nesting depth. Each reader reports trouble
 * through Fail and returns false, so the failure unwinds to Document and becomes nullopt.
 */
#include "platform/sim/json.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <unordered_set>

namespace qz::sim::json {

// A linear scan in file order that returns the first member whose key matches. Objects built by
// Parse never hold two members with the same name, since ParseObject refuses duplicates.
const Value* Value::Find(std::string_view name) const {
    for (const auto& [key, value] : members) {
        if (key == name)
            return &value;
    }
    return nullptr;
}

namespace {

// The deepest nesting accepted. The root value is at depth 0 and each object or array adds one, so
// a value at depth 65 is refused before it is read; this bounds the recursion through ParseValue.
constexpr int kMaxDepth = 64;

// Holds the text, the read position pos_ and the current line line_. One instance reads one
// document, because pos_ and line_ are never rewound.
class Parser {
public:
    Parser(std::string_view text, Error& error) : s_(text), error_(error) {}

    // Leading whitespace is skipped so that pos_ rests on the character ParseValue dispatches on.
    // Trailing whitespace is skipped too, so only non-space text after the value is an error; for
    // example "{} {}" fails at the second brace.
    std::optional<Value> Document() {
        SkipSpace();
        Value v;
        if (!ParseValue(v, "", 0))
            return std::nullopt;
        SkipSpace();
        if (pos_ != s_.size())
            return Fail("", "unexpected text after the end of the document");
        return v;
    }

private:
    // Writes line, field and message into the shared Error only while no message is set yet. The
    // first, innermost failure therefore survives, and callers further up the recursion return
    // without overwriting it; this is why Parse clears the Error before each run.
    std::nullopt_t Fail(const std::string& field, std::string message) {
        if (error_.message.empty()) {
            error_.line = line_;
            error_.field = field;
            error_.message = std::move(message);
        }
        return std::nullopt;
    }

    // Same as Fail, but returns false for the bool-returning readers.
    bool Failed(const std::string& field, std::string message) {
        Fail(field, std::move(message));
        return false;
    }

    // Advances over space, tab, CR and LF, and counts each LF as a new line. Strings refuse raw
    // control characters, so these are the only newlines in the text and line_ stays exact.
    void SkipSpace() {
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (c == '\n') {
                ++line_;
            } else if (c != ' ' && c != '\t' && c != '\r') {
                return;
            }
            ++pos_;
        }
    }

    // Precondition: pos_ is on the first character of a value, with whitespace already skipped.
    // v.line is set before reading, so an object or array reports the line of its opening bracket.
    bool ParseValue(Value& v, const std::string& path, int depth) {
        if (depth > kMaxDepth)
            return Failed(path, "nested too deeply");
        if (pos_ >= s_.size())
            return Failed(path, "unexpected end of file, a value is missing");
        v.line = line_;
        const char c = s_[pos_];
        switch (c) {
            case '{':
                return ParseObject(v, path, depth);
            case '[':
                return ParseArray(v, path, depth);
            case '"':
                v.type = Value::Type::String;
                return ParseString(v.text, path);
            // Only the first letter chooses the literal. Literal then checks the whole word, so
            // "tru" fails as an unknown word.
            case 't':
                v.type = Value::Type::Bool;
                v.boolean = true;
                return Literal("true", path);
            case 'f':
                v.type = Value::Type::Bool;
                return Literal("false", path);
            case 'n':
                v.type = Value::Type::Null;
                return Literal("null", path);
            default:
                if (c == '-' || (c >= '0' && c <= '9'))
                    return ParseNumber(v, path);
                return Failed(path, std::string("unexpected character '") + c + "'");
        }
    }

    // substr clamps at the end of the text, so a truncated word such as "nul" compares unequal
    // instead of reading past s_. Letters after a complete word, as in "trueish", are left for the
    // caller, which then fails on them.
    bool Literal(std::string_view word, const std::string& path) {
        if (s_.substr(pos_, word.size()) != word)
            return Failed(path, "unknown word");
        pos_ += word.size();
        return true;
    }

    // Precondition: pos_ is on '{'. A member is appended only after its value parses, so a failure
    // leaves v partly filled, and Document then discards it.
    bool ParseObject(Value& v, const std::string& path, int depth) {
        v.type = Value::Type::Object;
        ++pos_;
        SkipSpace();
        if (pos_ < s_.size() && s_[pos_] == '}') {
            ++pos_;
            return true;
        }
        // A set, so that an object of many members is not read in quadratic time.
        std::unordered_set<std::string> seen;
        for (;;) {
            SkipSpace();
            if (pos_ >= s_.size() || s_[pos_] != '"') {
                return Failed(path, "expected a member name in double quotes");
            }
            std::string key;
            if (!ParseString(key, path))
                return false;
            // The field path of this member. A root member is just its key; a nested one is joined
            // with a dot, so key "ssid" under "networks[2]" gives "networks[2].ssid".
            const std::string child = path.empty() ? key : path + "." + key;
            // insert returns false when the key is already present, so the second "a" in
            // {"a":1,"a":2} fails here before its value is read.
            if (!seen.insert(key).second)
                return Failed(child, "member given twice");
            SkipSpace();
            if (pos_ >= s_.size() || s_[pos_] != ':')
                return Failed(child, "expected ':'");
            ++pos_;
            SkipSpace();
            Value member;
            if (!ParseValue(member, child, depth + 1))
                return false;
            v.members.push_back(Member{std::move(key), std::move(member)});
            SkipSpace();
            // A comma must be followed by another member; a '}' right after it is refused as a
            // trailing comma.
            if (pos_ < s_.size() && s_[pos_] == ',') {
                ++pos_;
                SkipSpace();
                if (pos_ < s_.size() && s_[pos_] == '}') {
                    return Failed(child, "comma before '}'");
                }
                continue;
            }
            if (pos_ < s_.size() && s_[pos_] == '}') {
                ++pos_;
                return true;
            }
            return Failed(child, "expected ',' or '}' after the value");
        }
    }

    // Precondition: pos_ is on '['. Items are pushed in order, so the current count is the index
    // of the next item.
    bool ParseArray(Value& v, const std::string& path, int depth) {
        v.type = Value::Type::Array;
        ++pos_;
        SkipSpace();
        if (pos_ < s_.size() && s_[pos_] == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            SkipSpace();
            // The path of the item about to be read. For example, the third item under "networks"
            // is "networks[2]", and an item of a root array is "[0]" because path is empty.
            const std::string child = path + "[" + std::to_string(v.items.size()) + "]";
            Value item;
            if (!ParseValue(item, child, depth + 1))
                return false;
            v.items.push_back(std::move(item));
            SkipSpace();
            if (pos_ < s_.size() && s_[pos_] == ',') {
                ++pos_;
                SkipSpace();
                if (pos_ < s_.size() && s_[pos_] == ']')
                    return Failed(child, "comma before ']'");
                continue;
            }
            if (pos_ < s_.size() && s_[pos_] == ']') {
                ++pos_;
                return true;
            }
            return Failed(child, "expected ',' or ']' after the value");
        }
    }

    // Encodes a code point already checked to be at most 0x10FFFF and not a surrogate into 1 to 4
    // bytes. For example, 0xE9 is below 0x800, so it gives 0xC0|3 = 0xC3 followed by 0x80|0x29 =
    // 0xA9.
    static void AppendUtf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // Reads exactly four hex digits of either case into out, most significant first. The length
    // check comes first, so the loop never indexes past s_.
    bool Hex4(std::uint32_t& out, const std::string& path) {
        if (s_.size() - pos_ < 4)
            return Failed(path, "incomplete \\u escape");
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = s_[pos_++];
            out <<= 4;
            if (c >= '0' && c <= '9') {
                out |= static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                out |= static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                out |= static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return Failed(path, "bad hex digit in \\u escape");
            }
        }
        return true;
    }

    // Checks one UTF-8 sequence starting at pos_ and copies it.
    bool CopyUtf8(std::string& out, const std::string& path) {
        // The lead byte fixes how many continuation bytes follow. 0xC0 and 0xC1 are refused
        // outright because they can only start overlong two-byte forms, and bytes above 0xF4
        // because they start code points past 0x10FFFF.
        const auto b0 = static_cast<unsigned char>(s_[pos_]);
        int extra = 0;
        std::uint32_t cp = 0;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            extra = 1;
            cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            extra = 2;
            cp = b0 & 0x0F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            extra = 3;
            cp = b0 & 0x07;
        } else {
            return Failed(path, "text is not valid UTF-8");
        }
        // A sequence needs extra + 1 bytes from pos_, so this fails when only extra bytes or fewer
        // remain, for example a lone 0xC3 at the end of the text.
        if (s_.size() - pos_ <= static_cast<std::size_t>(extra)) {
            return Failed(path, "text is not valid UTF-8");
        }
        for (int i = 1; i <= extra; ++i) {
            const auto b = static_cast<unsigned char>(s_[pos_ + i]);
            if ((b & 0xC0) != 0x80)
                return Failed(path, "text is not valid UTF-8");
            cp = (cp << 6) | (b & 0x3F);
        }
        // Refuses encodings longer than needed, surrogates and values past the Unicode range. For
        // example, E0 80 80 decodes to 0 (overlong), ED A0 80 to 0xD800 (surrogate) and F4 90 80
        // 80 to 0x110000.
        const bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return Failed(path, "text is not valid UTF-8");
        }
        // The checked bytes are copied unchanged, not re-encoded from cp.
        out.append(s_.substr(pos_, static_cast<std::size_t>(extra) + 1));
        pos_ += static_cast<std::size_t>(extra) + 1;
        return true;
    }

    // Precondition: pos_ is on the opening quote. Decodes escapes into out and leaves pos_ just
    // after the closing quote.
    bool ParseString(std::string& out, const std::string& path) {
        ++pos_;  // opening quote
        for (;;) {
            if (pos_ >= s_.size())
                return Failed(path, "text without its closing '\"'");
            const char c = s_[pos_];
            if (c == '"') {
                ++pos_;
                return true;
            }
            // Raw bytes below 0x20 are not allowed inside a string. A raw newline is reported as
            // an unclosed string; any other control byte is reported as a control character.
            if (static_cast<unsigned char>(c) < 0x20) {
                return Failed(path, c == '\n' ? "text without its closing '\"'"
                                              : "control character inside a text");
            }
            if (c == '\\') {
                if (++pos_ >= s_.size())
                    return Failed(path, "text without its closing '\"'");
                const char e = s_[pos_++];
                switch (e) {
                    case '"':
                    case '\\':
                    case '/':
                        out += e;
                        break;
                    case 'b':
                        out += '\b';
                        break;
                    case 'f':
                        out += '\f';
                        break;
                    case 'n':
                        out += '\n';
                        break;
                    case 'r':
                        out += '\r';
                        break;
                    case 't':
                        out += '\t';
                        break;
                    case 'u': {
                        std::uint32_t cp = 0;
                        if (!Hex4(cp, path))
                            return false;
                        if (cp >= 0xD800 && cp <= 0xDBFF) {
                            std::uint32_t low = 0;
                            if (s_.substr(pos_, 2) != "\\u") {
                                return Failed(path, "lone surrogate in \\u escape");
                            }
                            pos_ += 2;
                            if (!Hex4(low, path))
                                return false;
                            if (low < 0xDC00 || low > 0xDFFF) {
                                return Failed(path, "lone surrogate in \\u escape");
                            }
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                            return Failed(path, "lone surrogate in \\u escape");
                        }
                        AppendUtf8(out, cp);
                        break;
                    }
                    default:
                        return Failed(path, std::string("unknown escape '\\") + e + "'");
                }
                continue;
            }
            // A non-ASCII byte is validated together with its whole sequence by CopyUtf8, which
            // advances pos_ itself.
            if (static_cast<unsigned char>(c) >= 0x80) {
                if (!CopyUtf8(out, path))
                    return false;
                continue;
            }
            out += c;
            ++pos_;
        }
    }

    // Follows the JSON number grammar: an optional minus, then a single 0 or digits not starting
    // with 0, then an optional fraction and an optional exponent, each needing at least one digit.
    // integral records that neither a fraction nor an exponent appeared, so "5" is integral but
    // "5.0" and "5e0" are not.
    bool ParseNumber(Value& v, const std::string& path) {
        const std::size_t start = pos_;
        bool integral = true;
        if (s_[pos_] == '-')
            ++pos_;
        auto digits = [&] {
            const std::size_t from = pos_;
            while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9')
                ++pos_;
            return pos_ - from;
        };
        if (pos_ >= s_.size())
            return Failed(path, "malformed number");
        // A leading 0 is taken alone. If a digit follows, as in "01", the fraction and exponent
        // checks pass over it, and the check after them reports the leading zero.
        if (s_[pos_] == '0') {
            ++pos_;
        } else if (digits() == 0) {
            return Failed(path, "malformed number");
        }
        if (pos_ < s_.size() && s_[pos_] == '.') {
            ++pos_;
            integral = false;
            if (digits() == 0)
                return Failed(path, "malformed number");
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            ++pos_;
            integral = false;
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-'))
                ++pos_;
            if (digits() == 0)
                return Failed(path, "malformed number");
        }
        if (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
            return Failed(path, "malformed number (leading zero)");
        }
        // The number is copied into a std::string because strtod needs a terminated string, and s_
        // may continue past the number. errno is cleared first so that an ERANGE left by an
        // earlier call is not taken as this call's.
        const std::string text(s_.substr(start, pos_ - start));
        errno = 0;
        v.type = Value::Type::Number;
        v.number = std::strtod(text.c_str(), nullptr);
        // When strtod reports ERANGE, as for 1e999, the number is refused.
        if (errno == ERANGE)
            return Failed(path, "number out of range");
        v.integral = integral;
        return true;
    }

    // A view of the text being read; the caller's buffer must outlive the Parser.
    std::string_view s_;
    // The caller-owned error record, written only through Fail.
    Error& error_;
    std::size_t pos_ = 0;
    // The current line, starting at 1 and advanced only in SkipSpace.
    int line_ = 1;
};

}  // namespace

// error is reset first because Fail writes only into an empty message. The three-byte byte-order
// mark is dropped before parsing, so it is not read as a value.
std::optional<Value> Parse(std::string_view text, Error& error) {
    error = Error{};
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    Parser p(text, error);
    return p.Document();
}

}  // namespace qz::sim::json
