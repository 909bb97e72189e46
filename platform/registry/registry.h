// The registry: two hives of keys and typed values with the original's
// semantics (case-insensitive names that keep the case first written, exact
// bytes and lengths, the unnamed default value, enumeration), stored durably
// in SQLite under $QZWLAN_HOME.
//
// Files: $QZWLAN_HOME/user.db holds HKEY_CURRENT_USER, machine.db holds
// HKEY_LOCAL_MACHINE (default folder $XDG_DATA_HOME/qzwlan, else
// ~/.local/share/qzwlan), both created on first use; a new machine.db holds
// what the installer creates (HKLM "SOFTWARE\QnzWake", "FirstTime" = "1").
// Two files so that the machine hive can be read-only on its own: with
// QZWLAN_MACHINE_READONLY=1, or when machine.db is not writable, the machine
// hive reads normally and every write to it gives ERROR_ACCESS_DENIED, as for
// a user without administrator rights. A hive file that is not writable is
// read-only in the same way.
//
// The hive files and their logs are made with mode 0600. A folder that other
// users could change is refused: one that is a symbolic link, belongs to
// another user or can be written by others, or one on the way to it from the
// root that belongs to another user than root or this one, or that others can
// write without the sticky bit (platform/safefolder). So is a folder this
// user cannot write. Every call then gives ERROR_REGISTRY_IO_FAILED and
// LastErrorText() names the folder, its owner and mode, and what to do.
//
// Key paths are backslash-separated; leading and trailing backslashes are
// ignored ("" is the hive's root). As in the original, a key name holds 1 to
// 255 characters, a value name at most 16,383, a path at most 512 levels, and
// no name holds a control character other than tab; an empty part in the
// middle or a name past these limits is ERROR_INVALID_PARAMETER. Names compare
// with ASCII case folding.
//
// A damaged or unreadable file is never replaced or repaired: every call on
// that hive gives ERROR_REGISTRY_CORRUPT or ERROR_REGISTRY_IO_FAILED and
// LastErrorText() names the file. An empty hive file counts as damaged: the
// store makes a new hive whole before its file appears.
//
// Threads: calls are serialized inside. While one thread holds a Transaction,
// its calls work inside it; other threads read the last committed state and
// their writes wait for the transaction to end, as another process's writes
// would (up to the 10-second busy timeout, then ERROR_REGISTRY_IO_FAILED).
// A second thread's Transaction waits until the first one ends.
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
    ERROR_MORE_DATA = 234,  // buffer too small; the size says what is needed
    ERROR_NO_MORE_ITEMS = 259,
    ERROR_REGISTRY_CORRUPT = 1015,
    ERROR_REGISTRY_IO_FAILED = 1016,
    ERROR_KEY_DELETED = 1018,  // the handle's key has been deleted since it was opened
    ERROR_TRANSACTION_ALREADY_ABORTED = 6704,  // an inner Transaction was abandoned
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

// Conveniences over the calls above.
// Reads a whole value of any size.
long RegQueryValueBytes(const HKey& key, std::string_view name, std::uint32_t* type,
                        std::vector<std::uint8_t>& data);
// Writes REG_SZ text, with its terminating NUL unless withNul is false.
long RegSetString(const HKey& key, std::string_view name, std::string_view text,
                  bool withNul = true);
// Reads a value as a C caller sees text: its bytes up to the first NUL.
long RegQueryString(const HKey& key, std::string_view name, std::string& text);
// REG_DWORD, 4 bytes little-endian; reading a value of another size gives
// ERROR_INVALID_PARAMETER.
long RegSetDword(const HKey& key, std::string_view name, std::uint32_t value);
long RegQueryDword(const HKey& key, std::string_view name, std::uint32_t& value);

// A group of writes that lands whole or not at all, also across a crash.
// Writes made on this thread while it exists belong to it; destroying it
// without Commit rolls them back. A Transaction made while this thread holds
// one joins it: its Commit only ends it, and abandoning it makes the outer
// Commit roll everything back (ERROR_TRANSACTION_ALREADY_ABORTED). Each hive
// commits atomically; a group that writes both commits the user hive first.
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

// While one exists, the calling thread writes as a system service of the
// machine (the stand-ins of the system's own services use it): a machine hive
// that is read-only for this user takes its writes; a file that cannot be
// written still refuses them.
class ServiceScope {
public:
    ServiceScope();
    ~ServiceScope();
    ServiceScope(const ServiceScope&) = delete;
    ServiceScope& operator=(const ServiceScope&) = delete;
};

// The store's file (the user hive, where the program keeps its settings),
// and the calling thread's last error with the file named, for messages.
std::string StorePath();
std::string LastErrorText();
// The folder holding the store, and each hive's file.
std::string StoreDir();
std::string HivePath(Hive hive);
// Whether this process may not write the hive: a user without administrator
// rights on the machine hive.
bool HiveReadOnly(Hive hive);
// Why the store's folder cannot be used, naming the folder at fault, its
// owner and mode, and what to do; empty while it can be.
std::string StoreFolderProblem();
// Why the hive is read-only, naming its file and what to do; empty when it
// can be written, or cannot be opened at all (LastErrorText() then says why).
std::string HiveReadOnlyText(Hive hive);

// Tests: closes the store so that the next call opens it again, reading
// $QZWLAN_HOME and QZWLAN_MACHINE_READONLY anew.
void ResetForTest();

}  // namespace qz::reg
