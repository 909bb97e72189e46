// qzreg: the registry from the shell, in the manner of the original's `reg`.
//   qzreg query  KEY [/v NAME | /ve]
//   qzreg add    KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]
//   qzreg delete KEY [/v NAME | /ve] [/f]
// KEY starts with HKCU, HKLM, HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE. /f is
// accepted and changes nothing: nothing ever asks for confirmation. Other
// options of `reg` (/s, /se, /reg:64, ...) are refused. Exit status 0 on
// success, 1 on error with one line on stderr.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/text/ascii.h"
#include "platform/text/hex.h"

namespace {

using namespace qz::reg;

// Printed by main when /?, -h or --help is the only argument. The REG_MULTI_SZ separator is the
// two characters backslash and zero, which is the form ParseData splits on and ShowData joins
// with.
const char* const kUsage =
    "usage: qzreg query  KEY [/v NAME | /ve]\n"
    "       qzreg add    KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]\n"
    "       qzreg delete KEY [/v NAME | /ve] [/f]\n"
    "KEY: HKCU\\path or HKLM\\path (also HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE)\n"
    "/f: accepted; nothing is ever asked, so add overwrites and delete deletes at once\n"
    "TYPE: REG_SZ (default), REG_EXPAND_SZ, REG_MULTI_SZ (parts separated by \\0),\n"
    "      REG_DWORD (decimal or 0x hex), REG_BINARY and REG_NONE (hex digits)\n";

// Thrown by Parse, ParseData and Add for a bad command line or bad /t or /d text. main catches it
// and prints its text as an ERROR line with exit status 1. Failed registry calls return through
// RegError instead.
struct UsageError {
    std::string text;
};

// Returns 1 so that callers can pass its result straight back as the exit status.
int Error(const std::string& text) {
    std::fprintf(stderr, "ERROR: %s\n", text.c_str());
    return 1;
}

// The message for a failed registry call.
int RegError(long rc) {
    // Two codes get fixed messages. Any other code prints the text that LastErrorText gives.
    switch (rc) {
        case ERROR_FILE_NOT_FOUND:
            return Error("The system was unable to find the specified registry key or value.");
        case ERROR_ACCESS_DENIED:
            return Error("Access is denied.");
        default:
            return Error(LastErrorText());
    }
}

// Writes exactly text.size() bytes and adds no newline, so callers end their own text with one.
void Print(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// The same table serves both directions: TypeName maps a number to a name, and ParseType maps a
// name to a number. A type added here therefore becomes both printable and accepted by /t.
const struct {
    std::uint32_t type;
    const char* name;
} kTypes[] = {
    {REG_SZ, "REG_SZ"},       {REG_EXPAND_SZ, "REG_EXPAND_SZ"}, {REG_MULTI_SZ, "REG_MULTI_SZ"},
    {REG_DWORD, "REG_DWORD"}, {REG_BINARY, "REG_BINARY"},       {REG_NONE, "REG_NONE"},
};

std::string TypeName(std::uint32_t type) {
    for (const auto& t : kTypes) {
        if (t.type == type)
            return t.name;
    }
    // A type missing from the table shows as its decimal number after a prefix; for example, type
    // 11 prints REG_TYPE_11.
    return "REG_TYPE_" + std::to_string(type);
}

// The input is upper-cased before the compare, so "reg_dword" is accepted. An unknown name gives
// nullopt, which Add turns into a UsageError.
std::optional<std::uint32_t> ParseType(std::string_view text) {
    const std::string u = qz::AsciiUpper(text);
    for (const auto& t : kTypes) {
        if (u == t.name)
            return t.type;
    }
    return std::nullopt;
}

std::string ShowData(std::uint32_t type, const std::vector<std::uint8_t>& data) {
    // Takes the bytes from `from` up to the first NUL or the end of data. A string stored without
    // its terminating NUL is still shown whole.
    const auto text = [&](std::size_t from) {
        std::size_t to = from;
        while (to < data.size() && data[to] != 0)
            ++to;
        return std::string(data.begin() + static_cast<std::ptrdiff_t>(from),
                           data.begin() + static_cast<std::ptrdiff_t>(to));
    };
    switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ:
            return text(0);
        // Parts are joined with backslash-zero, the form ParseData reads back; for example, the
        // bytes a 00 b c 00 00 show as a\0bc. The first empty part ends the walk, so anything
        // after an embedded empty string is not shown.
        case REG_MULTI_SZ: {
            std::string out;
            for (std::size_t pos = 0; pos < data.size();) {
                const std::string part = text(pos);
                if (part.empty())
                    break;  // the list's final NUL
                if (!out.empty())
                    out += "\\0";
                out += part;
                pos += part.size() + 1;
            }
            return out;
        }
        case REG_DWORD:
            // Only exactly 4 bytes are read as a little-endian number; for example, 2A 00 00 00
            // shows 0x2a. The top byte is widened before its 24-bit shift so that bytes of 0x80
            // and above do not shift into the sign bit of int. Any other size shows as hex bytes.
            if (data.size() == 4) {
                const std::uint32_t v = data[0] | data[1] << 8 | data[2] << 16 |
                                        static_cast<std::uint32_t>(data[3]) << 24;
                char buf[16];
                std::snprintf(buf, sizeof buf, "0x%x", v);
                return buf;
            }
            return qz::BytesToHex(data);
        default:
            return qz::BytesToHex(data);
    }
}

// Turns the /d text into the bytes to store. REG_SZ and REG_EXPAND_SZ get a terminating NUL
// appended.
std::vector<std::uint8_t> ParseData(std::uint32_t type, const std::string& d) {
    std::vector<std::uint8_t> out;
    switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ:
            out.assign(d.begin(), d.end());
            out.push_back(0);
            return out;
        case REG_MULTI_SZ: {
            // Splits at each backslash-zero, ends every part with a NUL and ends the list with one
            // more NUL; for example, "a\0bc" gives 61 00 62 63 00 00. Empty text skips the loop
            // and stores a single 0 byte. An empty part, as in "a\0\0b" or a trailing "\0", is
            // refused, because ShowData would read it as the end of the list.
            for (std::size_t pos = 0; !d.empty();) {
                const auto sep = d.find("\\0", pos);
                const std::string part = d.substr(pos, sep - pos);
                if (part.empty())
                    throw UsageError{"an empty string in REG_MULTI_SZ data"};
                out.insert(out.end(), part.begin(), part.end());
                out.push_back(0);
                if (sep == std::string::npos)
                    break;
                pos = sep + 2;
            }
            out.push_back(0);
            return out;
        }
        case REG_DWORD: {
            std::uint64_t v = 0;
            const bool hex = d.size() > 2 && d[0] == '0' && (d[1] == 'x' || d[1] == 'X');
            const std::size_t start = hex ? 2 : 0;
            // At most 8 hex or 10 decimal digits are allowed, so v cannot overflow 64 bits. Ten
            // decimal digits can still exceed 32 bits (4294967296), which the range check below
            // refuses. "0x" alone is not taken as hex and then fails on the 'x'.
            bool ok = d.size() > start && d.size() - start <= (hex ? 8 : 10);
            for (std::size_t i = start; ok && i < d.size(); ++i) {
                const char c = d[i];
                int digit = -1;
                if (c >= '0' && c <= '9')
                    digit = c - '0';
                if (hex && c >= 'a' && c <= 'f')
                    digit = c - 'a' + 10;
                if (hex && c >= 'A' && c <= 'F')
                    digit = c - 'A' + 10;
                ok = digit >= 0;
                v = v * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
            }
            if (d.empty())
                ok = true;  // no /d: 0, as reg does
            if (!ok || v > 0xFFFFFFFFu) {
                throw UsageError{"invalid REG_DWORD data \"" + d +
                                 "\" (decimal or 0x hex up to 0xffffffff)"};
            }
            // Stored low byte first, the order ShowData reads; for example, 0x12345678 becomes 78
            // 56 34 12.
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
            return out;
        }
        // REG_BINARY, REG_NONE and any other type take two hex digits of either case per byte;
        // "0aFF" gives 0A FF, and empty text gives no bytes.
        default: {
            if (d.size() % 2 != 0)
                throw UsageError{"hex data needs an even number of digits"};
            for (std::size_t i = 0; i < d.size(); i += 2) {
                unsigned byte = 0;
                for (std::size_t j = i; j < i + 2; ++j) {
                    const char c = d[j];
                    unsigned n;
                    if (c >= '0' && c <= '9') {
                        n = static_cast<unsigned>(c - '0');
                    } else if (c >= 'a' && c <= 'f') {
                        n = static_cast<unsigned>(c - 'a' + 10);
                    } else if (c >= 'A' && c <= 'F') {
                        n = static_cast<unsigned>(c - 'A' + 10);
                    } else {
                        throw UsageError{"invalid hex data \"" + d + "\""};
                    }
                    byte = byte * 16 + n;
                }
                out.push_back(static_cast<std::uint8_t>(byte));
            }
            return out;
        }
    }
}

// Filled by Parse. An empty value means the command acts on the whole key, while "" names the
// default value. rootName is the long hive name used in output.
struct Args {
    std::string op;
    Hive hive = Hive::CurrentUser;
    std::string rootName;
    std::string subKey;
    std::optional<std::string> value;  // "" is the default value (/ve)
    std::optional<std::string> type;
    std::optional<std::string> data;
};

// The operation in argv[1] and the hive prefix are case-insensitive. The key is split at its first
// backslash, so "HKCU" alone leaves subKey empty. Options may start with / or -; /t and /d are
// accepted only for ADD, and /f is refused for QUERY.
Args Parse(int argc, char** argv) {
    if (argc < 3)
        throw UsageError{"Invalid syntax. Type \"qzreg /?\" for usage."};
    Args a;
    a.op = qz::AsciiUpper(argv[1]);
    if (a.op != "QUERY" && a.op != "ADD" && a.op != "DELETE") {
        throw UsageError{"Invalid operation \"" + std::string(argv[1]) +
                         "\". Valid operations are QUERY, ADD and DELETE."};
    }
    const std::string key = argv[2];
    const auto bs = key.find('\\');
    const std::string root = qz::AsciiUpper(key.substr(0, bs));
    if (root == "HKCU" || root == "HKEY_CURRENT_USER") {
        a.hive = Hive::CurrentUser;
        a.rootName = "HKEY_CURRENT_USER";
    } else if (root == "HKLM" || root == "HKEY_LOCAL_MACHINE") {
        a.hive = Hive::LocalMachine;
        a.rootName = "HKEY_LOCAL_MACHINE";
    } else {
        throw UsageError{"Invalid key name \"" + key + "\" (start it with HKCU or HKLM)."};
    }
    if (bs != std::string::npos)
        a.subKey = key.substr(bs + 1);

    bool ve = false;
    for (int i = 3; i < argc; ++i) {
        std::string opt = argv[i];
        if (opt.size() < 2 || (opt[0] != '/' && opt[0] != '-')) {
            throw UsageError{"Invalid syntax at \"" + opt + "\"."};
        }
        opt = qz::AsciiUpper(opt.substr(1));
        // Consumes the following argument as this option's value and advances i past it, so that
        // the value is not parsed as an option.
        const auto next = [&]() -> std::string {
            if (i + 1 >= argc)
                throw UsageError{"/" + opt + " needs a value."};
            return argv[++i];
        };
        if (opt == "V") {
            a.value = next();
        } else if (opt == "VE") {
            ve = true;
        } else if (opt == "T" && a.op == "ADD") {
            a.type = next();
        } else if (opt == "D" && a.op == "ADD") {
            a.data = next();
        } else if (opt == "F" && a.op != "QUERY") {
            // Nothing is ever asked, so nothing to force.
        } else {
            const char* valid = a.op == "QUERY" ? "/v NAME, /ve"
                                : a.op == "ADD" ? "/v NAME, /ve, /t TYPE, /d DATA, /f"
                                                : "/v NAME, /ve, /f";
            throw UsageError{"Invalid option \"" + std::string(argv[i]) + "\" for " + a.op +
                             " (this qzreg takes " + valid + ")."};
        }
    }
    if (ve && a.value)
        throw UsageError{"/v and /ve exclude each other."};
    if (ve)
        a.value = "";
    // Data without a name goes to the default value.
    if (!a.value && (a.type || a.data))
        a.value = "";
    return a;
}

// Built from the path that the opened HKey carries, not from the key text as typed.
std::string FullName(const Args& a, const HKey& key) {
    return key.path.empty() ? a.rootName : a.rootName + "\\" + key.path;
}

std::string ValueLine(const std::string& name, std::uint32_t type,
                      const std::vector<std::uint8_t>& data) {
    return "    " + (name.empty() ? std::string("(Default)") : name) + "    " + TypeName(type) +
           "    " + ShowData(type, data) + "\n";
}

// The value's name as first written, found among the key's values.
std::string StoredName(const HKey& key, const std::string& name) {
    std::string stored;
    // Compares case-insensitively and stops at the first enumeration call that does not succeed.
    // When no value matches, the name is returned as typed.
    for (std::uint32_t i = 0; RegEnumValue(key, i, stored, nullptr, nullptr) == ERROR_SUCCESS;
         ++i) {
        if (qz::AsciiUpper(stored) == qz::AsciiUpper(name))
            return stored;
    }
    return name;
}

// With a value it prints one line for it. Otherwise it prints every value, then a blank line, then
// the full name of each subkey. Everything is collected in out first, so a failure partway prints
// nothing on stdout.
int Query(const Args& a) {
    HKey key;
    if (const long rc = RegOpenKeyEx(a.hive, a.subKey, key); rc != ERROR_SUCCESS) {
        return RegError(rc);
    }
    std::string out = "\n" + FullName(a, key) + "\n";
    if (a.value) {
        std::uint32_t type = 0;
        std::vector<std::uint8_t> data;
        if (const long rc = RegQueryValueBytes(key, *a.value, &type, data); rc != ERROR_SUCCESS) {
            return RegError(rc);
        }
        Print(out + ValueLine(StoredName(key, *a.value), type, data) + "\n");
        return 0;
    }
    long rc = ERROR_SUCCESS;
    for (std::uint32_t i = 0;; ++i) {
        std::string name;
        std::uint32_t type = 0;
        std::vector<std::uint8_t> data;
        rc = RegEnumValue(key, i, name, &type, &data);
        if (rc != ERROR_SUCCESS)
            break;
        out += ValueLine(name, type, data);
    }
    // Only ERROR_NO_MORE_ITEMS counts as a normal end of the enumeration; any other code is
    // reported as an error.
    if (rc != ERROR_NO_MORE_ITEMS)
        return RegError(rc);
    out += "\n";
    for (std::uint32_t i = 0;; ++i) {
        std::string name;
        rc = RegEnumKey(key, i, name);
        if (rc != ERROR_SUCCESS)
            break;
        out += FullName(a, key) + "\\" + name + "\n";
    }
    if (rc != ERROR_NO_MORE_ITEMS)
        return RegError(rc);
    Print(out);
    return 0;
}

// /t and /d are parsed before the key is created, so bad text throws UsageError without touching
// the registry. With none of /v, /ve, /t or /d, only the key is created.
int Add(const Args& a) {
    std::uint32_t type = REG_SZ;
    if (a.type) {
        const auto t = ParseType(*a.type);
        if (!t)
            throw UsageError{"Invalid type \"" + *a.type + "\"."};
        type = *t;
    }
    std::vector<std::uint8_t> data;
    // Parse gives a value whenever /t or /d was given, so no data given on the command line is
    // skipped here. A value with no /d stores the empty form of its type.
    if (a.value)
        data = ParseData(type, a.data.value_or(""));
    HKey key;
    if (const long rc = RegCreateKey(a.hive, a.subKey, key); rc != ERROR_SUCCESS) {
        return RegError(rc);
    }
    if (a.value) {
        const long rc = RegSetValueEx(key, *a.value, type, data.data(),
                                      static_cast<std::uint32_t>(data.size()));
        if (rc != ERROR_SUCCESS)
            return RegError(rc);
    }
    Print("The operation completed successfully.\n");
    return 0;
}

// With /v or /ve it deletes that single value from the opened key; otherwise it deletes the key
// named by subKey. Both paths report success in the same words.
int Delete(const Args& a) {
    long rc;
    if (a.value) {
        HKey key;
        rc = RegOpenKeyEx(a.hive, a.subKey, key);
        if (rc == ERROR_SUCCESS)
            rc = RegDeleteValue(key, *a.value);
    } else {
        rc = RegDeleteKey(a.hive, a.subKey);
    }
    if (rc != ERROR_SUCCESS)
        return RegError(rc);
    Print("The operation completed successfully.\n");
    return 0;
}

}  // namespace

// Help is shown only when it is the sole argument. Any other use, including too few arguments,
// goes through Parse.
int main(int argc, char** argv) {
    if (argc == 2 && (std::string_view(argv[1]) == "/?" || std::string_view(argv[1]) == "-h" ||
                      std::string_view(argv[1]) == "--help")) {
        Print(kUsage);
        return 0;
    }
    try {
        const Args a = Parse(argc, argv);
        if (a.op == "QUERY")
            return Query(a);
        if (a.op == "ADD")
            return Add(a);
        return Delete(a);
    } catch (const UsageError& e) {
        return Error(e.text);
    }
}
