// The registry: two hives of keys and typed values with the original's
// semantics (case-insensitive names that keep the case first written, exact
// bytes and lengths, the unnamed default value, enumeration), stored durably
// in SQLite under $QZWLAN_HOME.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qz::reg {

// Result codes, with the original's numbers.
enum : long {
    ERROR_SUCCESS = 0,
    ERROR_FILE_NOT_FOUND = 2,  // missing key or value
    ERROR_ACCESS_DENIED = 5,   // e.g. a write to the read-only machine hive
    ERROR_INVALID_HANDLE = 6,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_MORE_DATA = 234,     // buffer too small; the size says what is needed
    ERROR_NO_MORE_ITEMS = 259,
    ERROR_REGISTRY_CORRUPT = 1015,
    ERROR_REGISTRY_IO_FAILED = 1016,
};

// Value types.
enum : std::uint32_t {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_MULTI_SZ = 7,
};

enum class Hive { CurrentUser, LocalMachine };

// An open key. Plain value: there is nothing to close.
struct HKey {
    Hive hive = Hive::CurrentUser;
    std::string path;  // backslash-separated, as stored
    bool valid = false;
};

// Opens an existing key; ERROR_FILE_NOT_FOUND when it is missing.
long RegOpenKeyEx(Hive hive, std::string_view subKey, HKey& out);
// Opens a key, creating it and any missing parents.
long RegCreateKey(Hive hive, std::string_view subKey, HKey& out);
// Reads a value ("" is the default value). With data == nullptr only *size and
// *type are filled. A buffer smaller than the value gives ERROR_MORE_DATA and
// the needed size in *size. type may be nullptr.
long RegQueryValueEx(const HKey& key, std::string_view name, std::uint32_t* type, void* data,
                     std::uint32_t* size);
// Writes a value with exactly `size` bytes of `data`.
long RegSetValueEx(const HKey& key, std::string_view name, std::uint32_t type, const void* data,
                   std::uint32_t size);
long RegDeleteValue(const HKey& key, std::string_view name);
// Deletes a key with everything below it.
long RegDeleteKey(Hive hive, std::string_view subKey);
// The index-th sub-key name of `key`, ERROR_NO_MORE_ITEMS past the end.
long RegEnumKey(const HKey& key, std::uint32_t index, std::string& name);
// The index-th value of `key`, ERROR_NO_MORE_ITEMS past the end.
long RegEnumValue(const HKey& key, std::uint32_t index, std::string& name, std::uint32_t* type,
                  std::vector<std::uint8_t>* data);
// Every write is durable on return already; kept for callers that flush.
long RegFlushKey(const HKey& key);

// A group of writes that lands whole or not at all, also across a crash.
// Writes made on this thread while it exists belong to it; destroying it
// without Commit rolls them back.
class Transaction {
public:
    Transaction();
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    long Commit();
    bool Active() const { return active_; }

private:
    bool active_ = false;
};

// The store's file, and the last error with the file named, for messages.
std::string StorePath();
std::string LastErrorText();

// Tests: closes the store so that the next call opens it again, reading
// $QZWLAN_HOME and QZWLAN_MACHINE_READONLY anew.
void ResetForTest();

}  // namespace qz::reg
