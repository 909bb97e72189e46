// Settings files of sections and name=value lines, and the same interface
// over a registry key (sections are its subkeys).
//
// INI files: names compare ASCII case-insensitively; comments and lines the
// reader does not know stay as they are. Every write re-reads the file under
// an exclusive flock of "<file>.lock" beside it, changes it, writes a
// temporary file beside it, syncs it, renames it over the file and syncs
// the folder: a crash or a second writer (thread or process) loses nothing.
// Reads take the file as it is. A file that cannot be read, holds NUL bytes
// or is larger than 1 MiB is refused and never overwritten; a missing file
// reads as empty. Failures raise EIniFileException naming the file and the
// reason.
//
// Value texts: Bool "1"/"0"; Float with "." whatever the locale; Date
// "YYYY-MM-DD", Time "HH:MM:SS", DateTime both joined by a blank; binary data
// as upper-case hex pairs. A text that does not parse gives the default.
//
// Registry: integers and Booleans are REG_DWORD, strings REG_SZ, binary data
// REG_BINARY, floats, dates and times 8-byte doubles in REG_BINARY. Calls
// need the access right their work takes from the mask the key was opened
// with; refusals and failures raise ERegistryException naming key and reason.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace qz::ini {

// Days since 1899-12-30, the time of day as the fraction.
using TDateTime = double;

class EIniFileException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ERegistryException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kMaxIniFileSize = 1024 * 1024;

// The operations both stores offer.
class CustomIniFile {
public:
    virtual ~CustomIniFile() = default;
    virtual bool SectionExists(std::string_view section) = 0;
    virtual bool ValueExists(std::string_view section, std::string_view ident) = 0;
    virtual std::string ReadString(std::string_view section, std::string_view ident,
                                   std::string_view defaultValue) = 0;
    virtual void WriteString(std::string_view section, std::string_view ident,
                             std::string_view value) = 0;
    virtual int ReadInteger(std::string_view section, std::string_view ident, int defaultValue) = 0;
    virtual void WriteInteger(std::string_view section, std::string_view ident, int value) = 0;
    virtual bool ReadBool(std::string_view section, std::string_view ident, bool defaultValue) = 0;
    virtual void WriteBool(std::string_view section, std::string_view ident, bool value) = 0;
    virtual double ReadFloat(std::string_view section, std::string_view ident,
                             double defaultValue) = 0;
    virtual void WriteFloat(std::string_view section, std::string_view ident, double value) = 0;
    virtual TDateTime ReadDate(std::string_view section, std::string_view ident,
                               TDateTime defaultValue) = 0;
    virtual void WriteDate(std::string_view section, std::string_view ident, TDateTime value) = 0;
    virtual TDateTime ReadTime(std::string_view section, std::string_view ident,
                               TDateTime defaultValue) = 0;
    virtual void WriteTime(std::string_view section, std::string_view ident, TDateTime value) = 0;
    virtual TDateTime ReadDateTime(std::string_view section, std::string_view ident,
                                   TDateTime defaultValue) = 0;
    virtual void WriteDateTime(std::string_view section, std::string_view ident,
                               TDateTime value) = 0;
    // The bytes read (data replaced); 0 and data emptied when there is none.
    virtual int ReadBinaryStream(std::string_view section, std::string_view ident,
                                 std::vector<std::uint8_t>& data) = 0;
    virtual void WriteBinaryStream(std::string_view section, std::string_view ident,
                                   const std::vector<std::uint8_t>& data) = 0;
    // The names of a section's values; the list is replaced.
    virtual void ReadSection(std::string_view section, std::vector<std::string>& names) = 0;
    virtual void ReadSections(std::vector<std::string>& sections) = 0;
    virtual void EraseSection(std::string_view section) = 0;
    virtual void DeleteKey(std::string_view section, std::string_view ident) = 0;
};

class IniFile : public CustomIniFile {
public:
    explicit IniFile(std::string fileName);
    const std::string& FileName() const { return fileName_; }

    bool SectionExists(std::string_view section) override;
    bool ValueExists(std::string_view section, std::string_view ident) override;
    std::string ReadString(std::string_view section, std::string_view ident,
                           std::string_view defaultValue) override;
    void WriteString(std::string_view section, std::string_view ident,
                     std::string_view value) override;
    int ReadInteger(std::string_view section, std::string_view ident, int defaultValue) override;
    void WriteInteger(std::string_view section, std::string_view ident, int value) override;
    bool ReadBool(std::string_view section, std::string_view ident, bool defaultValue) override;
    void WriteBool(std::string_view section, std::string_view ident, bool value) override;
    double ReadFloat(std::string_view section, std::string_view ident,
                     double defaultValue) override;
    void WriteFloat(std::string_view section, std::string_view ident, double value) override;
    TDateTime ReadDate(std::string_view section, std::string_view ident,
                       TDateTime defaultValue) override;
    void WriteDate(std::string_view section, std::string_view ident, TDateTime value) override;
    TDateTime ReadTime(std::string_view section, std::string_view ident,
                       TDateTime defaultValue) override;
    void WriteTime(std::string_view section, std::string_view ident, TDateTime value) override;
    TDateTime ReadDateTime(std::string_view section, std::string_view ident,
                           TDateTime defaultValue) override;
    void WriteDateTime(std::string_view section, std::string_view ident, TDateTime value) override;
    int ReadBinaryStream(std::string_view section, std::string_view ident,
                         std::vector<std::uint8_t>& data) override;
    void WriteBinaryStream(std::string_view section, std::string_view ident,
                           const std::vector<std::uint8_t>& data) override;
    void ReadSection(std::string_view section, std::vector<std::string>& names) override;
    void ReadSections(std::vector<std::string>& sections) override;
    // name=value lines of a section; the list is replaced.
    void ReadSectionValues(std::string_view section, std::vector<std::string>& lines);
    void EraseSection(std::string_view section) override;
    void DeleteKey(std::string_view section, std::string_view ident) override;

    // Tests: runs after the temporary file is written and synced, before the
    // rename (a test kills its process there).
    static void SetBeforeRenameHookForTest(std::function<void()> hook);

private:
    struct Line {
        std::string text;
        int kind = 0;  // 0 other, 1 section header, 2 value
        std::string name;
        std::string value;
    };
    std::vector<Line> Load() const;
    std::optional<std::string> Find(std::string_view section, std::string_view ident) const;
    void Modify(const std::function<void(std::vector<Line>&)>& change);
    std::string fileName_;
};

class RegIniFile : public CustomIniFile {
public:
    // Opens `key` under the hive with the access mask, creating it when
    // missing (which needs KEY_CREATE_SUB_KEY).
    RegIniFile(reg::Hive hive, std::string key, std::uint32_t access);
    const std::string& Key() const { return key_; }
    reg::Hive Hive() const { return hive_; }
    std::uint32_t Access() const { return access_; }

    bool SectionExists(std::string_view section) override;
    bool ValueExists(std::string_view section, std::string_view ident) override;
    std::string ReadString(std::string_view section, std::string_view ident,
                           std::string_view defaultValue) override;
    void WriteString(std::string_view section, std::string_view ident,
                     std::string_view value) override;
    int ReadInteger(std::string_view section, std::string_view ident, int defaultValue) override;
    void WriteInteger(std::string_view section, std::string_view ident, int value) override;
    bool ReadBool(std::string_view section, std::string_view ident, bool defaultValue) override;
    void WriteBool(std::string_view section, std::string_view ident, bool value) override;
    double ReadFloat(std::string_view section, std::string_view ident,
                     double defaultValue) override;
    void WriteFloat(std::string_view section, std::string_view ident, double value) override;
    TDateTime ReadDate(std::string_view section, std::string_view ident,
                       TDateTime defaultValue) override;
    void WriteDate(std::string_view section, std::string_view ident, TDateTime value) override;
    TDateTime ReadTime(std::string_view section, std::string_view ident,
                       TDateTime defaultValue) override;
    void WriteTime(std::string_view section, std::string_view ident, TDateTime value) override;
    TDateTime ReadDateTime(std::string_view section, std::string_view ident,
                           TDateTime defaultValue) override;
    void WriteDateTime(std::string_view section, std::string_view ident, TDateTime value) override;
    int ReadBinaryStream(std::string_view section, std::string_view ident,
                         std::vector<std::uint8_t>& data) override;
    void WriteBinaryStream(std::string_view section, std::string_view ident,
                           const std::vector<std::uint8_t>& data) override;
    void ReadSection(std::string_view section, std::vector<std::string>& names) override;
    void ReadSections(std::vector<std::string>& sections) override;
    void EraseSection(std::string_view section) override;
    void DeleteKey(std::string_view section, std::string_view ident) override;

    // "HKEY_CURRENT_USER\..." for messages.
    std::string KeyName(std::string_view section = {}) const;

private:
    void Need(std::uint32_t right, std::string_view what, std::string_view section) const;
    bool OpenSection(std::string_view section, reg::HKey& key) const;
    reg::HKey CreateSection(std::string_view section);
    bool ReadRaw(std::string_view section, std::string_view ident, std::uint32_t& type,
                 std::vector<std::uint8_t>& data);
    void WriteRaw(std::string_view section, std::string_view ident, std::uint32_t type,
                  const void* data, std::uint32_t size);
    reg::Hive hive_;
    std::string key_;
    std::uint32_t access_;
};

// Registry access rights.
enum : std::uint32_t {
    KEY_QUERY_VALUE = 0x1,
    KEY_SET_VALUE = 0x2,
    KEY_CREATE_SUB_KEY = 0x4,
    KEY_ENUMERATE_SUB_KEYS = 0x8,
    KEY_NOTIFY = 0x10,
    KEY_CREATE_LINK = 0x20,
    KEY_READ = 0x20019,
    KEY_WRITE = 0x20006,
    KEY_EXECUTE = 0x20019,
    KEY_ALL_ACCESS = 0xF003F,
};

// Text forms of the value formats.
std::string FormatFloat(double value);
bool ParseFloat(std::string_view text, double& value);
std::string FormatDate(TDateTime value);
std::string FormatTime(TDateTime value);
bool ParseDate(std::string_view text, TDateTime& value);
bool ParseTime(std::string_view text, TDateTime& value);
// Days since 1899-12-30 of a civil date, and back.
TDateTime EncodeDate(int year, int month, int day);
void DecodeDate(TDateTime value, int& year, int& month, int& day);

}  // namespace qz::ini
