// The settings store over an INI file or a registry key.
#include <QStandardPaths>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/framework/application.h"
#include "platform/registry/registry.h"
#include "platform/text/ascii.h"
#include "platform/text/qtext.h"
#include "trayicon/NcCommon.h"

namespace fs = std::filesystem;
using qz::ini::EIniFileException;
using qz::ini::ERegistryException;

namespace {

// Entry i is the bit set for TNcRegAccessKey value i. RegAccessMask ORs together the entries of
// the keys present in the set.
constexpr std::uint32_t kAccessMasks[10] = {0x1,  0x2,     0x4,     0x8,     0x10,
                                            0x20, 0x20019, 0x20006, 0x20019, 0xF003F};
// Indexed by regKey_, only to name the root in an error message. Values of 7 or more print
// "(unknown root)".
constexpr const char* kRootNames[7] = {
    "HKEY_CLASSES_ROOT",     "HKEY_CURRENT_USER",   "HKEY_LOCAL_MACHINE", "HKEY_USERS",
    "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA"};

std::string Replace(std::string s, char from, char to) {
    std::replace(s.begin(), s.end(), from, to);
    return s;
}

// The variable is used only when it holds an absolute path. Otherwise the fallback goes under
// HOME: with HOME=/home/u and XDG_CONFIG_HOME unset this gives /home/u/.config. With HOME also
// unset it gives "/.config".
std::string EnvOr(const char* name, const char* fallbackUnderHome) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v == '/')
        return v;
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/" + fallbackUnderHome;
}

// The special folder's path; empty unless the system is NT 5 or later, the
// first to have them all.
std::string SpecialFolderPath(TNcSpecialFolder folder) {
    const auto v = qz::osinfo::QueryOsVersion();
    if (!v || v->platformId != 2 || v->major <= 4)
        return {};
    // Only these four folders have a path. Any other gives an empty string, which CheckAccess
    // treats like sfNone.
    switch (folder) {
        case sfUserAppDataRoaming:
            return EnvOr("XDG_CONFIG_HOME", ".config");
        case sfUserAppDataLocal:
            return EnvOr("XDG_DATA_HOME", ".local/share");
        case sfUserDocuments:
            return qz::ToLatin1(
                QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        case sfProgramData:
            return qz::reg::StoreDir();
        default:
            return {};
    }
}

// `rel` appended to `base` (a leading separator does not leave it), refused
// when it climbs out.
fs::path Under(const fs::path& base, const fs::path& rel, const std::string& given) {
    // For base /data, rel "/sub/a" becomes /data/sub/a, because relative_path drops the leading
    // "/". Rel "../x" normalises to /x, whose path relative to /data starts with "..", so it
    // throws. The base itself gives ".", which is accepted.
    const fs::path b = base.lexically_normal();
    const fs::path full = (base / rel.relative_path()).lexically_normal();
    const fs::path back = full.lexically_relative(b);
    if (back.empty() || *back.begin() == "..")
        throw EIniFileException("Settings file path \"" + given +
                                "\" leaves the settings folder \"" + base.string() + "\"");
    return full;
}

// Replaces any existing extension: "app.exe" becomes "app.ini" and "settings" becomes
// "settings.ini".
fs::path WithIni(fs::path p) {
    p.replace_extension(".ini");
    return p;
}

}  // namespace

std::uint32_t RegAccessMask(TNcRegAccess access) {
    std::uint32_t mask = 0;
    for (int i = 0; i < 10; ++i) {
        if (access.Contains(static_cast<TNcRegAccessKey>(i)))
            mask |= kAccessMasks[i];
    }
    return mask;
}

TNcRegIniFile::TNcRegIniFile(QObject* owner) : qz::Component(owner) {}

TNcRegIniFile::~TNcRegIniFile() {
    Destroying();
}

// Until CheckAccess runs, this returns the path as last set. Afterwards it returns what that path
// resolved to.
std::string TNcRegIniFile::Path() const {
    return outOfDate_ ? path_ : resolved_;
}

// This only flags the store as stale. The next CheckAccess, reached through any read or write,
// rebuilds it.
void TNcRegIniFile::Changed() {
    outOfDate_ = true;
}

void TNcRegIniFile::SetPath(const std::string& value) {
    // The comparison is with Path(), so setting the already-resolved string changes nothing and
    // forces no rebuild.
    if (value == Path())
        return;
    path_ = value;
    Changed();
}

void TNcRegIniFile::SetPathType(TNcPathType value) {
    if (value != pathType_) {
        pathType_ = value;
        Changed();
    }
}

void TNcRegIniFile::SetRegKey(TNcRegKey value) {
    if (value != regKey_) {
        regKey_ = value;
        Changed();
    }
}

void TNcRegIniFile::SetRegAccess(TNcRegAccess value) {
    if (value != regAccess_) {
        regAccess_ = value;
        Changed();
    }
}

void TNcRegIniFile::SetSpecialFolder(TNcSpecialFolder value) {
    if (value != specialFolder_) {
        specialFolder_ = value;
        Changed();
    }
}

// Does nothing unless a setting changed. Both stores are dropped first. If resolving throws,
// neither store exists and outOfDate_ stays true, so the next call tries again.
void TNcRegIniFile::CheckAccess() {
    if (!outOfDate_)
        return;
    ini_.reset();
    registry_.reset();
    // Always from the caller's Path: the resolved one would nest the folder
    // (or the registry's root) again.
    const fs::path program(qz::osinfo::ProgramPath());
    if (pathType_ == ptIniFile) {
        // Backslashes become '/' so that filesystem::path splits folder and file names.
        const std::string given = Replace(path_, '\\', '/');
        const fs::path rel(given);
        const std::string special =
            specialFolder_ == sfNone ? std::string() : SpecialFolderPath(specialFolder_);
        fs::path p;
        // With a special folder, the given folder part (or "." if there is none) goes under it and
        // is created. The file takes the given name, or the program's stem, with ".ini". For
        // example, "Sub\\app" with the roaming folder gives <XDG_CONFIG_HOME>/Sub/app.ini.
        if (!special.empty()) {
            const fs::path dir =
                Under(special, rel.parent_path().empty() ? "." : rel.parent_path(), path_);
            std::error_code ec;
            fs::create_directories(dir, ec);
            if (ec)
                throw EIniFileException("Cannot make settings folder \"" + dir.string() +
                                        "\": " + ec.message());
            p = WithIni(dir / (rel.filename().empty() ? program.stem() : rel.filename()));
        } else if (given.empty()) {
            p = WithIni(program);
        } else if (!rel.has_parent_path()) {
            p = WithIni(Under(program.parent_path(), rel, path_));
        } else {
            // A path with a folder is the caller's own choice, used as
            // given: absolute, or relative to the working directory.
            p = rel;
        }
        ini_ = std::make_unique<qz::ini::IniFile>(p.string());
        resolved_ = p.string();
    } else {
        std::string p = Replace(path_, '/', '\\');
        if (p.empty()) {
            const std::string& title = qz::Application::Instance().Title();
            p = "\\Software\\Temp\\" + (title.empty() ? program.stem().string() : title);
        }
        // Only these two hives are supported. Any other root throws before a store is built.
        if (regKey_ != hkeyCurrentUser && regKey_ != hkeyLocalMachine)
            throw ERegistryException(std::string("Cannot open key ") +
                                     (regKey_ < 7 ? kRootNames[regKey_] : "(unknown root)") + p +
                                     ": only HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE are kept");
        registry_ = std::make_unique<qz::ini::RegIniFile>(
            regKey_ == hkeyCurrentUser ? qz::reg::Hive::CurrentUser : qz::reg::Hive::LocalMachine,
            p, RegAccessMask(regAccess_));
        resolved_ = p;
    }
    // Cleared only after a store was built successfully.
    outOfDate_ = false;
}

// Each forwarding method below goes through here, so any of them can throw from CheckAccess. After
// success exactly one store exists.
qz::ini::CustomIniFile& TNcRegIniFile::Store() {
    CheckAccess();
    if (registry_)
        return *registry_;
    return *ini_;
}

bool TNcRegIniFile::SectionExists(std::string_view section) {
    return Store().SectionExists(section);
}
bool TNcRegIniFile::ValueExists(std::string_view section, std::string_view ident) {
    return Store().ValueExists(section, ident);
}
bool TNcRegIniFile::ReadBool(std::string_view section, std::string_view ident, bool def) {
    return Store().ReadBool(section, ident, def);
}
void TNcRegIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
    Store().WriteBool(section, ident, value);
}
int TNcRegIniFile::ReadInteger(std::string_view section, std::string_view ident, int def) {
    return Store().ReadInteger(section, ident, def);
}
void TNcRegIniFile::WriteInteger(std::string_view section, std::string_view ident, int value) {
    Store().WriteInteger(section, ident, value);
}
std::string TNcRegIniFile::ReadString(std::string_view section, std::string_view ident,
                                      std::string_view def) {
    return Store().ReadString(section, ident, def);
}
void TNcRegIniFile::WriteString(std::string_view section, std::string_view ident,
                                std::string_view value) {
    Store().WriteString(section, ident, value);
}
double TNcRegIniFile::ReadFloat(std::string_view section, std::string_view ident, double def) {
    return Store().ReadFloat(section, ident, def);
}
void TNcRegIniFile::WriteFloat(std::string_view section, std::string_view ident, double value) {
    Store().WriteFloat(section, ident, value);
}
qz::ini::TDateTime TNcRegIniFile::ReadDate(std::string_view section, std::string_view ident,
                                           qz::ini::TDateTime def) {
    return Store().ReadDate(section, ident, def);
}
void TNcRegIniFile::WriteDate(std::string_view section, std::string_view ident,
                              qz::ini::TDateTime value) {
    Store().WriteDate(section, ident, value);
}
qz::ini::TDateTime TNcRegIniFile::ReadTime(std::string_view section, std::string_view ident,
                                           qz::ini::TDateTime def) {
    return Store().ReadTime(section, ident, def);
}
void TNcRegIniFile::WriteTime(std::string_view section, std::string_view ident,
                              qz::ini::TDateTime value) {
    Store().WriteTime(section, ident, value);
}
qz::ini::TDateTime TNcRegIniFile::ReadDateTime(std::string_view section, std::string_view ident,
                                               qz::ini::TDateTime def) {
    return Store().ReadDateTime(section, ident, def);
}
void TNcRegIniFile::WriteDateTime(std::string_view section, std::string_view ident,
                                  qz::ini::TDateTime value) {
    Store().WriteDateTime(section, ident, value);
}
int TNcRegIniFile::ReadBinaryStream(std::string_view section, std::string_view ident,
                                    std::vector<std::uint8_t>& data) {
    return Store().ReadBinaryStream(section, ident, data);
}
void TNcRegIniFile::WriteBinaryStream(std::string_view section, std::string_view ident,
                                      const std::vector<std::uint8_t>& data) {
    Store().WriteBinaryStream(section, ident, data);
}
void TNcRegIniFile::ReadSection(std::string_view section, std::vector<std::string>& names) {
    Store().ReadSection(section, names);
}
void TNcRegIniFile::ReadSections(std::vector<std::string>& sections) {
    Store().ReadSections(sections);
}
void TNcRegIniFile::EraseSection(std::string_view section) {
    Store().EraseSection(section);
}
void TNcRegIniFile::DeleteKey(std::string_view section, std::string_view ident) {
    Store().DeleteKey(section, ident);
}

// INI stores answer directly. For the registry, values are enumerated by hand, and each one is
// appended to lines as "name=value" without clearing lines first.
void TNcRegIniFile::ReadSectionValues(std::string_view section, std::vector<std::string>& lines) {
    CheckAccess();
    if (ini_) {
        ini_->ReadSectionValues(section, lines);
        return;
    }
    // Fails early when the configured access lacks KEY_QUERY_VALUE, rather than failing on the
    // query.
    if ((RegAccessMask(regAccess_) & qz::ini::KEY_QUERY_VALUE) == 0)
        throw ERegistryException("Cannot read key " + registry_->KeyName(section) +
                                 ": the access it was opened with lacks that right");
    // Exactly one backslash joins the key and section: "\\Software\\X" with "Main" gives
    // "\\Software\\X\\Main".
    const std::string key = !resolved_.empty() && resolved_.back() == '\\'
                                ? resolved_ + std::string(section)
                                : resolved_ + "\\" + std::string(section);
    qz::reg::HKey k;
    // A section key that does not exist leaves lines unchanged and raises no error.
    if (qz::reg::RegOpenKeyEx(registry_->Hive(), key, k) != qz::reg::ERROR_SUCCESS)
        return;
    std::vector<std::string> names;
    std::string name;
    // Enumeration stops at the first index that does not return success.
    for (std::uint32_t i = 0;
         qz::reg::RegEnumValue(k, i, name, nullptr, nullptr) == qz::reg::ERROR_SUCCESS; ++i)
        names.push_back(name);
    // Names are sorted ignoring ASCII case, so the order does not depend on how the registry
    // returns them.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return qz::AsciiLower(a) < qz::AsciiLower(b);
    });
    for (const std::string& n : names) {
        std::uint32_t type = 0;
        std::vector<std::uint8_t> data;
        // A value that cannot be read is skipped, not reported.
        if (qz::reg::RegQueryValueBytes(k, n, &type, data) != qz::reg::ERROR_SUCCESS)
            continue;
        // The unnamed default value is listed as "Default".
        const std::string label = n.empty() ? "Default" : n;
        std::string value;
        if (type == qz::reg::REG_SZ || type == qz::reg::REG_EXPAND_SZ) {
            value.assign(data.begin(), data.end());
            // String data is cut at the first NUL, which drops the terminator.
            value = value.substr(0, value.find('\0'));
        } else if (type == qz::reg::REG_DWORD && data.size() == 4) {
            std::int32_t v;
            std::memcpy(&v, data.data(), 4);
            value = std::to_string(v);
        } else if (type == qz::reg::REG_BINARY) {
            static const char digits[] = "0123456789ABCDEF";
            for (std::uint8_t b : data) {
                value += digits[b >> 4];
                value += digits[b & 15];
                value += ' ';
            }
        } else {
            value = "Unknown Data Type";
        }
        lines.push_back(label + "=" + value);
    }
}
